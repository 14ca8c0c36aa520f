// End to end against the real site stack: the launcher (built for 127.0.0.1:
// ZARVENOR_TEST_WEB_PORT with the test CA) in its headless check mode against Debian's nginx
// and PHP-FPM running deploy/: a full install into an empty folder, a one-file update after a
// release switch, and the fast path. Once with gzip on for every type over HTTP/1.1, once with
// HTTP/2, and with the launcher built with 8 download requests ahead: over HTTP/2, where its
// downloads then go, and with nginx ending every connection after a few requests, which the
// requests it refused unanswered survive on a new connection. nginx's access log shows what
// each run asked for and how it was answered.

#include "testfiles.h"
#include "webstack.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {
constexpr int launcherTimeoutMs = 90000;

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

QList<Logged> parse(const QStringList &lines)
{
    QList<Logged> entries;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() >= 7)
            entries.append({f.at(0), f.at(1), f.at(2), f.at(3), f.at(4), f.at(6)});
    }
    return entries;
}

// The largest file the launcher requests ahead of its turn (its byte budget of requests ahead):
// a larger one is requested when it is current, over HTTP/1.1.
constexpr qint64 heldAheadBytes = 8 * 1024 * 1024;
} // namespace

class tst_WebHosting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void launcherAgainstTheSite_data();
    void launcherAgainstTheSite();

private:
    int runLauncher(const QString &launcher, QString &output);
    static QString baseUrl(const QString &version);

    QTemporaryDir runtimeDir; // XDG_RUNTIME_DIR of the launchers, 0700 as Qt wants it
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

int tst_WebHosting::runLauncher(const QString &launcher, QString &output)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(launcher, {QStringLiteral("--verify-fast-update")});
    if (!process.waitForFinished(launcherTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        output = QStringLiteral("did not finish");
        return -1;
    }
    output = QString::fromUtf8(process.readAll());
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
    QVERIFY2(web.publishRelease(client, QStringLiteral("1.0.0"), baseUrl(QStringLiteral("1.0.0")),
                 dir.filePath(QStringLiteral("published-1.0.0")), output),
        qPrintable(output));
    QVERIFY2(
        web.start(
            {quint16(ZARVENOR_TEST_WEB_PORT), http2, gzipEverything, 2, keepaliveRequests}, output),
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

QTEST_GUILESS_MAIN(tst_WebHosting)
#include "tst_webhosting.moc"
