// zarvenor-devserver, run as the real executable on a release written by zarvenor-publish:
// the update service installs the release from it, and its API and file answers are exact.

#include "buildconfig.h"
#include "envelopesigner.h"
#include "testconfig.h"
#include "testfiles.h"
#include "trustedroots.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Access = UpdaterServiceTestAccess;

namespace {
// `size` bytes of a pattern of period 1 MiB that depends on `seed`: unlike patterned(), its
// 4 KiB blocks differ from one another.
QByteArray patternedBlocks(qsizetype size, int seed)
{
    // Left uninitialised because the loop below writes every byte.
    QByteArray data(size, Qt::Uninitialized);
    // The first two terms repeat every 256 bytes, so i >> 12 is what tells one 4 KiB block from
    // the next: with seed 1, byte 0 is 17 and byte 4096 is 18. That term wraps after 256 blocks,
    // which gives the 1 MiB period.
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131 + seed * 17 + (i >> 12)) & 0xff);
    return data;
}

// A port that was free a moment ago (the server is started on it right after).
quint16 freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // server; 0 comes back when listening failed, and init() stops on it.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// What send() returns. The defaults stand when no answer came in time, so a status of 0 matches
// none of the expected codes.
struct Reply
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};
} // namespace

// Each test function, and each data row of one, gets its own folder, port, publication and server
// process from init(), so a test may rewrite the client or the published files without touching
// the next one.
class tst_DevServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void updateCheckInstallsTheRelease();
    void apiAnswers_data();
    void apiAnswers();
    void fileDownloads_data();
    void fileDownloads();
    void refusalsNamed_data();
    void refusalsNamed();

private:
    bool publish(const QString &version, QByteArray *errorOutput = nullptr);
    bool startServer();
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = {});

    // Holds the client, the publication and the installed copy; resetting it deletes them all, so
    // the server must have ended first.
    std::unique_ptr<QTemporaryDir> temp;
    QString client;
    QString published;
    // Chosen once per test and kept over a server restart, since the published base URL contains
    // it.
    quint16 port = 0;
    std::unique_ptr<QProcess> server;
    QNetworkAccessManager network;
};

void tst_DevServer::initTestCase()
{
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
    // Checked once here, because a failure in initTestCase() keeps all the tests from running,
    // where a missing program would otherwise show up as a failed publish() or startServer() in
    // each.
    QVERIFY(QFileInfo(QStringLiteral(ZARVENOR_PUBLISH_EXE)).isExecutable());
    QVERIFY(QFileInfo(QStringLiteral(ZARVENOR_DEVSERVER_EXE)).isExecutable());
}

// The order matters: the port must be known before publish() puts it in the base URL, and the
// publication must exist before the server is started on it.
void tst_DevServer::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    client = temp->filePath(QStringLiteral("client"));
    published = temp->filePath(QStringLiteral("published"));
    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ demo client"));
    // Three whole MiB and 5 bytes, so the file does not end on a block boundary.
    QVERIFY(writeFile(
        client + QLatin1String("/data/world.pak"), patternedBlocks(3 * 1024 * 1024 + 5, 1)));
    QVERIFY(writeFile(client + QLatin1String("/data/empty.bin"), QByteArray()));
    QVERIFY(
        writeFile(client + QLatin1String("/modules/core module.bin"), patternedBlocks(4000, 2)));
    // QStringLiteral here, unlike the lines above: the name has letters beyond ASCII, whose UTF-8
    // bytes QLatin1String would turn into one wrong character each. The blank and the percent sign
    // also force escapes in the request path.
    QVERIFY(writeFile(client + QStringLiteral("/mods/100% ação.txt"), "utf-8 and percent"));
    port = freePort();
    QVERIFY(port != 0);
    QVERIFY(publish(QStringLiteral("1.0.0")));
    QVERIFY(startServer());
    setTestSiteHost(QStringLiteral("127.0.0.1:%1").arg(port));
}

void tst_DevServer::cleanup()
{
    // Null when init() stopped before startServer().
    if (server) {
        // Waiting after the kill makes sure that the process is gone before its folders are
        // deleted and that its log can be read to the end.
        server->kill();
        server->waitForFinished();
        if (QTest::currentTestFailed())
            qWarning("server log:\n%s", server->readAllStandardError().constData());
    }
    server.reset();
    temp.reset();
}

// Runs the publisher on the client folder as it is now and writes into the same output folder each
// time, so a second call replaces the release the running server was started on. The path of the
// base URL is what the downloads are requested under: /update/cliente/1.0.0/ for version 1.0.0.
bool tst_DevServer::publish(const QString &version, QByteArray *errorOutput)
{
    QProcess process;
    process.start(QStringLiteral(ZARVENOR_PUBLISH_EXE),
        {QStringLiteral("--client-dir"), client, QStringLiteral("--client-version"), version,
            QStringLiteral("--base-url"),
            QStringLiteral("https://127.0.0.1:%1/update/cliente/%2/").arg(port).arg(version),
            QStringLiteral("--private-key"), QStringLiteral(ZARVENOR_DEV_PRIVATE_KEY),
            QStringLiteral("--development"), QStringLiteral("--out"), published});
    // False on a time-out and also when the program could not be started. The exit code means
    // something only after a normal exit, hence the three conditions in the result.
    const bool finished = process.waitForFinished(60000);
    if (errorOutput)
        *errorOutput = process.readAllStandardError();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Returns false too when the process ends without printing its port, which refusalsNamed() relies
// on. A server already running must be stopped first, because the new one listens on the same
// port.
bool tst_DevServer::startServer()
{
    server = std::make_unique<QProcess>();
    server->start(QStringLiteral(ZARVENOR_DEVSERVER_EXE),
        {QStringLiteral("--publish-dir"), published, QStringLiteral("--client-dir"), client,
            QStringLiteral("--cert"), QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-cert.pem"),
            QStringLiteral("--key"), QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-key.pem"),
            QStringLiteral("--port"), QString::number(port)});
    // The port on standard output means it listens.
    return server->waitForStarted() && server->waitForReadyRead(10000)
        && server->readAllStandardOutput().trimmed() == QByteArray::number(port);
}

// Runs the event loop until the answer is in, for 30 s at most. HTTP errors such as 404 are
// ordinary results here: status and body are filled in for them as well.
Reply tst_DevServer::send(const QByteArray &method, const QString &path, const QByteArray &body)
{
    // The path has to be the last arg(): a later one would take its escapes, such as %20, for
    // place markers.
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setSslConfiguration(updaterSslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A custom request takes the method as data, so one function serves the GET and POST rows
    // alike, with or without a body.
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    Reply result;
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // use up the whole 30 s.
    if (!reply->isFinished() && !finished.wait(30000))
        return result;
    // Without an HTTP answer, for instance after a refused connection, the attribute is invalid
    // and toInt() gives 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.error = reply->error();
    reply->deleteLater();
    return result;
}

// The real update service against the server: an empty folder becomes the client, the next
// check takes the fast path, and a second publication is picked up without a restart.
void tst_DevServer::updateCheckInstallsTheRelease()
{
    const QString installed = temp->filePath(QStringLiteral("installed"));
    QVERIFY(QDir().mkpath(installed));
    // One check of a fresh service: the arguments of updateCompleted, or the failure text.
    QVariantList completion;
    QString failure;
    // A new service for each check means that only what the previous one left on disk can carry
    // over. Both results are cleared first, so an old completion cannot pass for a new one.
    const auto runCheck = [&] {
        completion.clear();
        failure.clear();
        UpdaterService service;
        Access::setClientDirectory(service, QDir::cleanPath(installed));
        // Both spies are attached before startCheck(), so that an outcome signalled during the
        // call itself is caught too.
        QSignalSpy completed(&service, &UpdaterService::updateCompleted);
        QSignalSpy failed(&service, &UpdaterService::failed);
        service.startCheck(false);
        if (!QTest::qWaitFor([&] { return completed.size() + failed.size() > 0; }, 60000))
            failure = QStringLiteral("no outcome within 60 s");
        else if (!failed.isEmpty())
            failure = failed.first().first().toString();
        else
            completion = completed.first();
    };
    // The isFile() test is needed for data/empty.bin: by content alone, a missing file could pass
    // for an empty one.
    const auto installedExactly = [&](const QString &file) {
        const QString target = installed + QLatin1Char('/') + file;
        return QFileInfo(target).isFile()
            && readFile(target) == readFile(client + QLatin1Char('/') + file);
    };

    runCheck();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The version and the number of files installed: all five that init() wrote.
    QCOMPARE(completion, QVariantList({QStringLiteral("1.0.0"), 5}));
    // The names are UTF-8 bytes in the source, hence fromUtf8() for the accented one.
    for (const char *file : {"cliente.exe", "data/world.pak", "data/empty.bin",
             "modules/core module.bin", "mods/100% ação.txt"})
        QVERIFY2(installedExactly(QString::fromUtf8(file)), file);

    runCheck();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(completion, QVariantList({QStringLiteral("1.0.0"), 0}));

    // Size and content both change, and in this file alone, so the check after the next
    // publication must install exactly one file.
    QVERIFY(
        writeFile(client + QLatin1String("/data/world.pak"), patternedBlocks(2 * 1024 * 1024, 9)));
    QVERIFY(publish(QStringLiteral("1.0.1")));
    runCheck();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(completion, QVariantList({QStringLiteral("1.0.1"), 1}));
    QVERIFY(installedExactly(QStringLiteral("data/world.pak")));
}

void tst_DevServer::apiAnswers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("servedFile"); // in the publish folder; empty for an error answer

    const QString api = QStringLiteral("/update/api/updater.php");
    // Ends inside the open responseType string, and each row closes it: adding version"} completes
    // a valid request, while VERSION"} differs from it in letter case only.
    const QByteArray request
        = R"({"apiVersion":2,"launcherVersion":")" ZARVENOR_VERSION R"(","platform":)"
          R"("windows-x64","responseType":")";
    QTest::newRow("version request") << QByteArray("POST") << api << (request + "version\"}") << 200
                                     << QStringLiteral("version.json");
    QTest::newRow("manifest request") << QByteArray("POST") << api << (request + "manifest\"}")
                                      << 200 << QStringLiteral("manifest.json");
    QTest::newRow("query string ignored")
        << QByteArray("POST") << (api + QLatin1String("?x=1")) << (request + "version\"}") << 200
        << QStringLiteral("version.json");
    // A form-style body; send() still labels it as JSON, so it is the content that gets refused.
    QTest::newRow("body not JSON")
        << QByteArray("POST") << api << QByteArray("responseType=version") << 400 << QString();
    // Valid JSON, but not an object, so it has no members to look up.
    QTest::newRow("body a JSON array")
        << QByteArray("POST") << api << QByteArray("[]") << 400 << QString();
    QTest::newRow("empty body") << QByteArray("POST") << api << QByteArray() << 400 << QString();
    QTest::newRow("unknown responseType")
        << QByteArray("POST") << api << (request + "files\"}") << 400 << QString();
    QTest::newRow("responseType in capitals")
        << QByteArray("POST") << api << (request + "VERSION\"}") << 400 << QString();
    QTest::newRow("no responseType")
        << QByteArray("POST") << api << QByteArray(R"({"apiVersion":2})") << 400 << QString();
    QTest::newRow("apiVersion 3") << QByteArray("POST") << api
                                  << QByteArray(R"({"apiVersion":3,"responseType":"version"})")
                                  << 400 << QString();
    QTest::newRow("GET of the API") << QByteArray("GET") << api << QByteArray() << 405 << QString();
    // The body is a valid version request, so the path alone causes the refusal; the answer is
    // 405, not the 404 of an unknown file.
    QTest::newRow("POST elsewhere") << QByteArray("POST") << QStringLiteral("/update/api/other.php")
                                    << (request + "version\"}") << 405 << QString();
}

void tst_DevServer::apiAnswers()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, servedFile);

    const Reply reply = send(method, path, body);
    QCOMPARE(reply.status, status);
    if (!servedFile.isEmpty()) {
        // Compared byte for byte with the published file, so even a reformatting of the same JSON
        // would fail.
        QCOMPARE(reply.body, readFile(published + QLatin1Char('/') + servedFile));
        return;
    }
    // A body that is not JSON gives a null document, which fails the isObject() test below and is
    // then printed as it came.
    const QJsonDocument answer = QJsonDocument::fromJson(reply.body);
    QVERIFY2(answer.isObject(), reply.body.constData());
    // Tested apart from the emptiness check, since toString() also returns an empty string for a
    // value of another type.
    QVERIFY(answer.object().value(QLatin1String("error")).isString());
    QVERIFY(!answer.object().value(QLatin1String("error")).toString().isEmpty());
}

void tst_DevServer::fileDownloads_data()
{
    QTest::addColumn<QString>("path"); // request path, percent-encoded where needed
    QTest::addColumn<QString>("served"); // client file expected; empty for 404

    // Must match the version init() publishes and the path publish() puts in the base URL.
    const QString base = QStringLiteral("/update/cliente/1.0.0/");
    QTest::newRow("large file") << (base + QLatin1String("data/world.pak"))
                                << QStringLiteral("data/world.pak");
    QTest::newRow("empty file") << (base + QLatin1String("data/empty.bin"))
                                << QStringLiteral("data/empty.bin");
    QTest::newRow("blank encoded") << (base + QLatin1String("modules/core%20module.bin"))
                                   << QStringLiteral("modules/core module.bin");
    // %25 is the percent sign, %20 the blank, %C3%A7 is ç and %C3%A3 is ã: decoded once, the path
    // is the name on disk.
    QTest::newRow("percent and UTF-8 encoded")
        << (base + QLatin1String("mods/100%25%20a%C3%A7%C3%A3o.txt"))
        << QStringLiteral("mods/100% ação.txt");
    QTest::newRow("not listed") << (base + QLatin1String("data/other.pak")) << QString();
    // The file exists in the client folder, but the path lacks the 1.0.0/ part of the base.
    QTest::newRow("outside the base path")
        << QStringLiteral("/update/cliente/cliente.exe") << QString();
    QTest::newRow("a folder") << (base + QLatin1String("data")) << QString();
    // On a file system that ignores letter case this name would open the real file, so the path
    // has to be matched exactly.
    QTest::newRow("another letter case") << (base + QLatin1String("Data/World.pak")) << QString();
}

void tst_DevServer::fileDownloads()
{
    QFETCH(QString, path);
    QFETCH(QString, served);

    const Reply reply = send("GET", path);
    if (served.isEmpty()) {
        QCOMPARE(reply.status, 404);
        return;
    }
    QCOMPARE(reply.status, 200);
    const QByteArray expected = readFile(client + QLatin1Char('/') + served);
    // The size goes first for a readable failure, then the digests, so that a mismatch in a file
    // of 3 MiB prints 32 bytes instead of the contents.
    QCOMPARE(reply.body.size(), expected.size());
    QCOMPARE(QCryptographicHash::hash(reply.body, QCryptographicHash::Sha256),
        QCryptographicHash::hash(expected, QCryptographicHash::Sha256));
}

// What the server will not serve is named in English with the launcher's rule: a listed path
// the launcher refuses is left out with a warning; a release it cannot read stops it.
void tst_DevServer::refusalsNamed_data()
{
    // A key that refusalsNamed() turns into a manifest: "truncated" cuts the published one, and
    // any other value builds the one with the plug-in entry.
    QTest::addColumn<QString>("defect"); // of the manifest.json the server is started on
    QTest::addColumn<bool>("serves");
    QTest::addColumn<QByteArray>("named");

    // The index counts from 0: plugins/x.dll is the second of the two entries refusalsNamed()
    // lists.
    QTest::newRow("an entry in the plug-in folder")
        << QStringLiteral("plugin entry") << true
        << QByteArray("manifest.json files[1] \"plugins/x.dll\": it lies in the launcher's "
                      "plug-in folder \"plugins/\"; the launcher refuses such a path (rule "
                      "path.plugin-folder), so it is not served");
    QTest::newRow("a truncated manifest") << QStringLiteral(
        "truncated") << false << QByteArray("manifest.json: the 100-byte body is not JSON");
}

void tst_DevServer::refusalsNamed()
{
    QFETCH(QString, defect);
    QFETCH(bool, serves);
    QFETCH(QByteArray, named);

    // The server from init() has to go first: its port is needed again, and the start on the
    // altered manifest is itself under test.
    server->kill();
    server->waitForFinished();
    const QString manifestFile = published + QLatin1String("/manifest.json");
    QByteArray manifest;
    if (defect == QLatin1String("truncated")) {
        // The length must agree with the "100-byte body" in the expected message.
        manifest = readFile(manifestFile).left(100);
    } else {
        const QString baseUrl = QStringLiteral("https://127.0.0.1:%1/update/cliente/").arg(port);
        // The leading :: is required, because the local string manifestFile hides the function of
        // that name.
        manifest = makeEnvelope(manifestPayload(QStringLiteral("1.0.0"), baseUrl,
            {::manifestFile(QStringLiteral("cliente.exe"), "MZ demo client"),
                ::manifestFile(QStringLiteral("plugins/x.dll"), "x")}));
    }
    QVERIFY(writeFile(manifestFile, manifest));

    QCOMPARE(startServer(), serves);
    // The state is looked at first because startServer() may already have seen the process end,
    // and waitForFinished() returns false for one that is no longer running.
    if (!serves)
        QVERIFY(server->state() == QProcess::NotRunning || server->waitForFinished(10000));
    // Each read empties the error channel, so the pieces are collected here; the message may
    // arrive in several, or after startServer() has returned.
    QByteArray log;
    // The condition is evaluated again on every try, which is what keeps appending new output for
    // up to 10 s.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (log += server->readAllStandardError()).contains(named), log.constData(), 10000);
}

// The tests need an event loop for processes and sockets but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(tst_DevServer)
#include "tst_devserver.moc"
