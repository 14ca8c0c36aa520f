// End to end against the real site stack: the launcher (built for 127.0.0.1:
// ZARVENOR_TEST_WEB_PORT with the test CA) in its headless check mode against Debian's nginx
// and PHP-FPM running deploy/: a full install into an empty folder, a one-file update after a
// release switch, and the fast path. Once with gzip on for every type over HTTP/1.1, once with
// HTTP/2, and with the launcher built with 8 download requests ahead: over HTTP/2, where its
// downloads then go, and with nginx ending every connection after a few requests, which the
// requests it refused unanswered survive on a new connection. nginx's access log shows what
// each run asked for and how it was answered. The peak memory of an install with requests
// ahead, under GNU time.
//
// Then the operator's mistakes, each refused by switch-release.sh before anything is switched;
// switches at once; and the storage of releases that share most of their files.

#include "testfiles.h"
#include "webstack.h"

#include "envelopesigner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int launcherTimeoutMs = 90000;
// The download's memory goal: the peak resident memory of a check that installs a client.
constexpr long downloadPeakGoalKiB = 48 * 1024;

// Low-entropy bytes, as many game data files are: text-like lines that gzip shrinks a lot.
QByteArray compressible(qsizetype size)
{
    QByteArray line = "entity=guard level=12 x=0000 y=0000 faction=north state=idle\n";
    QByteArray data;
    data.reserve(size);
    for (int i = 0; data.size() < size; ++i) {
        line.replace(16, 2, QByteArray::number(10 + i % 90));
        data += line;
    }
    data.truncate(size);
    return data;
}

// One access log line split into method, URI, status, protocol, gzip ratio and connection.
struct Logged
{
    QString method, uri, status, protocol, gzipRatio, connection;
};

// The largest file the launcher requests ahead of its turn (its byte budget of requests ahead):
// a larger one is requested when it is current, over HTTP/1.1.
constexpr qint64 heldAheadBytes = 8 * 1024 * 1024;

// The signed payload of envelope `envelope`, and the envelope of another payload (signed with
// the development key).
QByteArray payloadOf(const QByteArray &envelope)
{
    return QByteArray::fromBase64(QJsonDocument::fromJson(envelope)
                                      .object()
                                      .value(QLatin1String("signedPayload"))
                                      .toString()
                                      .toLatin1());
}

// What the root, its releases and its file folders hold, hidden staging folders too.
QStringList layoutOf(const QString &rootPath)
{
    const QDir root(rootPath);
    QStringList entries;
    for (const char *folder : {".", "releases", "www/update/cliente"}) {
        const QDir dir(root.filePath(QLatin1String(folder)));
        for (const QString &name :
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            entries << QLatin1String(folder) + QLatin1Char('/') + name;
    }
    return entries;
}

QList<Logged> parse(const QStringList &lines)
{
    QList<Logged> entries;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() >= 9)
            entries.append({f.at(0), f.at(1), f.at(2), f.at(3), f.at(4), f.at(8)});
    }
    return entries;
}
} // namespace

class tst_WebHosting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void launcherAgainstTheSite_data();
    void launcherAgainstTheSite();
    void requestsAheadWithinTheMemoryGoal();
    void mistakeRefusedBeforeTheSwitch_data();
    void mistakeRefusedBeforeTheSwitch();
    void blanksInTheSignedJsonAccepted();
    void switchWaitsForTheLock();
    void concurrentSwitchesEndOnTheLast();
    void liveSiteFailureReported();
    void releasesShareUnchangedFiles();

private:
    // The headless check of `launcher`: its exit code (-1 when it did not end by itself), its
    // output in `output`. With `peakKiB` it runs under GNU time, which reports its peak
    // resident memory there. (The launcher's own rusage would not do: an exec records the
    // memory of the process it replaces, here the test's, as the new program's peak.)
    int runLauncher(const QString &launcher, QString &output, long *peakKiB = nullptr);
    static QString baseUrl(const QString &version);
    // The site of the tests after launcherAgainstTheSite, started by the first of them, with
    // the client `goodClient` current as 1.0.0.
    bool startSharedSite();
    // zarvenor-publish of `client` as a development release of `version` into `out`, with
    // `changes` (option, value pairs; "--development" alone) replacing or adding options.
    bool publish(const QString &client, const QString &version, const QString &out,
        const QStringList &changes, QString &output);
    QString currentTarget() const;
    QByteArray liveVersionAnswer();

    QTemporaryDir runtimeDir; // XDG_RUNTIME_DIR of the launchers, 0700 as Qt wants it
    std::unique_ptr<QTemporaryDir> sharedDir;
    std::unique_ptr<WebStack> shared;
    WebStack::Options sharedOptions;
    QString goodClient;
    QString otherKey; // prefix of a key pair the launchers do not hold
};

QString tst_WebHosting::baseUrl(const QString &version)
{
    return QStringLiteral("https://127.0.0.1:%1/update/cliente/%2/")
        .arg(ZARVENOR_TEST_WEB_PORT)
        .arg(version);
}

void tst_WebHosting::initTestCase()
{
    QString why;
    if (!WebStack::installed(why))
        QSKIP(qPrintable(why));
    QVERIFY(runtimeDir.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(ZARVENOR_TEST_WEB_LAUNCHER)).isExecutable(),
        ZARVENOR_TEST_WEB_LAUNCHER);
}

int tst_WebHosting::runLauncher(const QString &launcher, QString &output, long *peakKiB)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    const QString measured = runtimeDir.filePath(QStringLiteral("peak-kib"));
    QString program = launcher;
    QStringList arguments {QStringLiteral("--verify-fast-update")};
    if (peakKiB) {
        QFile::remove(measured);
        arguments = QStringList {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"),
                        measured, launcher}
            + arguments;
        program = QStringLiteral("/usr/bin/time");
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(launcherTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        output = QStringLiteral("did not finish");
        return -1;
    }
    output = QString::fromUtf8(process.readAll());
    if (peakKiB) {
        bool read = false;
        *peakKiB = readFile(measured).trimmed().toLong(&read);
        if (!read)
            *peakKiB = -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void tst_WebHosting::launcherAgainstTheSite_data()
{
    QTest::addColumn<bool>("http2");
    QTest::addColumn<bool>("gzipEverything");
    QTest::addColumn<bool>("requestsAhead"); // the launcher built with 8 download requests ahead
    QTest::addColumn<int>("keepaliveRequests"); // 0: the site's own setting
    QTest::newRow("gzip on for every type, HTTP/1.1") << false << true << false << 0;
    QTest::newRow("HTTP/2, Debian's gzip default") << true << false << false << 0;
    QTest::newRow("HTTP/2, 8 requests ahead") << true << false << true << 0;
    QTest::newRow("HTTP/2, 8 requests ahead, a connection ends after 12 requests")
        << true << false << true << 12;
    QTest::newRow("HTTP/1.1, 8 requests ahead, a connection ends after 12 requests")
        << false << false << true << 12;
}

void tst_WebHosting::launcherAgainstTheSite()
{
    QFETCH(bool, http2);
    QFETCH(bool, gzipEverything);
    QFETCH(bool, requestsAhead);
    QFETCH(int, keepaliveRequests);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QString client = dir.filePath(QStringLiteral("client"));
    const QString installed = dir.filePath(QStringLiteral("installed"));
    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ hosted client"));
    QVERIFY(
        writeFile(client + QLatin1String("/data/world.pak"), patterned(3 * 1024 * 1024 + 7, 3)));
    // Over the 10 MiB from which Qt watches the ratio of a compressed transfer.
    QVERIFY(
        writeFile(client + QLatin1String("/data/entities.txt"), compressible(12 * 1024 * 1024)));
    QVERIFY(writeFile(client + QLatin1String("/data/empty.bin"), QByteArray()));
    QVERIFY(writeFile(client + QLatin1String("/modules/core module.bin"), patterned(4000, 2)));
    QVERIFY(writeFile(client + QStringLiteral("/mods/100% ação.txt"), "utf-8 and percent"));
    // Enough small files for a connection to end during the install.
    for (int i = 0; i < 30; ++i) {
        QVERIFY(writeFile(client + QStringLiteral("/data/small/%1.dat").arg(i),
            patterned(2000 + 97 * i, 10 + i)));
    }
    const QStringList clientTree = treeOf(client);
    // An empty folder but for the launcher, which then installs the client beside itself.
    const QString launcher = dir.filePath(QStringLiteral("installed/ZarvenorLauncher"));
    QVERIFY(QDir().mkpath(QFileInfo(launcher).absolutePath()));
    QVERIFY(QFile::copy(requestsAhead ? QStringLiteral(ZARVENOR_TEST_WEB_LAUNCHER_AHEAD)
                                      : QStringLiteral(ZARVENOR_TEST_WEB_LAUNCHER),
        launcher));

    WebStack web(dir.filePath(QStringLiteral("site")));
    QString output;
    WebStack::Options options {quint16(ZARVENOR_TEST_WEB_PORT), http2, gzipEverything, 2};
    options.keepaliveRequests = keepaliveRequests;
    QVERIFY2(web.start(options, output), qPrintable(output));
    QVERIFY2(web.publishRelease(client, QStringLiteral("1.0.0"), baseUrl(QStringLiteral("1.0.0")),
                 dir.filePath(QStringLiteral("published-1.0.0")), output),
        qPrintable(output));
    auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning("launcher: %s\naccess log:\n%s\n%s", qPrintable(output),
                qPrintable(web.accessLog().join(QLatin1Char('\n'))), qPrintable(web.diagnostics()));
    });

    // What the launcher left in the client folder is the client of `from`, file for file.
    const auto installedExactly = [&](const QString &from) {
        QStringList tree = treeOf(installed);
        tree.removeAll(QStringLiteral("ZarvenorLauncher"));
        if (!tree.removeAll(QLatin1String(stateFileName)) || tree != treeOf(from)) {
            qWarning("installed: %s", qPrintable(tree.join(QLatin1String(", "))));
            return false;
        }
        for (const QString &entry : std::as_const(tree)) {
            const QFileInfo source(from + QLatin1Char('/') + entry);
            if (source.isFile()
                && readFile(source.filePath()) != readFile(installed + QLatin1Char('/') + entry))
                return false;
        }
        return true;
    };
    qsizetype seen = 0;
    // The access log lines since the last call.
    const auto newRequests = [&] {
        const QList<Logged> all = parse(web.accessLog());
        const QList<Logged> fresh = all.mid(seen);
        seen = all.size();
        return fresh;
    };
    const QString protocol = http2 ? QStringLiteral("HTTP/2.0") : QStringLiteral("HTTP/1.1");
    const QString api = QStringLiteral("/update/api/updater.php");
    // Downloads are HTTP/1.1 whatever the server offers, where the launcher's read buffer limit
    // holds; with requests ahead, a file within their byte budget takes what the server offers.
    const auto downloadProtocol = [&](const QString &uri, const QString &clientDir) {
        const QString path
            = QUrl::fromPercentEncoding(uri.section(QLatin1Char('/'), 4, -1).toUtf8());
        return requestsAhead
                && QFileInfo(clientDir + QLatin1Char('/') + path).size() <= heldAheadBytes
            ? protocol
            : QStringLiteral("HTTP/1.1");
    };
    newRequests(); // the switch's own check of the live site

    // A full install into the folder that holds only the launcher.
    QCOMPARE(runLauncher(launcher, output), 0);
    QVERIFY(installedExactly(client));
    QCOMPARE(readFile(installed + QLatin1Char('/') + QLatin1String(stateFileName)),
        stateRecord(QStringLiteral("1.0.0")));
    QList<Logged> requests = newRequests();
    // Two API calls and a GET per file (the folders data/small, modules and mods are no file).
    // Where nginx ends connections, a request still without an answer when its connection
    // went away is sent again on a new one: it may show twice, the first time given up.
    const qsizetype fileCount = clientTree.size() - 4;
    QSet<QString> fetched;
    for (const Logged &request : std::as_const(requests)) {
        if (request.uri != api)
            fetched.insert(request.uri);
    }
    QCOMPARE(fetched.size(), fileCount);
    if (keepaliveRequests == 0)
        QCOMPARE(requests.size(), 2 + fileCount);
    bool apiCompressed = false;
    QSet<QString> connections;
    QSet<QString> http2Connections;
    for (const Logged &request : std::as_const(requests)) {
        if (request.protocol == QLatin1String("HTTP/2.0"))
            http2Connections.insert(request.connection);
        if (keepaliveRequests == 0 || request.status != QLatin1String("499"))
            QCOMPARE(request.status, QStringLiteral("200"));
        QCOMPARE(request.protocol,
            request.uri == api ? protocol : downloadProtocol(request.uri, client));
        connections.insert(request.connection);
        if (request.uri == api)
            apiCompressed = apiCompressed || request.gzipRatio != QLatin1String("-");
        else
            QVERIFY2(request.uri.startsWith(QLatin1String("/update/cliente/1.0.0/")),
                qPrintable(request.uri));
    }
    // Over HTTP/2 the API calls and the downloads held ahead share one connection, unless nginx
    // ends it: then the install goes on over new ones.
    if (keepaliveRequests > 0)
        QVERIFY(connections.size() > requests.size() / keepaliveRequests);
    else if (http2)
        QCOMPARE(http2Connections.size(), 1);
    // gzip for every type reaches the JSON answers of PHP too; by default it does not.
    QCOMPARE(apiCompressed, gzipEverything);

    // One file changed in 1.0.1, published into a new folder and switched to.
    const QString next = dir.filePath(QStringLiteral("client-1.0.1"));
    for (const QString &entry : clientTree) {
        const QString source = client + QLatin1Char('/') + entry;
        if (QFileInfo(source).isFile())
            QVERIFY(writeFile(next + QLatin1Char('/') + entry, readFile(source)));
    }
    QVERIFY(writeFile(next + QLatin1String("/data/world.pak"), patterned(3 * 1024 * 1024 + 9, 8)));
    QVERIFY2(web.publishRelease(next, QStringLiteral("1.0.1"), baseUrl(QStringLiteral("1.0.1")),
                 dir.filePath(QStringLiteral("published-1.0.1")), output),
        qPrintable(output));
    newRequests();
    QCOMPARE(runLauncher(launcher, output), 0);
    QVERIFY(installedExactly(next));
    QCOMPARE(readFile(installed + QLatin1Char('/') + QLatin1String(stateFileName)),
        stateRecord(QStringLiteral("1.0.1")));
    requests = newRequests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).method + requests.at(0).uri, QStringLiteral("POST") + api);
    QCOMPARE(requests.at(1).method + requests.at(1).uri, QStringLiteral("POST") + api);
    QCOMPARE(requests.at(2).method + requests.at(2).uri,
        QStringLiteral("GET/update/cliente/1.0.1/data/world.pak"));
    QCOMPARE(requests.at(2).protocol, downloadProtocol(requests.at(2).uri, next));

    // The fast path: one version request, no file.
    QCOMPARE(runLauncher(launcher, output), 0);
    QVERIFY(installedExactly(next));
    requests = newRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method + requests.at(0).uri, QStringLiteral("POST") + api);
    QCOMPARE(requests.at(0).protocol, protocol);
}

// The launcher built with 8 requests ahead installs a client of 2000 small files and ten of
// 4.5 MiB (one at a time fits the byte budget of requests ahead) over HTTP/2, where Qt takes
// every body the server sends whatever the read buffer: its peak memory stays within the
// download's goal. (That what is requested ahead keeps to the budget is checked request by
// request in tst_download; this is the whole program's peak against the goal.)
void tst_WebHosting::requestsAheadWithinTheMemoryGoal()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QString client = dir.filePath(QStringLiteral("client"));
    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ hosted client"));
    for (int i = 0; i < 10; ++i) {
        QVERIFY(writeFile(
            client + QStringLiteral("/data/large/%1.pak").arg(i), patterned(4608 * 1024, 40 + i)));
    }
    for (int i = 0; i < 2000; ++i) {
        QVERIFY(
            writeFile(client + QStringLiteral("/data/small/%1.dat").arg(i, 4, 10, QLatin1Char('0')),
                patterned(16 * 1024, i)));
    }
    const QString installed = dir.filePath(QStringLiteral("installed"));
    const QString launcher = installed + QLatin1String("/ZarvenorLauncher");
    QVERIFY(QDir().mkpath(installed));
    QVERIFY(QFile::copy(QStringLiteral(ZARVENOR_TEST_WEB_LAUNCHER_AHEAD), launcher));

    WebStack web(dir.filePath(QStringLiteral("site")));
    QString output;
    QVERIFY2(
        web.start({quint16(ZARVENOR_TEST_WEB_PORT), true, false, 2}, output), qPrintable(output));
    QVERIFY2(web.publishRelease(client, QStringLiteral("1.0.0"), baseUrl(QStringLiteral("1.0.0")),
                 dir.filePath(QStringLiteral("published")), output),
        qPrintable(output));

    long peakKiB = -1;
    QCOMPARE(runLauncher(launcher, output, &peakKiB), 0);
    QStringList tree = treeOf(installed);
    tree.removeAll(QStringLiteral("ZarvenorLauncher"));
    QVERIFY(tree.removeAll(QLatin1String(stateFileName)));
    QCOMPARE(tree, treeOf(client));
    qInfo("peak resident memory of the install: %.1f MiB", peakKiB / 1024.0);
    QVERIFY2(peakKiB > 0 && peakKiB <= downloadPeakGoalKiB,
        qPrintable(QStringLiteral("%1 KiB\n%2").arg(peakKiB).arg(output)));
}

void tst_WebHosting::cleanupTestCase()
{
    if (shared) {
        if (QTest::currentTestFailed())
            qWarning("%s", qPrintable(shared->diagnostics()));
        shared->stop();
    }
}

bool tst_WebHosting::startSharedSite()
{
    if (shared)
        return true;
    sharedDir = std::make_unique<QTemporaryDir>();
    if (!sharedDir->isValid())
        return false;
    // Open to the web server's user of the checks, "nobody": switch-release.sh makes sure that
    // user can read every file of a release (as root by running as it).
    QFile::setPermissions(sharedDir->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther);
    const QDir dir(sharedDir->path());
    goodClient = dir.filePath(QStringLiteral("good"));
    if (!writeFile(goodClient + QLatin1String("/cliente.exe"), "MZ shared client")
        || !writeFile(goodClient + QLatin1String("/data/world.pak"), patterned(300 * 1024 + 1, 4))
        || !writeFile(goodClient + QLatin1String("/modules/core.bin"), patterned(5000, 6))
        || !writeFile(goodClient + QLatin1String("/mods/readme.txt"), "mods"))
        return false;
    otherKey = dir.filePath(QStringLiteral("other"));
    QProcess generate;
    generate.start(
        QStringLiteral(ZARVENOR_PUBLISH_EXE), {QStringLiteral("--generate-key"), otherKey});
    if (!generate.waitForFinished(60000) || generate.exitCode() != 0)
        return false;

    shared = std::make_unique<WebStack>(dir.filePath(QStringLiteral("site")));
    sharedOptions.port = quint16(ZARVENOR_TEST_WEB_PORT);
    sharedOptions.webUser = QStringLiteral("nobody");
    QString output;
    if (!shared->start(sharedOptions, output)
        || !shared->publishRelease(goodClient, QStringLiteral("1.0.0"),
            baseUrl(QStringLiteral("1.0.0")), dir.filePath(QStringLiteral("published-1.0.0")),
            output)) {
        qWarning("%s", qPrintable(output));
        shared.reset();
        return false;
    }
    return true;
}

bool tst_WebHosting::publish(const QString &client, const QString &version, const QString &out,
    const QStringList &changes, QString &output)
{
    QStringList arguments {QStringLiteral("--client-dir"), client,
        QStringLiteral("--client-version"), version, QStringLiteral("--base-url"), baseUrl(version),
        QStringLiteral("--private-key"), QStringLiteral(ZARVENOR_DEV_PRIVATE_KEY),
        QStringLiteral("--development"), QStringLiteral("--out"), out};
    for (qsizetype i = 0; i < changes.size(); i += 2) {
        if (changes.at(i) == QLatin1String("--development")) {
            arguments.removeAll(changes.at(i));
            --i;
            continue;
        }
        const qsizetype at = arguments.indexOf(changes.at(i));
        if (at >= 0)
            arguments[at + 1] = changes.at(i + 1);
        else
            arguments << changes.at(i) << changes.at(i + 1);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZARVENOR_PUBLISH_EXE), arguments);
    const bool finished = process.waitForFinished(120000);
    output = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString tst_WebHosting::currentTarget() const
{
    return QFile::symLinkTarget(shared->rootPath() + QLatin1String("/current"));
}

// The version answer the site gives now, as curl would fetch it.
QByteArray tst_WebHosting::liveVersionAnswer()
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("--cacert"),
            QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/ca.pem"), QStringLiteral("--data"),
            QStringLiteral(R"({"apiVersion":2,"platform":"windows-x64","responseType":"version"})"),
            QStringLiteral("https://127.0.0.1:%1/update/api/updater.php")
                .arg(ZARVENOR_TEST_WEB_PORT)});
    curl.waitForFinished(30000);
    return curl.readAllStandardOutput();
}

void tst_WebHosting::mistakeRefusedBeforeTheSwitch_data()
{
    QTest::addColumn<QString>("mistake");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("named"); // what the refusal must say

    QTest::newRow("published for another site host")
        << QStringLiteral("wrong host") << QStringLiteral("2.0.1")
        << QStringList {QStringLiteral("A URL de download assinada não é permitida."),
               QStringLiteral("other.example")};
    QTest::newRow("signed with a key the launchers do not hold")
        << QStringLiteral("wrong key") << QStringLiteral("2.0.2")
        << QStringList {QStringLiteral("A assinatura do manifesto é inválida.")};
    QTest::newRow("a file the web server cannot read")
        << QStringLiteral("unreadable file") << QStringLiteral("2.0.3")
        << QStringList {QStringLiteral("not readable by the web server's user \"nobody\""),
               QStringLiteral("/www/update/cliente/2.0.3/data/secret.pak")};
    QTest::newRow("a listed file missing from the client folder")
        << QStringLiteral("missing file") << QStringLiteral("2.0.4")
        << QStringList {QStringLiteral("modules/core.bin")};
    QTest::newRow("manifest cut short")
        << QStringLiteral("truncated manifest") << QStringLiteral("2.0.5")
        << QStringList {QStringLiteral("A API retornou um envelope JSON inválido.")};
    QTest::newRow("one bit of the signature flipped")
        << QStringLiteral("flipped signature bit") << QStringLiteral("2.0.6")
        << QStringList {QStringLiteral("A assinatura do manifesto é inválida.")};
    QTest::newRow("a version of two lines")
        << QStringLiteral("two-line version") << QStringLiteral("2.0.7")
        << QStringList {
               QStringLiteral("$'2.0.7\\n/../../../../../../escaped' is not a client version")};
}

// Each mistake an operator can make is refused before anything changes: "current" still names
// 1.0.0, which the site still answers with, and no folder of the refused version is left.
void tst_WebHosting::mistakeRefusedBeforeTheSwitch()
{
    QFETCH(QString, mistake);
    QFETCH(QString, version);
    QFETCH(QStringList, named);
    QVERIFY(startSharedSite());

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString client = work.filePath(QStringLiteral("client"));
    const QString published = work.filePath(QStringLiteral("published"));
    QVERIFY(copyTree(goodClient, client));
    QStringList changes;
    if (mistake == QLatin1String("wrong host"))
        changes = QStringList {QStringLiteral("--site-host"), QStringLiteral("other.example"),
            QStringLiteral("--base-url"),
            QStringLiteral("https://other.example/update/cliente/%1/").arg(version)};
    else if (mistake == QLatin1String("wrong key"))
        changes = QStringList {QStringLiteral("--development"), QStringLiteral("--private-key"),
            otherKey + QLatin1String("-private.pem"), QStringLiteral("--public-key"),
            otherKey + QLatin1String("-public.pem"), QStringLiteral("--site-host"),
            QStringLiteral("127.0.0.1:%1").arg(ZARVENOR_TEST_WEB_PORT)};
    else if (mistake == QLatin1String("unreadable file"))
        QVERIFY(writeFile(client + QLatin1String("/data/secret.pak"), "published under umask 077"));
    QString output;
    QVERIFY2(publish(client, version, published, changes, output), qPrintable(output));

    QString versionArgument = version;
    if (mistake == QLatin1String("unreadable file")) {
        QVERIFY(QFile::setPermissions(
            client + QLatin1String("/data/secret.pak"), QFile::ReadOwner | QFile::WriteOwner));
    } else if (mistake == QLatin1String("missing file")) {
        QVERIFY(QFile::remove(client + QLatin1String("/modules/core.bin")));
    } else if (mistake == QLatin1String("truncated manifest")) {
        const QByteArray manifest = readFile(published + QLatin1String("/manifest.json"));
        QVERIFY(writeFile(
            published + QLatin1String("/manifest.json"), manifest.left(manifest.size() / 2)));
    } else if (mistake == QLatin1String("flipped signature bit")) {
        QJsonObject envelope
            = QJsonDocument::fromJson(readFile(published + QLatin1String("/manifest.json")))
                  .object();
        QByteArray signature = QByteArray::fromBase64(
            envelope.value(QLatin1String("signature")).toString().toLatin1());
        signature[100] = char(signature.at(100) ^ 0x08);
        envelope.insert(QLatin1String("signature"), QString::fromLatin1(signature.toBase64()));
        QVERIFY(writeFile(published + QLatin1String("/manifest.json"),
            QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
    } else if (mistake == QLatin1String("two-line version")) {
        versionArgument += QLatin1String("\n/../../../../../../escaped");
    }

    const QString root = shared->rootPath();
    const QStringList before = layoutOf(root);
    const QString current = currentTarget();
    const QByteArray answer = liveVersionAnswer();
    QVERIFY(!answer.isEmpty());
    int exitCode = -1;
    QVERIFY2(!shared->switchRelease({versionArgument, published, client}, output, &exitCode),
        qPrintable(output));
    QCOMPARE(exitCode, 1);
    for (const QString &text : std::as_const(named))
        QVERIFY2(output.contains(text), qPrintable(output));
    QVERIFY2(
        output.contains(QLatin1String("switch-release: nothing was switched")), qPrintable(output));
    QCOMPARE(currentTarget(), current);
    QCOMPARE(layoutOf(root), before);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/escaped")));
    QCOMPARE(liveVersionAnswer(), answer);
}

// A valid publication is accepted whatever the layout of its signed JSON: blanks after the
// colons and line breaks, as another signer may write them.
void tst_WebHosting::blanksInTheSignedJsonAccepted()
{
    QVERIFY(startSharedSite());
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString published = work.filePath(QStringLiteral("published"));
    QString output;
    QVERIFY2(
        publish(goodClient, QStringLiteral("2.1.0"), published, {}, output), qPrintable(output));
    for (const char *name : {"version.json", "manifest.json"}) {
        const QString path = published + QLatin1Char('/') + QLatin1String(name);
        const QByteArray indented
            = QJsonDocument::fromJson(payloadOf(readFile(path))).toJson(QJsonDocument::Indented);
        QVERIFY(indented.contains("\"clientVersion\": \"2.1.0\""));
        QVERIFY(writeFile(path, makeEnvelope(indented)));
    }
    QVERIFY2(shared->switchRelease({QStringLiteral("2.1.0"), published, goodClient}, output),
        qPrintable(output));
    QCOMPARE(currentTarget(), shared->rootPath() + QLatin1String("/releases/2.1.0"));
    QCOMPARE(liveVersionAnswer(), readFile(published + QLatin1String("/version.json")));
}

// A switch started while another holds the lock waits for it, then switches.
void tst_WebHosting::switchWaitsForTheLock()
{
    QVERIFY(startSharedSite());
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString published = work.filePath(QStringLiteral("published"));
    QString output;
    QVERIFY2(
        publish(goodClient, QStringLiteral("3.0.0"), published, {}, output), qPrintable(output));

    QFile lock(shared->rootPath() + QLatin1String("/.switch-release.lock"));
    QVERIFY(lock.open(QIODevice::Append));
    QCOMPARE(::flock(lock.handle(), LOCK_EX), 0);
    const QString before = currentTarget();
    QProcess script;
    shared->startSwitchRelease(script, {QStringLiteral("3.0.0"), published, goodClient});
    QByteArray seen;
    while (!seen.contains("waiting for another") && script.state() != QProcess::NotRunning) {
        script.waitForReadyRead(1000);
        seen += script.readAll();
    }
    QVERIFY2(seen.contains("waiting for another"), seen.constData());
    QCOMPARE(currentTarget(), before);
    QCOMPARE(::flock(lock.handle(), LOCK_UN), 0);
    QVERIFY(script.waitForFinished(120000));
    seen += script.readAll();
    QVERIFY2(script.exitCode() == 0, seen.constData());
    QCOMPARE(currentTarget(), shared->rootPath() + QLatin1String("/releases/3.0.0"));
}

// Two switches started at once both succeed, one after the other: the one that ran second
// names the first one's release as the one it replaced, and its release stays current.
void tst_WebHosting::concurrentSwitchesEndOnTheLast()
{
    QVERIFY(startSharedSite());
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QStringList versions {QStringLiteral("3.1.0"), QStringLiteral("3.1.1")};
    QString output;
    for (const QString &version : versions)
        QVERIFY2(
            publish(goodClient, version, work.filePath(version), {}, output), qPrintable(output));

    QProcess first;
    QProcess second;
    shared->startSwitchRelease(first, {versions.at(0), work.filePath(versions.at(0)), goodClient});
    shared->startSwitchRelease(second, {versions.at(1), work.filePath(versions.at(1)), goodClient});
    QVERIFY(first.waitForFinished(120000) && second.waitForFinished(120000));
    const QString firstOutput = QString::fromUtf8(first.readAll());
    const QString secondOutput = QString::fromUtf8(second.readAll());
    QVERIFY2(first.exitCode() == 0, qPrintable(firstOutput));
    QVERIFY2(second.exitCode() == 0, qPrintable(secondOutput));

    // "current -> releases/X (was releases/Y)": what each one replaced.
    const QRegularExpression switched(
        QStringLiteral(R"(current -> releases/(\S+) \(was releases/(\S+)\))"));
    const QRegularExpressionMatch a = switched.match(firstOutput);
    const QRegularExpressionMatch b = switched.match(secondOutput);
    QVERIFY2(a.hasMatch() && b.hasMatch(), qPrintable(firstOutput + secondOutput));
    const QString root = shared->rootPath() + QLatin1String("/releases/");
    if (b.captured(2) == a.captured(1))
        QCOMPARE(currentTarget(), root + b.captured(1));
    else {
        QCOMPARE(a.captured(2), b.captured(1));
        QCOMPARE(currentTarget(), root + a.captured(1));
    }
}

// The switch is done when the live site fails the launchers' check afterwards (here: it does
// not answer at all): the script says so with its own exit status and the roll-back command,
// and does not switch back by itself.
void tst_WebHosting::liveSiteFailureReported()
{
    QVERIFY(startSharedSite());
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString published = work.filePath(QStringLiteral("published"));
    QString output;
    QVERIFY2(
        publish(goodClient, QStringLiteral("3.2.0"), published, {}, output), qPrintable(output));
    const QString before = QFileInfo(currentTarget()).fileName();

    shared->stop();
    int exitCode = -1;
    shared->switchRelease({QStringLiteral("3.2.0"), published, goodClient}, output, &exitCode);
    QString restarted;
    QVERIFY2(shared->start(sharedOptions, restarted), qPrintable(restarted));
    QVERIFY2(exitCode == 3, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("the live site FAILS the launchers' check")),
        qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("to roll back: "))
            && output.trimmed().endsWith(QLatin1Char(' ') + before),
        qPrintable(output));
    QCOMPARE(currentTarget(), shared->rootPath() + QLatin1String("/releases/3.2.0"));
    QCOMPARE(liveVersionAnswer(), readFile(published + QLatin1String("/version.json")));
}

// A release costs the disk only what changed: two releases of 1000 files that differ in 10
// hold 1010 files, the unchanged ones as hard links to the earlier release's. Pruning the old
// releases leaves what "current" serves byte for byte as published.
void tst_WebHosting::releasesShareUnchangedFiles()
{
    QVERIFY(startSharedSite());
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QStringList versions {
        QStringLiteral("4.0.0"), QStringLiteral("4.0.1"), QStringLiteral("4.0.2")};
    QStringList clients;
    for (int release = 0; release < versions.size(); ++release) {
        const QString client = work.filePath(QStringLiteral("client-") + versions.at(release));
        QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ many files"));
        for (int i = 0; i < 999; ++i) {
            // Files 0-9 change in the second release, files 10-19 in the third.
            const int changedIn = i < 10 ? 1 : i < 20 ? 2 : 99;
            const int seed = i * 10 + (release >= changedIn ? changedIn : 0);
            QVERIFY(writeFile(client + QStringLiteral("/data/%1/%2.bin").arg(i % 10).arg(i),
                patterned(900 + i, seed)));
        }
        QString output;
        QVERIFY2(
            publish(client, versions.at(release),
                work.filePath(QStringLiteral("published-") + versions.at(release)), {}, output),
            qPrintable(output));
        QVERIFY2(
            shared->switchRelease(
                {versions.at(release),
                    work.filePath(QStringLiteral("published-") + versions.at(release)), client},
                output),
            qPrintable(output));
        clients << client;
    }

    const QString files = shared->rootPath() + QLatin1String("/www/update/cliente/");
    const auto inodeOf = [](const QString &path) {
        struct stat status = {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino)
                                                                          : 0;
    };
    const QStringList tree = treeOf(clients.at(0));
    QSet<quint64> firstTwo;
    for (const QString &entry : tree) {
        if (!QFileInfo(clients.at(0) + QLatin1Char('/') + entry).isFile())
            continue;
        const quint64 first = inodeOf(files + versions.at(0) + QLatin1Char('/') + entry);
        const quint64 second = inodeOf(files + versions.at(1) + QLatin1Char('/') + entry);
        QVERIFY(first != 0 && second != 0);
        const bool changed = readFile(clients.at(0) + QLatin1Char('/') + entry)
            != readFile(clients.at(1) + QLatin1Char('/') + entry);
        QVERIFY2((first == second) != changed, qPrintable(entry));
        firstTwo << first << second;
    }
    QCOMPARE(firstTwo.size(), 1010);

    QProcess prune;
    prune.setProcessChannelMode(QProcess::MergedChannels);
    prune.start(QStringLiteral("bash"),
        {QStringLiteral(ZARVENOR_SOURCE_DIR "/deploy/prune-releases.sh"), QStringLiteral("--root"),
            shared->rootPath(), QStringLiteral("--keep"), QStringLiteral("0")});
    QVERIFY(prune.waitForFinished(60000));
    const QByteArray pruned = prune.readAll();
    QVERIFY2(prune.exitCode() == 0, pruned.constData());
    // "current" and the one before it stay; the rest go.
    QCOMPARE(QDir(files).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList {versions.at(1), versions.at(2)}));
    QCOMPARE(QDir(shared->rootPath() + QLatin1String("/releases"))
                 .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList {versions.at(1), versions.at(2)}));
    QCOMPARE(treeOf(files + versions.at(2)), treeOf(clients.at(2)));
    for (const QString &entry : treeOf(clients.at(2))) {
        const QString published = clients.at(2) + QLatin1Char('/') + entry;
        if (QFileInfo(published).isFile())
            QVERIFY2(
                readFile(files + versions.at(2) + QLatin1Char('/') + entry) == readFile(published),
                qPrintable(entry));
    }
    QCOMPARE(liveVersionAnswer(),
        readFile(work.filePath(QStringLiteral("published-4.0.2/version.json"))));
}

QTEST_GUILESS_MAIN(tst_WebHosting)
#include "tst_webhosting.moc"
