// zarvenor-publish: writes the signed manifest and the signed version answer of one client
// version, ready to be served by the updater API; or a new signing key pair. See
// deploy/README.md, "zarvenor-publish".

#include "clientscan.h"
#include "envelope.h"
#include "filehasher.h"
#include "manifestformat.h"
#include "manifestrules.h"
#include "protocol.h"
#include "refusals.h"
#include "signature.h"
#include "signer.h"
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
#include <optional>

namespace {

// The size of the keys --generate-key makes: 3072 bits, as the development key.
constexpr int keyBits = 3072;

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

// The passphrase of an encrypted private key: the first line of a file, or the value of an
// environment variable named on the command line. Never the passphrase itself as an argument,
// where every user of the machine could read it in the process list.
bool readPassphrase(const QCommandLineParser &parser, const QCommandLineOption &fileOption,
    const QCommandLineOption &environmentOption, QByteArray &passphrase, QString &error)
{
    if (parser.isSet(fileOption) && parser.isSet(environmentOption)) {
        error = QStringLiteral("give --passphrase-file or --passphrase-env, not both");
        return false;
    }
    if (parser.isSet(fileOption)) {
        if (!readWhole(parser.value(fileOption), passphrase, error))
            return false;
        const qsizetype end = passphrase.indexOf('\n');
        if (end >= 0)
            passphrase.truncate(end > 0 && passphrase.at(end - 1) == '\r' ? end - 1 : end);
        if (passphrase.isEmpty()) {
            error = QStringLiteral("the passphrase file \"%1\" holds no passphrase")
                        .arg(parser.value(fileOption));
            return false;
        }
    } else if (parser.isSet(environmentOption)) {
        const QByteArray name = parser.value(environmentOption).toLocal8Bit();
        passphrase = qgetenv(name.constData());
        if (passphrase.isEmpty()) {
            error = QStringLiteral("the environment variable \"%1\" is not set or empty")
                        .arg(parser.value(environmentOption));
            return false;
        }
    }
    return true;
}

// Writes `data` to the new file `path` (never an existing one), created with `permissions`
// from the start so that a private key is never readable by others, not even for a moment.
bool writeNewFile(
    const QString &path, const QByteArray &data, QFile::Permissions permissions, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)
        || file.write(data) != data.size() || !file.flush()) {
        error = QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString());
        if (file.isOpen()) {
            file.close();
            file.remove();
        }
        return false;
    }
    return true;
}

// --generate-key PREFIX: PREFIX-private.pem (mode 0600, encrypted when a passphrase is given)
// and PREFIX-public.pem, a new RSA-3072 pair.
int generateKey(const QString &prefix, const QByteArray &passphrase)
{
    const QString privatePath = prefix + QLatin1String("-private.pem");
    const QString publicPath = prefix + QLatin1String("-public.pem");
    for (const QString &path : {privatePath, publicPath}) {
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            say(QStringLiteral("refused: \"%1\" exists; nothing was written").arg(path));
            return 1;
        }
    }
    QByteArray privatePem;
    QByteArray publicPem;
    QString error;
    if (!RsaSigner::generate(keyBits, passphrase, privatePem, publicPem, error)) {
        say(error);
        return 1;
    }
    const bool written
        = writeNewFile(privatePath, privatePem, QFile::ReadOwner | QFile::WriteOwner, error)
        && writeNewFile(publicPath, publicPem,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther, error);
    privatePem.fill('\0');
    if (!written) {
        QFile::remove(privatePath);
        say(error);
        return 1;
    }
    say(QStringLiteral("wrote %1 (RSA %2 bits, mode 0600%3) and %4: build the launchers with "
                       "-DZARVENOR_PUBLIC_KEY=%4 and keep the private key on this machine")
            .arg(privatePath)
            .arg(keyBits)
            .arg(passphrase.isEmpty() ? QString() : QStringLiteral(", encrypted"))
            .arg(publicPath));
    return 0;
}

// True when `signer` holds the private half of the development key pair.
bool isDevelopmentKey(const RsaSigner &signer)
{
    QFile resource(QStringLiteral(":/publish/development-public.pem"));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray probe("zarvenor-publish development key probe");
    QString error;
    const QByteArray signature = signer.sign(probe, error);
    return !signature.isEmpty()
        && verifyRsaSha256Signature(probe, signature, resource.readAll(), nullptr);
}

// What one run is asked to do, from the command line.
struct PublishOptions
{
    std::optional<QString> generatePrefix; // --generate-key: a key pair instead of publishing
    QByteArray passphrase; // of the private key read or written; wiped once used
    QString clientDir;
    QString version;
    QString baseUrl;
    QString privateKeyPath;
    std::optional<QString> publicKeyPath; // unset: no check against the launchers' key
    std::optional<QString> siteHost; // unset: the base URL's own host
    QString outDir;
    bool development = false;
};

// Reads the command line into `options` (--help and unknown options end the program here).
// Returns 0, or the exit status after saying what is missing or wrong. Sets the number of
// hashing threads (--jobs).
int readOptions(const QCoreApplication &app, PublishOptions &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes <out>/manifest.json (the signed manifest) and <out>/version.json (the signed "
        "version answer) for the client folder, ready to be served by the updater API.\n"
        "With --generate-key PREFIX it writes a new key pair instead."));
    parser.addHelpOption();
    const QCommandLineOption clientOption(QStringLiteral("client-dir"),
        QStringLiteral("The client folder to publish."), QStringLiteral("dir"));
    const QCommandLineOption versionOption(QStringLiteral("client-version"),
        QStringLiteral("Client version, e.g. 1.4.0."), QStringLiteral("version"));
    const QCommandLineOption baseUrlOption(QStringLiteral("base-url"),
        QStringLiteral("Download base URL, https://<site>/update/cliente/.../<version>/ (its "
                       "last folder is the client version)."),
        QStringLiteral("url"));
    const QCommandLineOption keyOption(QStringLiteral("private-key"),
        QStringLiteral("PEM RSA private key that signs (may be encrypted)."),
        QStringLiteral("pem"));
    const QCommandLineOption outOption(QStringLiteral("out"),
        QStringLiteral("Folder that receives the two files."), QStringLiteral("dir"));
    const QCommandLineOption siteHostOption(QStringLiteral("site-host"),
        QStringLiteral("Site host the launchers are built for (host or host:port); the base "
                       "URL must be on that host. Required unless --development."),
        QStringLiteral("host"));
    const QCommandLineOption publicKeyOption(QStringLiteral("public-key"),
        QStringLiteral("PEM public key the launchers are built with; the signatures are "
                       "checked against it before anything is written. Required unless "
                       "--development."),
        QStringLiteral("pem"));
    const QCommandLineOption developmentOption(QStringLiteral("development"),
        QStringLiteral("A release for trying out: --site-host and --public-key become "
                       "optional, and the development key may sign."));
    const QCommandLineOption passphraseFileOption(QStringLiteral("passphrase-file"),
        QStringLiteral("File whose first line is the passphrase of the private key (to read "
                       "it, or to encrypt the one --generate-key writes)."),
        QStringLiteral("file"));
    const QCommandLineOption passphraseEnvOption(QStringLiteral("passphrase-env"),
        QStringLiteral("Environment variable that holds that passphrase."), QStringLiteral("name"));
    const QCommandLineOption generateOption(QStringLiteral("generate-key"),
        QStringLiteral("Write a new RSA-3072 key pair: PREFIX-private.pem (mode 0600) and "
                       "PREFIX-public.pem; nothing is published."),
        QStringLiteral("prefix"));
    const QCommandLineOption jobsOption(QStringLiteral("jobs"),
        QStringLiteral("Files hashed at once (default: cores)."), QStringLiteral("n"));
    parser.addOptions({clientOption, versionOption, baseUrlOption, keyOption, outOption,
        siteHostOption, publicKeyOption, developmentOption, passphraseFileOption,
        passphraseEnvOption, generateOption, jobsOption});
    parser.process(app);

    QString error;
    if (!readPassphrase(
            parser, passphraseFileOption, passphraseEnvOption, options.passphrase, error)) {
        say(error);
        return 2;
    }
    if (parser.isSet(generateOption)) {
        options.generatePrefix = parser.value(generateOption);
        return 0;
    }

    options.development = parser.isSet(developmentOption);
    QList<QCommandLineOption> required {
        clientOption, versionOption, baseUrlOption, keyOption, outOption};
    if (!options.development)
        required << siteHostOption << publicKeyOption;
    for (const QCommandLineOption &option : std::as_const(required)) {
        if (!parser.isSet(option)) {
            say(QStringLiteral("--%1 is required%2 (see --help)")
                    .arg(option.names().constFirst(),
                        option.names() == siteHostOption.names()
                                || option.names() == publicKeyOption.names()
                            ? QStringLiteral(": the launchers refuse a release that does not "
                                             "match their site host and key (--development "
                                             "for a release to try out)")
                            : QString()));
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

    options.clientDir = parser.value(clientOption);
    options.version = parser.value(versionOption);
    options.baseUrl = parser.value(baseUrlOption);
    options.privateKeyPath = parser.value(keyOption);
    if (parser.isSet(publicKeyOption))
        options.publicKeyPath = parser.value(publicKeyOption);
    if (parser.isSet(siteHostOption))
        options.siteHost = parser.value(siteHostOption);
    options.outDir = parser.value(outOption);
    return 0;
}

// The version and the base URL as the launchers will judge them: false, with the reason in
// `error`, when a launcher would refuse the release or miss its files.
bool checkRelease(const PublishOptions &options, QString &error)
{
    const QString &version = options.version;
    const QString &baseUrlText = options.baseUrl;
    if (!ManifestRules::isValidClientVersion(version)) {
        error = QStringLiteral("refused version \"%1\": it does not match %2")
                    .arg(version, ManifestRules::versionPattern());
        return false;
    }

    const QUrl baseUrl(baseUrlText, QUrl::TolerantMode);
    const QUrl apiUrl = ManifestRules::updaterApiUrl(
        options.siteHost.value_or(baseUrl.authority(QUrl::FullyEncoded)));
    Protocol::UrlRefusal urlRefusal;
    if (!ManifestRules::checkDownloadBaseUrl(baseUrl, apiUrl, urlRefusal)) {
        error = QStringLiteral("refused base URL \"%1\": %2; the launcher accepts only "
                               "https on the site host (%3) under the path \"%4\" "
                               "(rule %5)")
                    .arg(baseUrlText, urlRefusal.detail, apiUrl.host(),
                        Protocol::downloadPathPrefix, Protocol::codeName(urlRefusal.code));
        return false;
    }
    const QString basePath = baseUrl.path(QUrl::FullyDecoded);
    if (!basePath.endsWith(QLatin1Char('/'))) {
        error = QStringLiteral("refused base URL \"%1\": its path must end with '/', or "
                               "the launcher resolves file paths beside its last segment")
                    .arg(baseUrlText);
        return false;
    }
    // Each version's files live under a URL of their own, which never changes once published:
    // caches may keep them, and a launcher still reading the previous manifest finds its files.
    const QString lastSegment = basePath.chopped(1).section(QLatin1Char('/'), -1);
    if (lastSegment != version) {
        error = QStringLiteral("refused base URL \"%1\": its last folder \"%2\" is not the "
                               "client version %3 (a version's files get a URL of their "
                               "own: .../update/cliente/%3/)")
                    .arg(baseUrlText, lastSegment, version);
        return false;
    }
    return true;
}

// Loads the private key into `signer` (the key text and the passphrase are wiped afterwards)
// and checks it may sign this release: not the development key unless --development, and its
// signatures verified by the launchers' public key when one is given. False, with the reason
// in `error`, otherwise.
bool loadSigningKey(PublishOptions &options, RsaSigner &signer, QString &error)
{
    QByteArray privateKey;
    const bool loaded = readWhole(options.privateKeyPath, privateKey, error)
        && signer.load(privateKey, options.passphrase, error);
    privateKey.fill('\0');
    options.passphrase.fill('\0');
    if (!loaded)
        return false;
    if (!options.development && isDevelopmentKey(signer)) {
        error = QStringLiteral("refused --private-key: it is the development key, which "
                               "every copy of the source holds; sign releases for "
                               "players with your own key (--development for a release "
                               "to try out)");
        return false;
    }
    if (!options.publicKeyPath)
        return true;
    // The launcher's own verifier, on a probe signed the way the documents will be.
    QByteArray publicKey;
    const QByteArray probe = Protocol::versionAnswerPayload(options.version);
    const QByteArray signature = signer.sign(probe, error);
    if (!readWhole(*options.publicKeyPath, publicKey, error) || signature.isEmpty())
        return false;
    Protocol::EnvelopeRefusal signatureRefusal;
    if (!Protocol::verifySignature(probe, signature, publicKey, signatureRefusal)) {
        error = QStringLiteral("refused --private-key: its signatures do not verify "
                               "with --public-key: %1 (rule %2)")
                    .arg(signatureRefusal.detail, Protocol::codeName(signatureRefusal.code));
        return false;
    }
    return true;
}

// Scans and hashes the client folder, signs its manifest and version answer with `signer`
// and writes both into the output folder, the manifest first. Returns the exit status.
int publish(const PublishOptions &options, const RsaSigner &signer)
{
    const QString &clientDir = options.clientDir;
    const QString &version = options.version;
    const QString &outDir = options.outDir;
    QString error;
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
        Protocol::writeManifest(version, options.baseUrl, files), sign, error);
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
            .arg(options.baseUrl));
    say(QStringLiteral("wrote %1 (%2 bytes) and %3 (%4 bytes)")
            .arg(manifestPath)
            .arg(manifest.size())
            .arg(versionPath)
            .arg(versionAnswer.size()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarvenor-publish"));

    PublishOptions options;
    if (const int status = readOptions(app, options))
        return status;
    if (options.generatePrefix)
        return generateKey(*options.generatePrefix, options.passphrase);

    QString error;
    if (!checkRelease(options, error))
        return refuse(error);
    RsaSigner signer;
    if (!loadSigningKey(options, signer, error))
        return refuse(error);
    return publish(options, signer);
}
