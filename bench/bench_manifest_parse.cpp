// parseManifest of a signed manifest beside QJsonDocument::fromJson of its payload alone, with
// Google Benchmark, in one process.
//
// Usage: bench_manifest_parse --manifest FILE --site HOST:PORT [benchmark flags]
//   FILE is a signed manifest as zarvenor-publish writes it, with a base URL on HOST.

#include "envelope.h"
#include "manifestformat.h"
#include "protocol.h"
#include "sha256.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {
QByteArray envelope;
QByteArray payload;
UpdaterService *service = nullptr;

void parseManifest(benchmark::State &state)
{
    for (auto _ : state) {
        UpdaterServiceTestAccess::manifestFiles(*service) = {};
        QString error;
        if (!UpdaterServiceTestAccess::parseManifest(*service, envelope, error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        benchmark::DoNotOptimize(UpdaterServiceTestAccess::manifestFiles(*service).size());
    }
    UpdaterServiceTestAccess::manifestFiles(*service) = {};
}

void fromJson(benchmark::State &state)
{
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        benchmark::DoNotOptimize(document.isObject());
    }
}

// The envelope opened and its members decoded (openEnvelope: fromJson, one copy of each
// member's bytes, fromBase64) and the payload's SHA-256. False, with the benchmark stopped,
// when the envelope does not open.
bool openAndHash(benchmark::State &state, Protocol::EnvelopeContent &content)
{
    Protocol::EnvelopeRefusal refusal;
    if (!Protocol::openEnvelope(QByteArray(envelope), content, refusal)) {
        state.SkipWithError(qPrintable(refusal.detail));
        return false;
    }
    benchmark::DoNotOptimize(
        Sha256::hash(content.payload.constData(), std::size_t(content.payload.size())));
    return true;
}

// What Qt and libcrypto alone cost for the same envelope, with no rule applied: the envelope
// parsed and its members decoded (openEnvelope: fromJson, one copy of each member's bytes,
// fromBase64), the SHA-256 of the payload and fromJson of the payload. parseManifest cannot
// be cheaper than this; the comparison shows how near it comes.
void qtStepsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        Protocol::EnvelopeContent content;
        if (!openAndHash(state, content))
            break;
        const QJsonDocument document = QJsonDocument::fromJson(content.payload);
        benchmark::DoNotOptimize(document.isObject());
    }
}

// The steps above, and then what plain Qt code does for each entry as the manifest's reader
// must: the three members read through QJsonObject, the path as a QString, the size through
// the variant conversion, the digest as lower-cased Latin-1, the path in a QSet<QString> and
// the record appended to a reserved list. Only the path rules and the digest and size checks
// are left out. This is the ceiling of Qt's own containers for the reader's work; it does not
// stop at a duplicate, so the set and the records cost what they cost for an accepted manifest.
void bareQtReader(benchmark::State &state)
{
    for (auto _ : state) {
        Protocol::EnvelopeContent content;
        if (!openAndHash(state, content))
            break;
        const QJsonArray entries = QJsonDocument::fromJson(content.payload)
                                       .object()
                                       .value(Protocol::Member::files)
                                       .toArray();
        QList<Protocol::ManifestFile> files;
        files.reserve(entries.size());
        QSet<QString> seen;
        seen.reserve(entries.size());
        for (const QJsonValue &entry : entries) {
            const QJsonObject object = entry.toObject();
            Protocol::ManifestFile file;
            file.path = object.value(Protocol::Member::path).toString();
            file.size = object.value(Protocol::Member::size).toVariant().toLongLong();
            file.sha256 = object.value(Protocol::Member::sha256).toString().toLatin1().toLower();
            seen.insert(file.path);
            files.append(std::move(file));
        }
        benchmark::DoNotOptimize(files.size() + seen.size());
    }
}

// Parts of parseManifest, for finding where its time goes (not in the comparison table).
void base64Decode(benchmark::State &state)
{
    const QByteArray text = payload.toBase64();
    for (auto _ : state) {
        const QByteArray bytes
            = QByteArray::fromBase64(text, QByteArray::AbortOnBase64DecodingErrors);
        benchmark::DoNotOptimize(bytes.size());
    }
}

void payloadSha256(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Sha256::hash(payload.constData(), std::size_t(payload.size())));
}

void signedEnvelope(benchmark::State &state)
{
    for (auto _ : state) {
        QJsonObject object;
        QString error;
        benchmark::DoNotOptimize(
            UpdaterServiceTestAccess::verifySignedEnvelope(*service, envelope, object, error));
    }
}

void envelopeFromJson(benchmark::State &state)
{
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(envelope);
        benchmark::DoNotOptimize(document.isObject());
    }
}

BENCHMARK(parseManifest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fromJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(qtStepsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bareQtReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(signedEnvelope)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(envelopeFromJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(base64Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(payloadSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    QString manifestPath;
    QString site;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--manifest") == 0)
            manifestPath = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--site") == 0)
            site = QString::fromLocal8Bit(argv[i + 1]);
    }
    QFile file(manifestPath);
    if (site.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: bench_manifest_parse --manifest FILE --site HOST:PORT\n");
        return 2;
    }
    envelope = file.readAll();
    Protocol::EnvelopeContent content;
    Protocol::EnvelopeRefusal refusal;
    if (!Protocol::openEnvelope(QByteArray(envelope), content, refusal)) {
        std::fprintf(stderr, "bench_manifest_parse: %s\n", qPrintable(refusal.detail));
        return 2;
    }
    payload = content.payload;

    QTemporaryDir client;
    setTestSiteHost(site);
    UpdaterService updater;
    UpdaterServiceTestAccess::setClientDirectory(updater, client.path());
    service = &updater;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
