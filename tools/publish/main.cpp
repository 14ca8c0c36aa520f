// zarvenor-publish: writes the signed manifest and the signed version answer of one client
// version, ready to be served by the updater API. See README.md, "Publishing a client".

#include "clientscan.h"
#include "envelope.h"
#include "filehasher.h"
#include "manifestformat.h"
#include "manifestrules.h"
#include "protocol.h"
#include "refusals.h"
#include "rsasigner.h"
#include "signature.h"
#include "versionanswer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "zarvenor-publish: %s\n", qPrintable(text));
}

int refuse(const QString &text)
{
    say(text);
    say(QStringLiteral("nothing was written"));
    return 1;
}

bool readWhole(const QString &path, QByteArray &data, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    data = file.readAll();
    return true;
}

bool writeAtomically(const QString &path, const QByteArray &data, QString &error)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// True when `inner` is `outer` or lies below it, comparing the canonical form of the nearest
// existing folder of each.
bool isSameOrInside(const QString &inner, const QString &outer)
{
    QString existing = QDir::cleanPath(QFileInfo(inner).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QDir::rootPath()) {
        rest = QLatin1Char('/') + QFileInfo(existing).fileName() + rest;
        existing = QFileInfo(existing).absolutePath();
    }
    const QString a = QFileInfo(existing).canonicalFilePath() + rest;
    const QString b = QFileInfo(outer).canonicalFilePath();
    return a == b || a.startsWith(b + QLatin1Char('/'));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarvenor-publish"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes <out>/manifest.json (the signed manifest) and <out>/version.json (the signed "
        "version answer) for the client folder, ready to be served by the updater API."));
    parser.addHelpOption();
    const QCommandLineOption clientOption(QStringLiteral("client-dir"),
        QStringLiteral("The client folder to publish."), QStringLiteral("dir"));
    const QCommandLineOption versionOption(QStringLiteral("client-version"),
        QStringLiteral("Client version, e.g. 1.4.0."), QStringLiteral("version"));
    const QCommandLineOption baseUrlOption(QStringLiteral("base-url"),
        QStringLiteral("Download base URL, https://<site>/update/cliente/.../ (final '/')."),
        QStringLiteral("url"));
    const QCommandLineOption keyOption(QStringLiteral("private-key"),
        QStringLiteral("PEM RSA private key that signs."), QStringLiteral("pem"));
    const QCommandLineOption outOption(QStringLiteral("out"),
        QStringLiteral("Folder that receives the two files."), QStringLiteral("dir"));
    const QCommandLineOption siteHostOption(QStringLiteral("site-host"),
        QStringLiteral("Site host the launcher is built for (host or host:port); the base URL "
                       "must be on that host."),
        QStringLiteral("host"));
    const QCommandLineOption publicKeyOption(QStringLiteral("public-key"),
        QStringLiteral("PEM public key the launcher is built with; the signatures are checked "
                       "against it before anything is written."),
        QStringLiteral("pem"));
    const QCommandLineOption jobsOption(QStringLiteral("jobs"),
        QStringLiteral("Files hashed at once (default: cores)."), QStringLiteral("n"));
    parser.addOptions({clientOption, versionOption, baseUrlOption, keyOption, outOption,
        siteHostOption, publicKeyOption, jobsOption});
    parser.process(app);

    for (const QCommandLineOption &required :
        {clientOption, versionOption, baseUrlOption, keyOption, outOption}) {
        if (!parser.isSet(required)) {
            say(QStringLiteral("--%1 is required (see --help)").arg(required.names().constFirst()));
            return 2;
        }
    }
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        const int jobs = parser.value(jobsOption).toInt(&ok);
        if (!ok || jobs < 1) {
            say(QStringLiteral("--jobs needs a positive number"));
            return 2;
        }
        QThreadPool::globalInstance()->setMaxThreadCount(jobs);
    }

    const QString clientDir = parser.value(clientOption);
    const QString version = parser.value(versionOption);
    const QString baseUrlText = parser.value(baseUrlOption);
    const QString outDir = parser.value(outOption);

    if (!ManifestRules::isValidClientVersion(version))
        return refuse(QStringLiteral("refused version \"%1\": it does not match %2")
                          .arg(version, ManifestRules::versionPattern()));

    const QUrl baseUrl(baseUrlText, QUrl::TolerantMode);
    const QUrl apiUrl = ManifestRules::updaterApiUrl(parser.isSet(siteHostOption)
            ? parser.value(siteHostOption)
            : baseUrl.authority(QUrl::FullyEncoded));
    Protocol::UrlRefusal urlRefusal;
    if (!ManifestRules::checkDownloadBaseUrl(baseUrl, apiUrl, urlRefusal))
        return refuse(QStringLiteral("refused base URL \"%1\": %2; the launcher accepts only "
                                     "https on the site host (%3) under the path \"%4\" "
                                     "(rule %5)")
                          .arg(baseUrlText, urlRefusal.detail, apiUrl.host(),
                              Protocol::downloadPathPrefix, Protocol::codeName(urlRefusal.code)));
    if (!baseUrl.path(QUrl::FullyDecoded).endsWith(QLatin1Char('/')))
        return refuse(QStringLiteral("refused base URL \"%1\": its path must end with '/', or "
                                     "the launcher resolves file paths beside its last segment")
                          .arg(baseUrlText));

    QString error;
    QByteArray privateKey;
    RsaSigner signer;
    if (!readWhole(parser.value(keyOption), privateKey, error) || !signer.load(privateKey, error))
        return refuse(error);
    QByteArray publicKey;
    if (parser.isSet(publicKeyOption)) {
        // The launcher's own verifier, on a probe signed the way the documents will be.
        const QByteArray probe = Protocol::versionAnswerPayload(version);
        const QByteArray signature = signer.sign(probe, error);
        if (!readWhole(parser.value(publicKeyOption), publicKey, error) || signature.isEmpty())
            return refuse(error);
        Protocol::EnvelopeRefusal signatureRefusal;
        if (!Protocol::verifySignature(probe, signature, publicKey, signatureRefusal))
            return refuse(
                QStringLiteral("refused --private-key: its signatures do not verify "
                               "with --public-key: %1 (rule %2)")
                    .arg(signatureRefusal.detail, Protocol::codeName(signatureRefusal.code)));
    }

    if (QFileInfo(clientDir).isDir() && isSameOrInside(outDir, clientDir))
        return refuse(
            QStringLiteral("refused --out \"%1\": it lies inside the client folder").arg(outDir));

    QList<Protocol::ManifestFile> files;
    QStringList warnings;
    if (!scanClientFolder(clientDir, files, error, warnings))
        return refuse(error);
    for (const QString &warning : std::as_const(warnings))
        say(QStringLiteral("warning: %1").arg(warning));

    if (!hashClientFiles(clientDir, files, error))
        return refuse(error);

    const Protocol::Signer sign = [&signer](const QByteArray &message, QString &signError) {
        return signer.sign(message, signError);
    };
    const QByteArray manifest = Protocol::writeEnvelope(
        Protocol::writeManifest(version, baseUrlText, files), sign, error);
    const QByteArray versionAnswer = manifest.isEmpty()
        ? QByteArray()
        : Protocol::writeEnvelope(Protocol::versionAnswerPayload(version), sign, error);
    if (versionAnswer.isEmpty())
        return refuse(error);
    if (manifest.size() > Protocol::maxEnvelopeSize)
        return refuse(QStringLiteral("refused: the signed manifest would be %1 bytes, more than "
                                     "the launcher accepts (%2 bytes); shorten paths or list "
                                     "fewer files")
                          .arg(manifest.size())
                          .arg(Protocol::maxEnvelopeSize));

    const QDir out(outDir);
    const QString manifestPath = out.absoluteFilePath(Protocol::manifestFileName);
    const QString versionPath = out.absoluteFilePath(Protocol::versionFileName);
    if (!QDir().mkpath(out.absolutePath())) {
        say(QStringLiteral("cannot create \"%1\"").arg(outDir));
        return 1;
    }
    // The manifest first: a launcher that reads the new version answer always finds the
    // manifest of that version.
    if (!writeAtomically(manifestPath, manifest, error)
        || !writeAtomically(versionPath, versionAnswer, error)) {
        say(error);
        return 1;
    }

    qint64 totalBytes = 0;
    for (const Protocol::ManifestFile &file : std::as_const(files))
        totalBytes += file.size;
    say(QStringLiteral("published %1: %2 files, %3 bytes, base URL %4")
            .arg(version)
            .arg(files.size())
            .arg(totalBytes)
            .arg(baseUrlText));
    say(QStringLiteral("wrote %1 (%2 bytes) and %3 (%4 bytes)")
            .arg(manifestPath)
            .arg(manifest.size())
            .arg(versionPath)
            .arg(versionAnswer.size()));
    return 0;
}
