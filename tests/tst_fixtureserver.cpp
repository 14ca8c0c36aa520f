/*
 * Exercises the fixture HTTPS server and the envelope signing helpers with a real Qt network
 * client, so that other tests can rely on them. Networking cases build their own server, register
 * responses on it, fetch them over loopback and then compare both ends: what the client received
 * and what the server recorded. Most go through send(), which turns an asynchronous request into a
 * plain result; the endless body needs its own request because send() waits for completion. The
 * last case needs no server and checks signatures against the public key in the resources.
 */
#include "envelopesigner.h"
#include "fixtureserver.h"
#include "signature.h"
#include "trustedroots.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_FixtureServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void servesBodyOverTlsAndRecords();
    void apiRoutesByResponseType();
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once for each
    // row created there.
    void faults_data();
    void faults();
    void streamsFileBody();
    void endlessBodyEndsWhenClientAborts();
    void redirects_data();
    void redirects();
    void refusedCertificate_data();
    void refusedCertificate();
    void envelopeVerifiesWithEmbeddedKey();

private:
    // What is left of a reply once it has been deleted. A status of 0 means that no HTTP status
    // arrived, as after a failed handshake.
    struct Result
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QByteArray body;
    };
    // Sends a GET when `postBody` is null, otherwise a POST of JSON, and blocks until the reply
    // finishes or 20 seconds pass. An empty but non-null array still makes a POST.
    Result send(const QString &url, const QByteArray &postBody = {});

    QNetworkAccessManager manager;
};

tst_FixtureServer::Result tst_FixtureServer::send(const QString &url, const QByteArray &postBody)
{
    // With parentheses instead of the outer braces this would declare a function.
    QNetworkRequest request {QUrl(url)};
    request.setSslConfiguration(updaterSslConfiguration());
    // Follows redirects from https to https but refuses a step down to http, which redirects()
    // depends on.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("FixtureTest/1"));
    std::unique_ptr<QNetworkReply> reply;
    if (postBody.isNull()) {
        reply.reset(manager.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        reply.reset(manager.post(request, postBody));
    }
    // The spy's wait runs the event loop that drives the transfer. A reply that has already
    // finished would never emit the signal again, hence the check before waiting.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(20000);
    Result result;
    // An unfinished reply may still report NoError, so running out of time has to be turned into
    // an error here.
    result.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    return result;
}

void tst_FixtureServer::initTestCase()
{
    // A skip raised in initTestCase() makes Qt Test skip the remaining cases too.
    SKIP_WITHOUT_FIXTURE_TLS();
}

void tst_FixtureServer::servesBodyOverTlsAndRecords()
{
    FixtureServer server;
    QVERIFY2(server.listen(), qPrintable(server.errorString()));
    // The file is registered with a real blank in its path, requested below as %20 and expected
    // back decoded in the recorded request.
    const auto entry
        = server.addFile(QStringLiteral("1.0"), QStringLiteral("data/a b.txt"), "hello");
    QSignalSpy received(&server, &FixtureServer::requestReceived);

    const Result result
        = send(server.clientBaseUrl(QStringLiteral("1.0")) + QStringLiteral("data/a%20b.txt"));

    QCOMPARE(result.error, QNetworkReply::NoError);
    QCOMPARE(result.status, 200);
    QCOMPARE(result.body, QByteArray("hello"));
    QCOMPARE(entry.size, 5);
    QCOMPARE(entry.sha256, sha256Hex("hello"));
    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].path, QStringLiteral("/update/cliente/1.0/data/a b.txt"));
    QCOMPARE(requests[0].header("user-agent"), QByteArray("FixtureTest/1"));
    QVERIFY(requests[0].secure);
    // Retries while running the event loop, so the signal may arrive after the reply has finished.
    // Its second argument is the path.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received[0][1].toString(), requests[0].path);
}

void tst_FixtureServer::apiRoutesByResponseType()
{
    FixtureServer server;
    QVERIFY(server.listen());
    // The response without a type is the fallback: the "manifest" request below has none of its
    // own and gets this 500.
    server.setApiResponse(QString(), FixtureResponse {500, "any"});
    server.setApiResponse(QStringLiteral("version"), FixtureResponse {200, "version"});
    // A queued response goes out once, ahead of the fixed one: the first "version" request gets
    // 404, the second gets the lasting answer.
    server.queueApiResponse(QStringLiteral("version"), FixtureResponse {404, "first"});
    const QString api = server.baseUrl() + FixtureServer::apiPath();

    const Result first = send(api, R"({"responseType":"version"})");
    const Result second = send(api, R"({"responseType":"version"})");
    const Result other = send(api, R"({"responseType":"manifest"})");

    QCOMPARE(first.status, 404);
    QCOMPARE(first.body, QByteArray("first"));
    QCOMPARE(second.body, QByteArray("version"));
    QCOMPARE(other.status, 500);
    const QList<RecordedRequest> requests = server.apiRequests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[2].responseType(), QStringLiteral("manifest"));
    QCOMPARE(requests[2].body, QByteArray(R"({"responseType":"manifest"})"));
    QCOMPARE(requests[2].header("Content-Type"), QByteArray("application/json"));
}

void tst_FixtureServer::faults_data()
{
    QTest::addColumn<FixtureResponse>("response");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("body");

    const QByteArray text = "0123456789";
    FixtureResponse cut {200, text};
    cut.cutAfter = 4;
    // The connection closes after 4 of 10 bytes. The empty body is only a filler, as faults()
    // compares bodies for successful rows alone.
    QTest::newRow("cut after 4 bytes")
        << cut << QNetworkReply::RemoteHostClosedError << QByteArray();
    FixtureResponse corrupt {200, text};
    corrupt.corruptOffset = 2;
    // Offset 2 holds '2' (0x32), which arrives with all its bits inverted as 0xCD. The literal is
    // split because the hex escape would otherwise swallow the digits after it.
    QTest::newRow("byte 2 corrupted") << corrupt << QNetworkReply::NoError
                                      << QByteArray("01\xCD"
                                                    "3456789");
    FixtureResponse generated {200, "ab"};
    // The total includes the given body: 2 bytes of "ab" and 299998 of fill make 300000.
    generated.totalSize = 300000;
    generated.fill = 'z';
    generated.chunkSize = 4096;
    QTest::newRow("generated body")
        << generated << QNetworkReply::NoError << QByteArray("ab" + QByteArray(299998, 'z'));
    FixtureResponse slow {200, text};
    slow.chunkSize = 3;
    slow.chunkDelayMs = 20;
    slow.delayMs = 50;
    QTest::newRow("slow chunks") << slow << QNetworkReply::NoError << text;
    // 3000 bytes at 20000 per second take about 0.15 s, far below the limit in send(). The row
    // checks that pacing keeps the content whole, not how long it takes.
    FixtureResponse limited {200, QByteArray(3000, 'r')};
    limited.bytesPerSecond = 20000;
    QTest::newRow("rate limited") << limited << QNetworkReply::NoError << limited.body;
}

void tst_FixtureServer::faults()
{
    QFETCH(FixtureResponse, response);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, body);
    FixtureServer server;
    QVERIFY(server.listen());
    server.setResponse("GET", QStringLiteral("/x"), response);

    const Result result = send(server.baseUrl() + QStringLiteral("/x"));

    QCOMPARE(result.error, error);
    if (error == QNetworkReply::NoError)
        QCOMPARE(result.body, body);
}

void tst_FixtureServer::streamsFileBody()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("cliente.exe")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 196625 bytes, 17 more than three blocks of 64 KiB, so a reader using such blocks ends on a
    // partial one.
    const QByteArray content(3 * 65536 + 17, 'f');
    file.write(content);
    // Closing flushes the buffered bytes; the folder must be complete on disk before the server
    // lists and hashes it.
    file.close();
    FixtureServer server;
    QVERIFY(server.listen());
    const QList<UpdaterService::ManifestFile> entries
        = server.serveClientFiles(QStringLiteral("2.0"), dir.path());

    const Result result
        = send(server.clientBaseUrl(QStringLiteral("2.0")) + QStringLiteral("cliente.exe"));

    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].path, QStringLiteral("cliente.exe"));
    QCOMPARE(entries[0].sha256, sha256Hex(content));
    QCOMPARE(result.error, QNetworkReply::NoError);
    QCOMPARE(result.body, content);
}

void tst_FixtureServer::endlessBodyEndsWhenClientAborts()
{
    FixtureServer server;
    QVERIFY(server.listen());
    FixtureResponse endless;
    endless.endless = true;
    server.setResponse("GET", QStringLiteral("/endless"), endless);
    server.setResponse("GET", QStringLiteral("/after"), FixtureResponse {200, "after"});
    QNetworkRequest request {QUrl(server.baseUrl() + QStringLiteral("/endless"))};
    request.setSslConfiguration(updaterSslConfiguration());
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy progress(reply.get(), &QNetworkReply::downloadProgress);

    // The emptiness test comes first because last() must not be called on an empty list. Passing 4
    // MiB shows that the body keeps flowing well beyond a small response.
    QTRY_VERIFY_WITH_TIMEOUT(
        !progress.isEmpty() && progress.last().at(0).toLongLong() > 4 * 1024 * 1024, 20000);
    QCOMPARE(progress.last().at(1).toLongLong(), -1); // no Content-Length
    reply->abort();

    // A normal answer from the same server shows that the aborted transfer has not blocked it.
    QCOMPARE(send(server.baseUrl() + QStringLiteral("/after")).body, QByteArray("after"));
}

void tst_FixtureServer::redirects_data()
{
    QTest::addColumn<bool>("toPlainHttp");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("requestCount");
    // The count tells a refused redirect from a failed one: with 1, the client stopped after
    // /source and never asked for /target.
    QTest::newRow("https to http") << true << QNetworkReply::InsecureRedirectError << 1;
    QTest::newRow("https to https") << false << QNetworkReply::NoError << 2;
}

void tst_FixtureServer::redirects()
{
    QFETCH(bool, toPlainHttp);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, requestCount);
    FixtureServer server;
    QVERIFY(server.listen());
    // Both listeners run in both rows, so the plain target is reachable and only the client's
    // redirect policy can stop the request.
    QVERIFY(server.listenPlain());
    const QString base = toPlainHttp ? server.plainBaseUrl() : server.baseUrl();
    server.setResponse("GET", QStringLiteral("/source"),
        FixtureResponse::redirect(base + QStringLiteral("/target")));
    server.setResponse("GET", QStringLiteral("/target"), FixtureResponse {200, "target"});

    const Result result = send(server.baseUrl() + QStringLiteral("/source"));

    QCOMPARE(result.error, error);
    QCOMPARE(server.requests().size(), requestCount);
    if (error == QNetworkReply::NoError)
        QCOMPARE(result.body, QByteArray("target"));
}

void tst_FixtureServer::refusedCertificate_data()
{
    QTest::addColumn<FixtureServer::Certificate>("certificate");
    QTest::newRow("untrusted root") << FixtureServer::Certificate::Untrusted;
    QTest::newRow("other host name") << FixtureServer::Certificate::WrongHost;
}

void tst_FixtureServer::refusedCertificate()
{
    QFETCH(FixtureServer::Certificate, certificate);
    // The certificate is chosen at construction, before the server listens.
    FixtureServer server(certificate);
    QVERIFY(server.listen());
    server.setResponse("GET", QStringLiteral("/x"), FixtureResponse {200, "x"});

    const Result result = send(server.baseUrl() + QStringLiteral("/x"));

    QCOMPARE(result.error, QNetworkReply::SslHandshakeFailedError);
    // The client rejects the certificate during the handshake, before it sends any HTTP, so
    // nothing may be recorded.
    QVERIFY(server.requests().isEmpty());
}

// Checks that makeEnvelope() signs with the private half of the embedded public key, and that the
// payload survives its Base64 form byte for byte.
void tst_FixtureServer::envelopeVerifiesWithEmbeddedKey()
{
    QFile keyFile(QStringLiteral(":/assets/security/launcher-public.pem"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    const QByteArray payload = versionAnswer(QStringLiteral("1.2.3"));

    const QJsonObject envelope = QJsonDocument::fromJson(makeEnvelope(payload)).object();
    const QByteArray signature
        = QByteArray::fromBase64(envelope.value(QLatin1String("signature")).toString().toLatin1());

    QCOMPARE(QByteArray::fromBase64(
                 envelope.value(QLatin1String("signedPayload")).toString().toLatin1()),
        payload);
    // An RSA signature is as long as its modulus: 384 bytes mean a 3072-bit key.
    QCOMPARE(signature.size(), 384);
    QVERIFY(verifyRsaSha256Signature(payload, signature, key, nullptr));
    QString error;
    // One added blank is enough to change the SHA-256 digest, so the same signature must fail. The
    // message is compared in full, so rewording it breaks this case.
    QVERIFY(!verifyRsaSha256Signature(payload + ' ', signature, key, &error));
    QCOMPARE(error, QStringLiteral("A assinatura do manifesto é inválida."));
}

// Creates a QCoreApplication, which gives the network classes their event loop without needing a
// display.
QTEST_GUILESS_MAIN(tst_FixtureServer)
#include "tst_fixtureserver.moc"
