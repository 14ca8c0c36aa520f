// The same publication served by zarvenor-devserver and by nginx + PHP-FPM with the files of
// deploy/: every request the launcher makes, and the faults around them (hostile bodies, listed
// files that are missing, links or FIFOs), get the same status and byte for byte the same body
// from both, over HTTP/1.1 and HTTP/2 alike. Also the headers that only the real site sets,
// and the release switch under requests.

#include "testfiles.h"
#include "trustedroots.h"
#include "webstack.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {
// What send() hands back. A 404 or a 400 is an ordinary answer here: error is filled only when no
// HTTP status arrived or the wait ran out, and status is then 0.
struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray cacheControl;
    QByteArray allow;
    QString protocol; // "h2" or "http/1.1"
    QString error;
};

// Listening on port 0 makes the system choose a free port. The probe closes on return, so the
// number is a port free at that moment, not a reservation. 0 means that listening failed.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Also used as a prefix in sameAnswers(), so that the path with "?v=2" still counts as an API
// path.
const QString api = QStringLiteral("/update/api/updater.php");
// The launcher's request up to the value of "responseType".
const QByteArray launcherRequest = "{\"apiVersion\":2,\"launcherVersion\":\"" ZARVENOR_VERSION "\","
                                   "\"platform\":\"windows-x64\",\"responseType\":\"";
} // namespace

// Qt Test runs the slots in the order declared here, on servers and folders shared by all of them.
// Each test therefore leaves release 1.0.0 current and data/hostile.pak a regular file, as the
// next one expects.
class tst_WebParity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameAnswers_data();
    void sameAnswers();
    void siteHeaders();
    void releaseSwitchUnderRequests();
    void releaseSwitchRefusals_data();
    void releaseSwitchRefusals();

private:
    // Returns at once with the request under way; the caller waits for the reply and deletes it.
    // send() is the form that waits.
    QNetworkReply *post(quint16 port, const QString &path, const QByteArray &body, bool http2);
    Answer send(quint16 port, const QByteArray &method, const QString &path, const QByteArray &body,
        bool http2);
    QString baseUrl(const QString &version) const;

    // Puts `kind` ("missing", "link" or "fifo") at the listed path data/hostile.pak in both
    // servers' client folders; restore() puts the file back.
    bool makeHostile(const QString &kind);
    void restoreHostile();

    // Declared before the servers, so it is destroyed after them: the folders they read outlive
    // both.
    QTemporaryDir temp;
    QString client;
    QString published;
    // Written by initTestCase() and again by restoreHostile(), so that after each hostile row both
    // folders hold the published bytes once more.
    const QByteArray hostileContent = "listed, then replaced";
    std::unique_ptr<WebStack> web;
    std::unique_ptr<QProcess> devServer;
    quint16 devPort = 0;
    // Fixed when the test is built, unlike devPort, which is chosen at run time.
    const quint16 webPort = ZARVENOR_TEST_WEB_PORT_PARITY;
    QNetworkAccessManager network;
};

// The address of a release's files on the nginx side, ending in a slash. publishRelease() is given
// it for 1.0.0 and for 1.0.1, each with its own version folder.
QString tst_WebParity::baseUrl(const QString &version) const
{
    return QStringLiteral("https://127.0.0.1:%1/update/cliente/%2/").arg(webPort).arg(version);
}

void tst_WebParity::initTestCase()
{
    QString why;
    // Skipping here skips every test of the class and leaves web and devServer null, which is why
    // cleanupTestCase() checks both pointers.
    if (!WebStack::installed(why))
        QSKIP(qPrintable(why));
    QVERIFY(temp.isValid());
    client = temp.filePath(QStringLiteral("client"));
    published = temp.filePath(QStringLiteral("published"));
    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ parity client"));
    // 716803 bytes: large enough to be sent in many pieces, with an odd length so that the last
    // piece is a short one.
    QVERIFY(writeFile(client + QLatin1String("/data/world.pak"), patterned(700 * 1024 + 3, 5)));
    QVERIFY(writeFile(client + QLatin1String("/data/empty.bin"), QByteArray()));
    // A blank, a percent sign and two letters outside ASCII in one name, each of which has to be
    // percent-encoded in the URL.
    QVERIFY(writeFile(client + QStringLiteral("/mods/100% ação.txt"), "utf-8 and percent"));
    QVERIFY(writeFile(client + QLatin1String("/modules/core module.bin"), patterned(4000, 2)));
    // Must exist before the release is published, because the hostile rows need a path that is
    // listed and that lies in both folders.
    QVERIFY(writeFile(client + QLatin1String("/data/hostile.pak"), hostileContent));

    web = std::make_unique<WebStack>(temp.filePath(QStringLiteral("site")));
    QString output;
    QVERIFY2(web->start({webPort, true, false, 1}, output), qPrintable(output));
    // Publishes from client and fills published, the two folders the dev server is started on
    // below. Both servers thus answer from the same release, and the dev server has to come after
    // this step.
    QVERIFY2(web->publishRelease(client, QStringLiteral("1.0.0"), baseUrl(QStringLiteral("1.0.0")),
                 published, output),
        qPrintable(output));
    // A link that found its way into the site's copy of the files is not followed.
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"),
        web->rootPath() + QLatin1String("/www/update/cliente/1.0.0/data/hostname")));

    // Taken just before the dev server starts, to keep the time short in which another process
    // could take the port.
    devPort = freePort();
    QVERIFY(devPort != 0);
    devServer = std::make_unique<QProcess>();
    devServer->start(QStringLiteral(ZARVENOR_DEVSERVER_EXE),
        {QStringLiteral("--publish-dir"), published, QStringLiteral("--client-dir"), client,
            QStringLiteral("--cert"), QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-cert.pem"),
            QStringLiteral("--key"), QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-key.pem"),
            QStringLiteral("--port"), QString::number(devPort)});
    // A started process is not yet a listening one, so the test also waits up to 10 s for the
    // first output, which must be the port number and nothing else.
    QVERIFY(devServer->waitForStarted() && devServer->waitForReadyRead(10000));
    QCOMPARE(devServer->readAllStandardOutput().trimmed(), QByteArray::number(devPort));
}

void tst_WebParity::cleanupTestCase()
{
    if (devServer) {
        // Waiting after the kill makes sure the process has ended before its folders are removed.
        devServer->kill();
        devServer->waitForFinished();
    }
    if (web) {
        if (QTest::currentTestFailed())
            qWarning("%s", qPrintable(web->diagnostics()));
        web->stop();
    }
}

// "missing" matches neither branch below, so the path simply stays empty after the removal.
// Returns false at the first step that fails.
bool tst_WebParity::makeHostile(const QString &kind)
{
    // The dev server reads the client folder itself and nginx the site's copy of it, so both must
    // change for the two answers to be comparable.
    for (const QString &folder :
        {client, web->rootPath() + QLatin1String("/www/update/cliente/1.0.0")}) {
        const QString path = folder + QLatin1String("/data/hostile.pak");
        // Removing fails if nothing is there, so this also checks that the previous row put its
        // file back.
        if (!QFile::remove(path))
            return false;
        if (kind == QLatin1String("link") && !QFile::link(QStringLiteral("/etc/hostname"), path))
            return false;
        // Opening a FIFO for reading blocks until a writer comes, and none ever does here. A
        // server that opened it carelessly would hang, and send() would report no answer.
        if (kind == QLatin1String("fifo")
            && ::mkfifo(QFile::encodeName(path).constData(), 0644) != 0)
            return false;
    }
    return true;
}

void tst_WebParity::restoreHostile()
{
    for (const QString &folder :
        {client, web->rootPath() + QLatin1String("/www/update/cliente/1.0.0")}) {
        const QString path = folder + QLatin1String("/data/hostile.pak");
        // Removed first so that the write makes a new regular file, instead of following the link
        // to /etc/hostname or blocking on the FIFO. The result is ignored because after "missing"
        // there is nothing to remove.
        QFile::remove(path);
        writeFile(path, hostileContent);
    }
}

QNetworkReply *tst_WebParity::post(
    quint16 port, const QString &path, const QByteArray &body, bool http2)
{
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setSslConfiguration(updaterSslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Set for both values instead of left to Qt's default. True only allows HTTP/2: the server
    // still has its say in the TLS handshake.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, http2);
    return network.post(request, body);
}

// Sends one request and runs the event loop until it is answered, for at most 30 s. GET and POST
// take the same route, so the rows of sameAnswers() differ only in their data.
Answer tst_WebParity::send(
    quint16 port, const QByteArray &method, const QString &path, const QByteArray &body, bool http2)
{
    // The path has to be the last argument filled in: one like "core%20module.bin" holds "%20",
    // which a further arg() would take for a place marker.
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setSslConfiguration(updaterSslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, http2);
    // The bodies compared are the bytes sent, not a decompressed form of them.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    // The spy cannot miss the signal, because the event loop does not run between sending and
    // waiting. isFinished() covers a reply that is already done, for which wait() would only time
    // out.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    Answer answer;
    if (!reply->isFinished() && !finished.wait(30000)) {
        answer.error = QStringLiteral("no answer within 30 s");
        return answer;
    }
    // Without an HTTP answer the attribute is an invalid QVariant, which toInt() turns into 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.cacheControl = reply->rawHeader("Cache-Control");
    answer.allow = reply->rawHeader("Allow");
    answer.protocol = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool()
        ? QStringLiteral("h2")
        : QStringLiteral("http/1.1");
    // Qt also reports statuses such as 404 and 405 as errors. Those are results to compare, so
    // only a failure without a status, such as a refused connection or a failed handshake, is
    // kept.
    if (reply->error() != QNetworkReply::NoError && answer.status == 0)
        answer.error = reply->errorString();
    reply->deleteLater();
    return answer;
}

// An empty servedFile means that a JSON error is expected. Otherwise it names the file whose bytes
// must come back, for API answers and client files alike.
void tst_WebParity::sameAnswers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("servedFile"); // the expected body, below the temp folder
    QTest::addColumn<QString>("hostile"); // what data/hostile.pak is for this row, if not a file

    const QString base = QStringLiteral("/update/cliente/1.0.0/");
    const QByteArray post("POST");
    const QByteArray get("GET");
    QTest::newRow("version request") << post << api << (launcherRequest + "version\"}") << 200
                                     << QStringLiteral("published/version.json") << QString();
    QTest::newRow("manifest request") << post << api << (launcherRequest + "manifest\"}") << 200
                                      << QStringLiteral("published/manifest.json") << QString();
    // 2.0 is the same JSON number as 2 and must be taken. The row also leaves out
    // "launcherVersion", so that member is not required.
    QTest::newRow("apiVersion 2.0, members in another order")
        << post << api
        << QByteArray(R"({"responseType":"version","platform":"windows-x64","apiVersion":2.0})")
        << 200 << QStringLiteral("published/version.json") << QString();
    QTest::newRow("query string") << post << (api + QLatin1String("?v=2"))
                                  << (launcherRequest + "version\"}") << 200
                                  << QStringLiteral("published/version.json") << QString();
    QTest::newRow("body not JSON")
        << post << api << QByteArray("responseType=version") << 400 << QString() << QString();
    // launcherRequest ends inside an open string, so this body stops in the middle of the value,
    // with neither quote nor brace closed.
    QTest::newRow("body cut short")
        << post << api << (launcherRequest + "vers") << 400 << QString() << QString();
    QTest::newRow("body a JSON array")
        << post << api << QByteArray("[]") << 400 << QString() << QString();
    QTest::newRow("empty body") << post << api << QByteArray() << 400 << QString() << QString();
    // A version request with these "apiVersion" and "platform" members (JSON text).
    const auto versionRequest = [](const QByteArray &apiVersion, const QByteArray &platform) {
        // An empty argument leaves its member out: versionRequest("2", "") gives
        // {"apiVersion":2,"responseType":"version"}. The values go in as raw JSON, so text needs
        // its own quotes, as in windows.
        QByteArray body = "{";
        if (!apiVersion.isEmpty())
            body += "\"apiVersion\":" + apiVersion + ",";
        if (!platform.isEmpty())
            body += "\"platform\":" + platform + ",";
        return body + "\"responseType\":\"version\"}";
    };
    const QByteArray windows = "\"windows-x64\"";
    QTest::newRow("apiVersion 3") << post << api << versionRequest("3", windows) << 400 << QString()
                                  << QString();
    QTest::newRow("apiVersion as text")
        << post << api << versionRequest("\"2\"", windows) << 400 << QString() << QString();
    QTest::newRow("apiVersion 2.5")
        << post << api << versionRequest("2.5", windows) << 400 << QString() << QString();
    QTest::newRow("no apiVersion")
        << post << api << versionRequest("", windows) << 400 << QString() << QString();
    QTest::newRow("other platform")
        << post << api << versionRequest("2", "\"linux-x64\"") << 400 << QString() << QString();
    QTest::newRow("platform not text")
        << post << api << versionRequest("2", "7") << 400 << QString() << QString();
    QTest::newRow("no platform") << post << api << versionRequest("2", "") << 400 << QString()
                                 << QString();
    QTest::newRow("unknown responseType")
        << post << api << (launcherRequest + "files\"}") << 400 << QString() << QString();
    QTest::newRow("responseType in capitals")
        << post << api << (launcherRequest + "VERSION\"}") << 400 << QString() << QString();
    // The blanks alone are 1 MiB, so the whole is over it. The comma before the brace also makes
    // the JSON malformed, so 413 instead of 400 shows that size is judged before content.
    QTest::newRow("body over 1 MiB")
        << post << api << (launcherRequest + "version\"," + QByteArray(1024 * 1024, ' ') + "}")
        << 413 << QString() << QString();
    QTest::newRow("GET of the API") << get << api << QByteArray() << 405 << QString() << QString();
    QTest::newRow("listed file") << get << (base + QLatin1String("data/world.pak")) << QByteArray()
                                 << 200 << QStringLiteral("client/data/world.pak") << QString();
    QTest::newRow("listed empty file")
        << get << (base + QLatin1String("data/empty.bin")) << QByteArray() << 200
        << QStringLiteral("client/data/empty.bin") << QString();
    QTest::newRow("listed file, blank encoded")
        << get << (base + QLatin1String("modules/core%20module.bin")) << QByteArray() << 200
        << QStringLiteral("client/modules/core module.bin") << QString();
    // "%25" is the percent sign, "%20" the blank, "%C3%A7" and "%C3%A3" the UTF-8 bytes of the two
    // accented letters.
    QTest::newRow("listed file, percent and UTF-8 encoded")
        << get << (base + QLatin1String("mods/100%25%20a%C3%A7%C3%A3o.txt")) << QByteArray() << 200
        << QStringLiteral("client/mods/100% ação.txt") << QString();
    QTest::newRow("unlisted file") << get << (base + QLatin1String("data/other.pak"))
                                   << QByteArray() << 404 << QString() << QString();
    // The link exists only in the site's copy, where nginx could follow it. The client folder has
    // no such name, so the dev server answers 404 for an unknown file.
    QTest::newRow("a link to a file outside") << get << (base + QLatin1String("data/hostname"))
                                              << QByteArray() << 404 << QString() << QString();
    // nginx commonly redirects a folder without its slash to the one with it; here both spellings
    // must be a plain 404.
    QTest::newRow("a folder") << get << (base + QLatin1String("data")) << QByteArray() << 404
                              << QString() << QString();
    QTest::newRow("a folder with a slash")
        << get << (base + QLatin1String("data/")) << QByteArray() << 404 << QString() << QString();
    QTest::newRow("another letter case") << get << (base + QLatin1String("Data/World.pak"))
                                         << QByteArray() << 404 << QString() << QString();
    QTest::newRow("another version") << get << QStringLiteral("/update/cliente/0.9.0/cliente.exe")
                                     << QByteArray() << 404 << QString() << QString();
    QTest::newRow("outside the files") << get << QStringLiteral("/update/api/manifest.json")
                                       << QByteArray() << 404 << QString() << QString();
    QTest::newRow("POST to a file") << post << (base + QLatin1String("cliente.exe"))
                                    << QByteArray("{}") << 405 << QString() << QString();

    // Bodies that Qt's JSON reader takes and PHP's refuses.
    QTest::newRow("body with a byte-order mark")
        << post << api << ("\xEF\xBB\xBF" + launcherRequest + "version\"}") << 400 << QString()
        << QString();
    QTest::newRow("lone high surrogate in a member")
        << post << api
        << QByteArray(
               R"({"apiVersion":2,"launcherVersion":"\ud800","platform":"windows-x64","responseType":"version"})")
        << 400 << QString() << QString();
    // The faulty name is of no use to the request, yet the whole body must be refused.
    QTest::newRow("lone low surrogate in a member name")
        << post << api
        << QByteArray(
               R"({"apiVersion":2,"\udc00":1,"platform":"windows-x64","responseType":"version"})")
        << 400 << QString() << QString();
    QTest::newRow("surrogate pair in a member")
        << post << api
        << QByteArray(
               R"({"apiVersion":2,"launcherVersion":"\ud83d\ude00","platform":"windows-x64","responseType":"version"})")
        << 200 << QStringLiteral("published/version.json") << QString();
    // The byte FF occurs nowhere in valid UTF-8.
    QTest::newRow("invalid UTF-8 in a member")
        << post << api
        << QByteArray("{\"apiVersion\":2,\"launcherVersion\":\"\xff\",\"platform\":\"windows-x64\","
                      "\"responseType\":\"version\"}")
        << 400 << QString() << QString();
    // ED A0 80 are the bytes that U+D800 would have by the three-byte pattern, but UTF-8 excludes
    // surrogates.
    QTest::newRow("surrogate written as UTF-8 bytes")
        << post << api
        << QByteArray("{\"apiVersion\":2,\"launcherVersion\":\"\xed\xa0\x80\",\"platform\":"
                      "\"windows-x64\",\"responseType\":\"version\"}")
        << 400 << QString() << QString();
    // A listed file that is not a regular file in the client folder is not published.
    const QString hostile = base + QLatin1String("data/hostile.pak");
    // Shows that the path is served while the file is in place, so the 404s of the next rows come
    // from what replaces it.
    QTest::newRow("listed file, as published")
        << get << hostile << QByteArray() << 200 << QStringLiteral("client/data/hostile.pak")
        << QString();
    QTest::newRow("listed file, missing")
        << get << hostile << QByteArray() << 404 << QString() << QStringLiteral("missing");
    QTest::newRow("listed file, a link to a file outside")
        << get << hostile << QByteArray() << 404 << QString() << QStringLiteral("link");
    QTest::newRow("listed file, a FIFO")
        << get << hostile << QByteArray() << 404 << QString() << QStringLiteral("fifo");
}

// The dev server's answer is first checked against the row and then becomes the reference for
// nginx. The row's own expectation catches the case where both servers are wrong in the same way.
void tst_WebParity::sameAnswers()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, servedFile);
    QFETCH(QString, hostile);

    if (!hostile.isEmpty())
        QVERIFY(makeHostile(hostile));
    // The checks below return from the function when they fail, so the file is put back by a guard
    // and not by a last line that might not be reached.
    const auto restore = qScopeGuard([&] {
        if (!hostile.isEmpty())
            restoreHostile();
    });
    const Answer reference = send(devPort, method, path, body, false);
    QVERIFY2(reference.error.isEmpty(), qPrintable(reference.error));
    QCOMPARE(reference.status, status);
    // The wording of an error is not in the table. Only its form is checked here; the comparison
    // below then demands the very same text from nginx.
    if (servedFile.isEmpty()) {
        QVERIFY2(reference.body.startsWith("{\"error\":\""), reference.body.constData());
        QCOMPARE(reference.contentType, QByteArray("application/json"));
    } else {
        QCOMPARE(reference.body, readFile(temp.filePath(servedFile)));
    }

    for (const bool http2 : {false, true}) {
        const Answer answer = send(webPort, method, path, body, http2);
        const QByteArray where = http2 ? "over HTTP/2" : "over HTTP/1.1";
        QVERIFY2(answer.error.isEmpty(), qPrintable(answer.error));
        // Without this check a silent fall back to HTTP/1.1 would pass, and the same protocol
        // would be tested twice.
        QCOMPARE(answer.protocol, http2 ? QStringLiteral("h2") : QStringLiteral("http/1.1"));
        QVERIFY2(answer.status == reference.status,
            where + ": status " + QByteArray::number(answer.status));
        QVERIFY2(answer.body == reference.body, where + ": " + answer.body.left(300));
        // For client files the content type is not compared, only status and body.
        if (path.startsWith(api) || servedFile.isEmpty())
            QCOMPARE(answer.contentType, QByteArray("application/json"));
        if (status == 405)
            QCOMPARE(answer.allow, reference.allow);
    }
    // Neither server is held up by what it was just asked: both still serve a listed file.
    for (const quint16 port : {devPort, webPort}) {
        const Answer next = send(
            port, "GET", QStringLiteral("/update/cliente/1.0.0/cliente.exe"), QByteArray(), false);
        QCOMPARE(next.status, 200);
    }
}

// What only a real site says: versioned files may be cached for long, API and error answers
// not at all.
void tst_WebParity::siteHeaders()
{
    const Answer file = send(
        webPort, "GET", QStringLiteral("/update/cliente/1.0.0/cliente.exe"), QByteArray(), true);
    QCOMPARE(file.status, 200);
    // 31536000 seconds are 365 days.
    QCOMPARE(file.cacheControl, QByteArray("public, max-age=31536000, immutable"));
    const Answer version = send(webPort, "POST", api, launcherRequest + "version\"}", true);
    QCOMPARE(version.status, 200);
    QCOMPARE(version.cacheControl, QByteArray("no-store"));
    // The path lies in the same folder as the file cached for a year, so this shows that the long
    // lifetime goes by the outcome and not by the folder.
    const Answer missing
        = send(webPort, "GET", QStringLiteral("/update/cliente/1.0.0/nothing"), QByteArray(), true);
    QCOMPARE(missing.status, 404);
    QCOMPARE(missing.cacheControl, QByteArray("no-store"));
    const Answer refused = send(webPort, "POST", api, QByteArray("[]"), true);
    QCOMPARE(refused.status, 400);
    QCOMPARE(refused.cacheControl, QByteArray("no-store"));
}

// Version requests in flight while "current" is switched back and forth: each is answered,
// with the whole version answer of one release or of the other.
void tst_WebParity::releaseSwitchUnderRequests()
{
    // Both releases come from the same client files but have their own publish folder, so the
    // version answers of each can be read and told apart.
    const QString second = temp.filePath(QStringLiteral("published-second"));
    QString output;
    QVERIFY2(web->publishRelease(
                 client, QStringLiteral("1.0.1"), baseUrl(QStringLiteral("1.0.1")), second, output),
        qPrintable(output));
    const QByteArray first = readFile(published + QLatin1String("/version.json"));
    const QByteArray next = readFile(second + QLatin1String("/version.json"));
    // If the two answers were equal, the counts below would say nothing about the switch.
    QVERIFY(!first.isEmpty() && !next.isEmpty() && first != next);

    int answeredFirst = 0;
    int answeredNext = 0;
    for (int round = 0; round < 12; ++round) {
        QList<QNetworkReply *> replies;
        // Even numbers may use HTTP/2 and odd ones stay on HTTP/1.1, so each of the 12 rounds has
        // 8 requests of either kind under way, 192 in all.
        for (int i = 0; i < 16; ++i)
            replies << post(webPort, api, launcherRequest + "version\"}", i % 2 == 0);
        // Called before any reply is waited for. Even rounds switch to 1.0.0 and odd ones to
        // 1.0.1.
        QVERIFY2(web->switchRelease(
                     {round % 2 == 0 ? QStringLiteral("1.0.0") : QStringLiteral("1.0.1")}, output),
            qPrintable(output));
        for (QNetworkReply *reply : std::as_const(replies)) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            // Waiting for one reply lets the others finish too, so many are done before their
            // turn, when a new spy would no longer see the signal.
            QVERIFY(reply->isFinished() || finished.wait(30000));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            const QByteArray body = reply->readAll();
            // A body that was cut short or mixed from both releases equals neither file and fails
            // here.
            QVERIFY2(body == first || body == next, body.left(200).constData());
            ++(body == first ? answeredFirst : answeredNext);
            reply->deleteLater();
        }
    }
    // Both counts must rise, otherwise the switches had no effect that a client could see.
    QVERIFY(answeredFirst > 0);
    QVERIFY(answeredNext > 0);
    // Back where the comparison began.
    QVERIFY2(web->switchRelease({QStringLiteral("1.0.0")}, output), qPrintable(output));
}

void tst_WebParity::releaseSwitchRefusals_data()
{
    // switch-release.sh arguments after the version; "@published" and "@client" stand for the
    // folders of release 1.0.0, "@bare" for a publish folder without its manifest.
    QTest::addColumn<QString>("version");
    // With no arguments the script is asked for a release already on the server; with two, the
    // publish folder and the client folder, for a new one. "@nothing" stands for a path that does
    // not exist.
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("a path for a version") << QStringLiteral("../1.0.0") << QStringList();
    QTest::newRow("a version not on the server") << QStringLiteral("9.9.9") << QStringList();
    QTest::newRow("a version already on the server") << QStringLiteral(
        "1.0.0") << QStringList {QStringLiteral("@published"), QStringLiteral("@client")};
    // The folder is complete, but its answers are those of 1.0.0, which does not fit the version
    // asked for.
    QTest::newRow("answers of another version") << QStringLiteral(
        "2.0.0") << QStringList {QStringLiteral("@published"), QStringLiteral("@client")};
    QTest::newRow("no manifest") << QStringLiteral(
        "2.0.1") << QStringList {QStringLiteral("@bare"), QStringLiteral("@client")};
    QTest::newRow("no client folder") << QStringLiteral(
        "2.0.2") << QStringList {QStringLiteral("@published"), QStringLiteral("@nothing")};
}

// A refused switch changes nothing: "current" still names 1.0.0, which still answers, and no
// folder of the refused version is left behind.
void tst_WebParity::releaseSwitchRefusals()
{
    QFETCH(QString, version);
    QFETCH(QStringList, arguments);

    // Holds version.json and no manifest.json. It is written anew for each row, though only
    // "@bare" uses it.
    const QString bare = temp.filePath(QStringLiteral("bare"));
    QVERIFY(writeFile(bare + QLatin1String("/version.json"),
        readFile(published + QLatin1String("/version.json"))));
    arguments.replaceInStrings(QStringLiteral("@published"), published);
    arguments.replaceInStrings(QStringLiteral("@client"), client);
    arguments.replaceInStrings(QStringLiteral("@bare"), bare);
    arguments.replaceInStrings(QStringLiteral("@nothing"), temp.filePath(QStringLiteral("none")));
    const QDir root(web->rootPath());
    // What the root, its releases and its file folders hold, hidden staging folders too.
    const auto layout = [&root] {
        QStringList entries;
        // Each folder is listed one level deep. entryList() sorts by name, so two listings of an
        // unchanged tree are equal as they stand.
        for (const char *folder : {".", "releases", "www/update/cliente"}) {
            const QDir dir(root.filePath(QLatin1String(folder)));
            for (const QString &name :
                dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                entries << QLatin1String(folder) + QLatin1Char('/') + name;
        }
        return entries;
    };
    const QStringList before = layout();

    QString output;
    QVERIFY2(!web->switchRelease(QStringList {version} + arguments, output), qPrintable(output));
    // The prefix shows that the script itself refused, and not that it could not be run or broke
    // off in some command.
    QVERIFY2(output.startsWith(QLatin1String("switch-release: ")), qPrintable(output));
    // symLinkTarget() gives an absolute path, hence the comparison with one built from the root.
    QCOMPARE(QFile::symLinkTarget(root.filePath(QStringLiteral("current"))),
        root.filePath(QStringLiteral("releases/1.0.0")));
    QCOMPARE(layout(), before);
    // The folders of 1.0.0 belong there, so that row relies on the layout alone. For "../1.0.0"
    // the first path resolves to a folder 1.0.0 directly below the root, which must not exist
    // either.
    if (version != QLatin1String("1.0.0")) {
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("releases/") + version)));
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("www/update/cliente/") + version)));
    }
    const Answer answer = send(webPort, "POST", api, launcherRequest + "version\"}", false);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, readFile(published + QLatin1String("/version.json")));
}

// A core application is enough: it gives the event loop that the network access and the signal
// spies need, without a display.
QTEST_GUILESS_MAIN(tst_WebParity)
#include "tst_webparity.moc"
