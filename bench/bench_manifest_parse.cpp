// parseManifest of a signed manifest beside QJsonDocument::fromJson of its payload alone, with
// Google Benchmark, in one process.
//
// Usage: bench_manifest_parse --manifest FILE --site HOST:PORT [benchmark flags]
//   FILE is a signed manifest as zarvenor-publish writes it, with a base URL on HOST.

#include "envelope.h"
#include "sha256.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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

// What Qt and libcrypto alone cost for the same envelope, with no rule applied: the envelope
// parsed and its members decoded (openEnvelope: fromJson, one copy of each member's bytes,
// fromBase64), the SHA-256 of the payload and fromJson of the payload. parseManifest cannot
// be cheaper than this; the comparison shows how near it comes.
void qtStepsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        Protocol::EnvelopeContent content;
        QString error;
        if (!Protocol::openEnvelope(QByteArray(envelope), content, error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        benchmark::DoNotOptimize(
            Sha256::hash(content.payload.constData(), std::size_t(content.payload.size())));
        const QJsonDocument document = QJsonDocument::fromJson(content.payload);
        benchmark::DoNotOptimize(document.isObject());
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
    QString error;
    if (!Protocol::openEnvelope(QByteArray(envelope), content, error)) {
        std::fprintf(stderr, "bench_manifest_parse: %s\n", qPrintable(error));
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
