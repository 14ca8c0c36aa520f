// zarvenor-devserver: serves a release written by zarvenor-publish over HTTPS, as the game's
// site would, so an operator can try it with a launcher built for this machine. See README.md,
// "Trying a release with the development server".

#include "devserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdio>

namespace {
// Standard output is kept for the port number, so messages go to standard error.
void say(const QString &text)
{
    std::fprintf(stderr, "zarvenor-devserver: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Reports a failed open itself, so main only has to return. An empty file counts as read and is
// refused later, when it yields no certificate or key.
bool readWhole(const QString &path, QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    data = file.readAll();
    return true;
}

// The parser needs to be told the algorithm and gives a null key on a mismatch, so the algorithms
// are tried in turn: an EC key fails as RSA and is returned on the second pass. No passphrase is
// supplied. A null result means that no attempt worked; main checks for it.
QSslKey privateKeyFrom(const QByteArray &pem)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return QSslKey();
}
} // namespace

// Arguments are checked first, then the client folder, the PEM files and the release, and the
// socket is opened last, so a bad setup ends before anything listens. Returns 2 for a missing or
// unusable option value, 1 when a folder, file, release or address cannot be used, and otherwise
// the result of the event loop.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarvenor-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the release in --publish-dir (manifest.json, version.json written by "
        "zarvenor-publish) and the files of --client-dir over HTTPS: the updater API at "
        "/update/api/updater.php and the files under the manifest's base URL path."));
    parser.addHelpOption();
    const QCommandLineOption publishOption(QStringLiteral("publish-dir"),
        QStringLiteral("Folder written by zarvenor-publish --out."), QStringLiteral("dir"));
    const QCommandLineOption clientOption(QStringLiteral("client-dir"),
        QStringLiteral("The client folder that was published."), QStringLiteral("dir"));
    const QCommandLineOption certOption(QStringLiteral("cert"),
        QStringLiteral("PEM server certificate, then any intermediate certificates."),
        QStringLiteral("pem"));
    const QCommandLineOption keyOption(QStringLiteral("key"),
        QStringLiteral("PEM private key of the certificate."), QStringLiteral("pem"));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("TCP port (default 48600; 0 picks one)."), QStringLiteral("n"),
        QStringLiteral("48600"));
    const QCommandLineOption bindOption(QStringLiteral("bind"),
        QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address"),
        QStringLiteral("127.0.0.1"));
    const QCommandLineOption rateOption(QStringLiteral("rate"),
        QStringLiteral("Limit each file download to this many bytes per second (default: none)."),
        QStringLiteral("bytes"), QStringLiteral("0"));
    parser.addOptions(
        {publishOption, clientOption, certOption, keyOption, portOption, bindOption, rateOption});
    // Ends the process itself for --help and for unknown options, so the code below runs only
    // after a successful parse.
    parser.process(app);

    for (const QCommandLineOption &required :
        {publishOption, clientOption, certOption, keyOption}) {
        if (!parser.isSet(required)) {
            say(QStringLiteral("--%1 is required (see --help)").arg(required.names().constFirst()));
            return 2;
        }
    }
    bool portOk = false;
    // Kept wider than a port so that the range check sees the real number: 70000 cast straight to
    // quint16 would become 4464.
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Parses a literal IP address and looks up no names, so a host name leaves it null and is
    // refused below.
    const QHostAddress address(parser.value(bindOption));
    bool rateOk = false;
    const qint64 rate = parser.value(rateOption).toLongLong(&rateOk);
    if (!portOk || port > 65535 || address.isNull() || !rateOk || rate < 0) {
        say(QStringLiteral("--port needs 0 to 65535, --bind an IP address and --rate a number"));
        return 2;
    }
    if (!QFileInfo(parser.value(clientOption)).isDir()) {
        say(QStringLiteral("client folder %1 is not a folder").arg(parser.value(clientOption)));
        return 1;
    }

    QByteArray certPem;
    QByteArray keyPem;
    if (!readWhole(parser.value(certOption), certPem)
        || !readWhole(parser.value(keyOption), keyPem))
        return 1;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
    const QSslKey key = privateKeyFrom(keyPem);
    if (chain.isEmpty() || key.isNull()) {
        say(QStringLiteral("--cert needs a PEM certificate and --key its PEM private key"));
        return 1;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);

    DevServer server(parser.value(publishOption), parser.value(clientOption), tls);
    server.setRateLimit(rate);
    QString error;
    // This first load must come before checkClientFiles, which looks only at what is already
    // loaded. The pointer refers to the store's own member, so a later reload changes what it
    // shows.
    const PublishedRelease *release = server.releases().current(error);
    if (!release) {
        say(error);
        return 1;
    }
    const QStringList problems = server.releases().checkClientFiles();
    // With 13 problems, ten are printed singly and one more line counts the other 3. None of them
    // keeps the server from starting.
    for (qsizetype i = 0; i < qMin<qsizetype>(problems.size(), 10); ++i)
        say(QStringLiteral("warning: %1").arg(problems.at(i)));
    if (problems.size() > 10)
        say(QStringLiteral("warning: %1 more files differ from the manifest")
                .arg(problems.size() - 10));

    if (!server.listen(address, quint16(port), error)) {
        say(QStringLiteral("cannot listen on %1:%2: %3")
                .arg(address.toString())
                .arg(port)
                .arg(error));
        return 1;
    }
    // In a URL an IPv6 address stands in brackets, which keep its own colons apart from the one
    // before the port.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    say(QStringLiteral("release %1 (%2 files under %3) on https://%4:%5/")
            .arg(release->clientVersion)
            .arg(release->files.size())
            .arg(release->downloadPath, host)
            .arg(server.port()));
    // The port alone on standard output, for scripts that pass --port 0.
    std::printf("%u\n", unsigned(server.port()));
    // A piped standard output is block-buffered and exec does not return while the server runs, so
    // without the flush a waiting script would not see the port.
    std::fflush(stdout);
    return app.exec();
}
