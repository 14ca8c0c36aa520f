// zarvenor-verify: checks a release as the shipped launchers will, live on the site or offline
// on a publication folder, and says which step, rule and entry fail. See README.md,
// "Checking a release with zarvenor-verify".

#include "sitecheck.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdio>

namespace {
// Separate from 1, which main returns for a check that failed, so a script can tell a wrong
// command line from a bad release.
constexpr int usageError = 2;

// Returns the exit code rather than exiting, so main can write return usage(...) at each refusal.
// The text goes to standard error, which keeps standard output for the lines SiteCheck prints.
int usage(const QString &text)
{
    std::fprintf(stderr, "zarvenor-verify: %s (see --help)\n", qPrintable(text));
    return usageError;
}

// False means the file could not be opened. An empty file still gives true with empty data, so
// callers judge the content: the key parse then gives a null key, and the certificate parse an
// empty list.
bool readWhole(const QString &path, QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return true;
}

// "host" or "host:port" as a launcher is built with: a name, an IPv4 address or a bracketed
// IPv6 address, no scheme and no path.
bool isSiteHost(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:[0-9]{1,5})?$"));
    return pattern.match(text).hasMatch();
}
} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before SiteCheck runs, because its network requests wait in an event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarvenor-verify"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks a release as the shipped launchers do and exits 0 when every check passes, 1 at "
        "the first check that fails, 2 on a usage error.\n"
        "\n"
        "Live site: posts the launcher's version and manifest requests to\n"
        "https://HOST/update/api/updater.php, verifies both signed envelopes with --public-key,\n"
        "applies every manifest rule, then downloads files (8 spread over the list by default)\n"
        "and checks each one's size and SHA-256.\n"
        "Offline (--publication and --client-dir): the same checks on the manifest.json and\n"
        "version.json that zarvenor-publish wrote, and on the files of the client folder (all of\n"
        "them by default).\n"
        "\n"
        "Each passed step prints \"ok: <step>: ...\" on standard output. A failure prints\n"
        "\"failed: <step>: <explanation>\", then \"  rule: <rule>\" and \"  launcher: <the "
        "message\n"
        "launchers show>\" where they apply."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption keyOption(QStringLiteral("public-key"),
        QStringLiteral("PEM public key the shipped launchers are built with (required)."),
        QStringLiteral("pem"));
    const QCommandLineOption hostOption(QStringLiteral("site-host"),
        QStringLiteral("Site host the launchers are built for, host or host:port (required)."),
        QStringLiteral("host"));
    const QCommandLineOption caOption(QStringLiteral("ca"),
        QStringLiteral("Extra trusted root certificates (PEM), as a launcher built with an extra "
                       "CA has them."),
        QStringLiteral("pem"));
    const QCommandLineOption sampleOption(QStringLiteral("sample"),
        QStringLiteral("Check this many files, spread over the list (default 8 live, all "
                       "offline; 0 checks none)."),
        QStringLiteral("n"));
    const QCommandLineOption allOption(
        QStringLiteral("all"), QStringLiteral("Check every listed file."));
    const QCommandLineOption publicationOption(QStringLiteral("publication"),
        QStringLiteral("Offline: the folder zarvenor-publish --out wrote."), QStringLiteral("dir"));
    const QCommandLineOption clientOption(QStringLiteral("client-dir"),
        QStringLiteral("Offline: the client folder that was published."), QStringLiteral("dir"));
    parser.addOptions({keyOption, hostOption, caOption, sampleOption, allOption, publicationOption,
        clientOption});

    // parse() is used instead of process(), which would end the program itself with status 1 on a
    // bad option. Here 1 means that a check failed.
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    // showHelp ends the program, so --help works without the required options, which are tested
    // further down.
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"")
                         .arg(parser.positionalArguments().constFirst()));
    for (const QCommandLineOption &required : {keyOption, hostOption}) {
        if (!parser.isSet(required))
            return usage(QStringLiteral("--%1 is required").arg(required.names().constFirst()));
    }

    SiteCheck::Options options;
    options.publicKeyPath = parser.value(keyOption);
    QByteArray keyPem;
    if (!readWhole(options.publicKeyPath, keyPem))
        return usage(QStringLiteral("cannot read --public-key %1").arg(options.publicKeyPath));
    // Parsing the key here makes a wrong file end as a usage error instead of a failed envelope
    // check. The parsed key is then dropped: SiteCheck gets the path and hands it to the envelope
    // verification.
    if (QSslKey(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PublicKey).isNull())
        return usage(QStringLiteral("--public-key %1 holds no PEM RSA public key (\"BEGIN PUBLIC "
                                    "KEY\")")
                         .arg(options.publicKeyPath));

    // Needed offline too, because the updater address built from it is an input to the manifest
    // rules.
    options.siteHost = parser.value(hostOption);
    if (!isSiteHost(options.siteHost))
        return usage(QStringLiteral("--site-host needs host or host:port, without scheme or path "
                                    "(got \"%1\")")
                         .arg(options.siteHost));

    // The launcher's roots: the system's, plus the extra CA a build may carry. Peer
    // verification stays on.
    options.tls = QSslConfiguration::defaultConfiguration();
    // A file that cannot be opened and one without a certificate both give an empty list, so one
    // message covers both.
    if (parser.isSet(caOption)) {
        QByteArray caPem;
        const QList<QSslCertificate> roots = readWhole(parser.value(caOption), caPem)
            ? QSslCertificate::fromData(caPem, QSsl::Pem)
            : QList<QSslCertificate>();
        if (roots.isEmpty())
            return usage(
                QStringLiteral("--ca %1 holds no PEM certificate").arg(parser.value(caOption)));
        options.tls.addCaCertificates(roots);
    }

    // True when exactly one of the two is given.
    if (parser.isSet(publicationOption) != parser.isSet(clientOption))
        return usage(QStringLiteral("--publication and --client-dir go together"));
    // SiteCheck works offline whenever publicationDirectory is not empty. An empty option value
    // cannot slip through as live mode, because isDir refuses it below.
    if (parser.isSet(publicationOption)) {
        options.publicationDirectory = parser.value(publicationOption);
        options.clientDirectory = parser.value(clientOption);
        for (const QString &dir : {options.publicationDirectory, options.clientDirectory}) {
            if (!QFileInfo(dir).isDir())
                return usage(QStringLiteral("%1 is not a folder").arg(dir));
        }
    }

    if (parser.isSet(sampleOption) && parser.isSet(allOption))
        return usage(QStringLiteral("--sample and --all exclude each other"));
    // A negative sample means all files. This has to follow the block above, which decides whether
    // publicationDirectory is set.
    options.sample = options.publicationDirectory.isEmpty() ? 8 : -1;
    if (parser.isSet(allOption))
        options.sample = -1;
    // toInt gives 0 for text that is no number, so the flag is what tells "abc" from a real 0,
    // which is allowed and checks no file.
    if (parser.isSet(sampleOption)) {
        bool number = false;
        options.sample = parser.value(sampleOption).toInt(&number);
        if (!number || options.sample < 0)
            return usage(QStringLiteral("--sample needs a number of files, 0 or more"));
    }

    SiteCheck check(options, stdout);
    return check.run() ? 0 : 1;
}
