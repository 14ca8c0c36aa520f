// The updater API exchange of UpdaterService against the HTTPS fixture server: requests,
// judgement of replies, version answer, fast path, and the signal sequences of a check.

#include "buildconfig.h"
#include "envelopesigner.h"
#include "fixtureserver.h"
#include "signalrecorder.h"
#include "testconfig.h"
#include "testfiles.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_UNIX)
#include "filesizelimit.h"
#endif

#include <memory>

using Access = UpdaterServiceTestAccess;

// Both types are used as data columns, which Qt Test keeps in its meta-type system.
Q_DECLARE_METATYPE(FixtureResponse)
Q_DECLARE_METATYPE(FixtureServer::Certificate)

namespace {
// 25 * 1024 * 1024 bytes. bodySizeBound_data() tests this size and one byte more.
constexpr qint64 bodyLimit = 26214400;
// An upper limit only: waitForEnd() returns soon after the check ends, so a generous value costs
// time just when something hangs.
constexpr int checkTimeoutMs = 30000;

// The messages are compared as whole strings, so a new wording in the service has to be repeated
// here.
const QString sizeInvalid = QStringLiteral("O manifesto recebido possui tamanho inválido.");
const QString versionAnswerInvalid = QStringLiteral("A resposta rápida de versão é inválida.");
// Only the beginning is fixed. The rest is the network library's own text, so the tests look for
// this prefix and for something after it.
const QString queryFailedPrefix = QStringLiteral("Não foi possível consultar a atualização: ");
const QString apiNotFound = QStringLiteral("A API de atualização respondeu com HTTP 404.");

// The "responseType" of the requests of a check that asks for the manifest after the version.
const QStringList versionThenManifest {QStringLiteral("version"), QStringLiteral("manifest")};

// This and the helpers below build lines in the form in which SignalRecorder writes the signals,
// so that a whole check is compared as one list. progress(100) gives "progress: 100".
QString progress(int percent)
{
    return QStringLiteral("progress: %1").arg(percent);
}
// Status and detail are joined by " | ". This is the first status of startCheck(false).
QString versionStatus()
{
    return QStringLiteral("status: VERIFICANDO VERSÃO... | Consultando a versão mais recente do "
                          "cliente.");
}
// The first status of startCheck(true), which skips the version question.
QString connectingStatus()
{
    return QStringLiteral("status: CONECTANDO... | Buscando a lista de arquivos do jogo. "
                          "Aguarde...");
}
// Sent between a version answer that calls for an update and the manifest request.
QString preparingStatus()
{
    return QStringLiteral("status: PREPARANDO ATUALIZAÇÃO... | Baixando o manifesto completo da "
                          "nova versão.");
}
// Sent when a valid manifest has arrived and the local files are about to be compared with it.
QString verifyingStatus()
{
    return QStringLiteral("status: CONFERINDO SEU JOGO... | Verificando os arquivos no "
                          "computador. Arquivos grandes podem levar mais tempo.");
}
// `files` is the number of updated files, so 0 stands for a client that was already current.
QString completed(const QString &version, int files)
{
    return QStringLiteral("completed: %1 %2").arg(version).arg(files);
}
// With queryFailedPrefix as the message, the result serves as the expected beginning of a line.
QString failed(const QString &message)
{
    return QStringLiteral("failed: ") + message;
}

// Every signal of a check whose version answer calls for the manifest, which is not found.
QStringList manifestNotFoundLines()
{
    // There is no progress(100): a check that fails does not report a full bar.
    return {progress(0), versionStatus(), preparingStatus(), failed(apiNotFound)};
}

// The body the service has to send, byte for byte, so the order of the members and the absence of
// blanks count too. The platform is "windows-x64" whatever system runs the test.
QByteArray requestBody(const char *responseType)
{
    return QByteArray(R"({"apiVersion":2,"launcherVersion":")" ZARVENOR_VERSION
                      R"(","platform":"windows-x64",)"
                      R"("responseType":")")
        + responseType + "\"}";
}

// "cliente.exe", "data", "modules" and "mods" in `directory`, except those in `missing`.
bool makeInstallation(const QString &directory, const QStringList &missing = {})
{
    // Leaves out the names in `missing` but deletes nothing, so it gives an incomplete
    // installation only in a folder that did not hold them before. An existing cliente.exe is
    // written over with "MZ".
    QDir dir(directory);
    if (!missing.contains(QLatin1String("cliente.exe"))
        && !writeFile(dir.filePath(QStringLiteral("cliente.exe")), "MZ"))
        return false;
    for (const char *folder : {"data", "modules", "mods"}) {
        if (!missing.contains(QLatin1String(folder)) && !dir.mkpath(QLatin1String(folder)))
            return false;
    }
    return true;
}

// A plain, unsigned reply; the pace, delay and cut-off settings keep their defaults. Use
// FixtureResponse::signedEnvelope() where the signature has to hold.
FixtureResponse response(int status, const QByteArray &body)
{
    FixtureResponse answer;
    answer.status = status;
    answer.body = body;
    return answer;
}
} // namespace

// Each test sets up the server's replies, starts a check and compares the complete list of
// recorded signals, so an extra, missing or misplaced signal fails it. The service runs in this
// thread and needs the event loop, hence the waiting after each start.
class tst_UpdaterApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around every test function and every data row, so no
    // state record, reply or request passes from one row to the next.
    void init();
    void cleanup();

    void metaObject();
    void requests();
    void replyFailures_data();
    void replyFailures();
    void networkFailures_data();
    void networkFailures();
    void replyWithoutStatus();
    void bodySizeBound_data();
    void bodySizeBound();
    void validVersionAnswers_data();
    void validVersionAnswers();
    void fastPath_data();
    void fastPath();
    void stateFileCannotBeWritten_data();
    void stateFileCannotBeWritten();
    void manifestAnswersVersionRequest();
    void manifestRefused();
    void apiOnlyCheck();
    void apiOnlyCheckFailure();
    void startWhileRunning();
    void missingClientDirectory();
    void untrustedServer_data();
    void untrustedServer();

private:
    // Starts the fixture (with `certificate`) and a service for a fresh client directory.
    bool startFixture(FixtureServer::Certificate certificate = FixtureServer::Certificate::Trusted);
    // True only if the check ended exactly once since the log was made or last cleared; false on a
    // timeout or on a second end.
    bool waitForEnd(int timeoutMs = checkTimeoutMs);
    QString statePath() const { return clientDir->filePath(QLatin1String(stateFileName)); }

    // Members are destroyed in reverse order, which gives the same order as cleanup(): the
    // recorder, the service it listens to, the server and the folder.
    std::unique_ptr<QTemporaryDir> clientDir;
    std::unique_ptr<FixtureServer> server;
    std::unique_ptr<UpdaterService> service;
    std::unique_ptr<SignalRecorder> log;
};

void tst_UpdaterApi::initTestCase()
{
    // A skip in initTestCase() makes Qt Test skip the whole class, so the other functions need no
    // test of their own.
    SKIP_WITHOUT_FIXTURE_TLS();
    // Set before any service exists, as requests() expects this version in the request body and in
    // the User-Agent header.
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
}

void tst_UpdaterApi::init()
{
    QVERIFY(startFixture());
}

// The recorder goes before the service it watches, and the service before the server it talks to
// and the folder it works in.
void tst_UpdaterApi::cleanup()
{
    log.reset();
    service.reset();
    server.reset();
    clientDir.reset();
}

// Can be called again within a test, as untrustedServer() does after init(): the old recorder and
// service go first, then the server and the folder are replaced. False means the fixture is not
// usable.
bool tst_UpdaterApi::startFixture(FixtureServer::Certificate certificate)
{
    log.reset();
    service.reset();
    server = std::make_unique<FixtureServer>(certificate);
    if (!server->listen()) {
        qWarning("fixture: %s", qPrintable(server->errorString()));
        return false;
    }
    // The port is known only after listen(), and the service made below has to find the right
    // host, so this stands between the two.
    setTestSiteHost(server->hostAndPort());
    clientDir = std::make_unique<QTemporaryDir>();
    if (!clientDir->isValid())
        return false;
    service = std::make_unique<UpdaterService>();
    // Points the service at the fresh folder instead of the one it would work in by default.
    Access::setClientDirectory(*service, clientDir->path());
    // Connected last, when the service is ready, so the log begins with the first signal of the
    // check.
    log = std::make_unique<SignalRecorder>(*service);
    return true;
}

bool tst_UpdaterApi::waitForEnd(int timeoutMs)
{
    // Either end counts, a completion or a failure; the lines tell which one it was.
    if (!QTest::qWaitFor([this] { return log->ends > 0; }, timeoutMs))
        return false;
    // A second end would arrive through the event loop.
    QTest::qWait(20);
    // Compares with 1 and not with "at least 1", so a check that reports both a failure and a
    // completion is caught in every test that waits here.
    return log->ends == 1;
}

// The owners' contract is the four signals; nothing else is reachable through the meta-object.
void tst_UpdaterApi::metaObject()
{
    const QMetaObject &meta = UpdaterService::staticMetaObject;
    QCOMPARE(meta.className(), "UpdaterService");
    QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
    const QList<QByteArray> signalSignatures {
        "statusChanged(QString,QString)",
        "progressChanged(int)",
        "updateCompleted(QString,int)",
        "failed(QString)",
    };
    const QList<QList<QByteArray>> parameterNames {
        {"status", "detail"}, {"percent"}, {"clientVersion", "updatedFiles"}, {"message"}};
    // The offset leaves out what QObject brings along. Four methods in all means that the class
    // adds no slot and no invokable method beside its signals.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), int(signalSignatures.size()));
    for (int i = 0; i < signalSignatures.size(); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        // The order of declaration is checked too, because each signal is looked up by its index.
        QCOMPARE(method.methodSignature(), signalSignatures.at(i));
        QCOMPARE(method.methodType(), QMetaMethod::Signal);
        QCOMPARE(method.parameterNames(), parameterNames.at(i));
    }
    // A count equal to its offset means that the class adds none of its own; the same holds for
    // the enumerators and the class infos below.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
    QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
    QCOMPARE(meta.constructorCount(), 0);
}

void tst_UpdaterApi::requests()
{
    // The client folder is empty and has no state record, so the announced 1.4.0 calls for the
    // manifest.
    server->publishRelease(QStringLiteral("1.4.0"), {});
    // Set after publishRelease(), so that this 404 is the manifest reply that stands and the check
    // ends after its second request.
    server->setApiResponse(QStringLiteral("manifest"), response(404, {}));

    service->startCheck(false);
    QVERIFY(waitForEnd());
    QCOMPARE(log->lines, manifestNotFoundLines());

    const QList<RecordedRequest> requests = server->requests();
    // Checked first, because the loop below reads both requests by index.
    QCOMPARE(requests.size(), 2);
    // In the order of sending: the version question comes before the manifest request.
    const QByteArray expectedBodies[] = {requestBody("version"), requestBody("manifest")};
    for (int i = 0; i < 2; ++i) {
        const RecordedRequest &request = requests.at(i);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, FixtureServer::apiPath());
        QVERIFY(request.secure);
        QCOMPARE(request.body, expectedBodies[i]);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("User-Agent"), QByteArray("ZarvenorLauncher/" ZARVENOR_VERSION));
        QCOMPARE(request.header("Content-Length"), QByteArray::number(expectedBodies[i].size()));
    }

    // A full-manifest start asks for the manifest at once.
    log->clear();
    // The request list and the log start again from nothing, so the comparisons below see the
    // second check alone.
    server->clearRequests();
    service->startCheck(true);
    QVERIFY(waitForEnd());
    QCOMPARE(log->lines, QStringList({progress(0), connectingStatus(), failed(apiNotFound)}));
    QCOMPARE(responseTypes(server->requests()), QStringList {QStringLiteral("manifest")});
    QCOMPARE(server->requests().constFirst().body, requestBody("manifest"));
}

// Replies to the "version" request that end the check before any second request.
void tst_UpdaterApi::replyFailures_data()
{
    // Each row gives a reply to the version request and the exact message the check has to fail
    // with.
    QTest::addColumn<FixtureResponse>("reply");
    QTest::addColumn<QString>("message");

    const QString http = QStringLiteral("A API de atualização respondeu com HTTP %1.");
    // The longer form is used when the server's JSON carries a usable error text; otherwise the
    // message ends after the status code.
    const QString httpWithText = QStringLiteral("A API de atualização respondeu com HTTP %1: %2");

    // The doubled backslashes leave \t and \n as JSON escapes, so the decoded text has a tab, a
    // line break and blanks around it. The message has to show it trimmed.
    QTest::newRow("404 with an error text in blanks")
        << response(404, "{\"error\":\" \\t Serviço em manutenção.\\n \"}")
        << httpWithText.arg(QStringLiteral("404"), QStringLiteral("Serviço em manutenção."));
    // The server's text may contain %1 itself and has to come through unchanged. The expected
    // string uses arg() with two values, which replaces both in one pass; two chained calls would
    // fill the server's own placeholders.
    QTest::newRow("404 with an error text holding placeholders")
        << response(404, R"({"error":"falha %1 %2"})")
        << httpWithText.arg(QStringLiteral("404"), QStringLiteral("falha %1 %2"));
    QTest::newRow("404 with an empty body") << response(404, {}) << http.arg(404);
    QTest::newRow("404 with an error number") << response(404, R"({"error":17})") << http.arg(404);
    // After trimming nothing is left, so this counts as no error text and there is no dangling
    // colon.
    QTest::newRow("404 with an error of blanks")
        << response(404, R"({"error":"   "})") << http.arg(404);
    QTest::newRow("403 with a JSON array") << response(403, R"(["error"])") << http.arg(403);
    QTest::newRow("500 with a body that is not JSON")
        << response(500, "<html><body>Internal Server Error</body></html>") << http.arg(500);
    FixtureResponse unavailable
        = FixtureResponse::signedEnvelope(versionAnswer(QStringLiteral("1.4.0")));
    // The body is a properly signed answer, but the status decides first: with 503 its content is
    // not used.
    unavailable.status = 503;
    QTest::newRow("503 with a signed version answer") << unavailable << http.arg(503);

    // An empty body is refused for its size, before any attempt to parse it.
    QTest::newRow("200 with an empty body") << response(200, {}) << sizeInvalid;
    QTest::newRow("200 with a body that is not JSON")
        << response(200, "ok") << QStringLiteral("A API retornou um envelope JSON inválido.");
    QTest::newRow("200 with an envelope of another key id") << FixtureResponse::signedEnvelope(
        versionAnswer(QStringLiteral("1.4.0")), [] {
            // The options are filled in a lambda that is called on the spot, so that the row stays
            // one expression.
            EnvelopeOptions options;
            options.replace.insert(QStringLiteral("publicKeyId"), QStringLiteral("x"));
            return options;
        }()) << QStringLiteral("Versão ou chave do manifesto não reconhecida.");
    QTest::newRow("200 with a tampered version answer") << FixtureResponse::signedEnvelope(
        versionAnswer(QStringLiteral("1.4.0")), [] {
            EnvelopeOptions options;
            // The signature is made over the answer for 1.3.0 while the envelope carries the one
            // for 1.4.0. Both are well formed; only their mismatch has to be noticed.
            options.signedBytes = versionAnswer(QStringLiteral("1.3.0"));
            return options;
        }()) << QStringLiteral("A assinatura do manifesto é inválida.");

    // Signs whatever payload it gets, so these rows pass the signature check and fail on the
    // content rule they are meant for.
    const auto answer = [](const QJsonObject &payload) {
        return FixtureResponse::signedEnvelope(
            QJsonDocument(payload).toJson(QJsonDocument::Compact));
    };
    const QJsonObject valid
        = QJsonDocument::fromJson(versionAnswer(QStringLiteral("1.4.0"))).object();
    // Starts from the valid answer and replaces one member, so that the failure can have no other
    // cause.
    const auto changed = [&](const char *name, const QJsonValue &value) {
        QJsonObject payload = valid;
        payload.insert(QLatin1String(name), value);
        return answer(payload);
    };
    QTest::newRow("version answer with apiVersion 3")
        << changed("apiVersion", 3) << versionAnswerInvalid;
    // The string "2" is not taken for the number 2.
    QTest::newRow("version answer with apiVersion a string")
        << changed("apiVersion", QStringLiteral("2")) << versionAnswerInvalid;
    QTest::newRow("clientVersion beginning with a letter")
        << changed("clientVersion", QStringLiteral("v1.4.0")) << versionAnswerInvalid;
    QTest::newRow("clientVersion of one component")
        << changed("clientVersion", QStringLiteral("1")) << versionAnswerInvalid;
    QTest::newRow("clientVersion of five components")
        << changed("clientVersion", QStringLiteral("1.2.3.4.5")) << versionAnswerInvalid;
    // A pattern that ends in $ would accept this, because $ also matches before a final line
    // break. The whole string has to be the version.
    QTest::newRow("clientVersion with a final line break")
        << changed("clientVersion", QStringLiteral("1.4.0\n")) << versionAnswerInvalid;
    QTest::newRow("clientVersion missing")
        << changed("clientVersion", QJsonValue()) << versionAnswerInvalid;
    // The letter case counts: "Version" is not "version".
    QTest::newRow("responseType Version")
        << changed("responseType", QStringLiteral("Version")) << versionAnswerInvalid;
    QTest::newRow("responseType manifest without files")
        << changed("responseType", QStringLiteral("manifest")) << versionAnswerInvalid;
    {
        // Without a responseType the "files" member decides. An empty array marks a version
        // answer, see validVersionAnswers_data(); no files, one file and an object are refused
        // here.
        QJsonObject payload = valid;
        payload.remove(QStringLiteral("responseType"));
        QTest::newRow("no responseType and no files") << answer(payload) << versionAnswerInvalid;
        payload.insert(QStringLiteral("files"),
            QJsonArray {QJsonObject {
                {QStringLiteral("path"), QStringLiteral("a")},
            }});
        QTest::newRow("no responseType and one file, no manifest either")
            << answer(payload) << versionAnswerInvalid;
        payload.insert(QStringLiteral("files"), QJsonObject {});
        QTest::newRow("no responseType and files an object")
            << answer(payload) << versionAnswerInvalid;
    }
    // The signature holds and the JSON is valid, but the signed content has to be an object.
    QTest::newRow("signed payload an array") << FixtureResponse::signedEnvelope(
        "[1]") << QStringLiteral("O conteúdo assinado do manifesto é inválido.");
}

void tst_UpdaterApi::replyFailures()
{
    QFETCH(FixtureResponse, reply);
    QFETCH(QString, message);

    server->setApiResponse(QStringLiteral("version"), reply);
    service->startCheck(false);
    QVERIFY(waitForEnd());
    QCOMPARE(log->lines, QStringList({progress(0), versionStatus(), failed(message)}));
    // The check stops at the first bad reply; the manifest is not asked for.
    QCOMPARE(responseTypes(server->requests()), QStringList {QStringLiteral("version")});
    QVERIFY(!Access::checkRunning(*service));
    // No record existed before, and a failed check must not leave one.
    QVERIFY(!QFileInfo::exists(statePath()));
}

// Transfers that break: the network library's own text follows the fixed beginning.
void tst_UpdaterApi::networkFailures_data()
{
    QTest::addColumn<FixtureResponse>("reply");

    FixtureResponse cut = FixtureResponse::signedEnvelope(versionAnswer(QStringLiteral("1.4.0")));
    // The connection ends inside the envelope. The part received must be reported as a network
    // failure and not judged as a broken envelope.
    cut.cutAfter = 40;
    QTest::newRow("200 cut off after 40 bytes") << cut;

    FixtureResponse cutLong = response(200, {});
    // 700000 of the announced bytes are never sent, so the transfer breaks after a large part has
    // already arrived.
    cutLong.totalSize = 1000000;
    cutLong.cutAfter = 300000;
    QTest::newRow("200 cut off after 300000 of 1000000 bytes") << cutLong;

    FixtureResponse cutBeforeBody = cut;
    // The status 200 has arrived but no byte of the body, which has to count as a broken transfer
    // and not as an empty reply of invalid size.
    cutBeforeBody.cutAfter = 0;
    QTest::newRow("200 cut off before the body") << cutBeforeBody;
}

void tst_UpdaterApi::networkFailures()
{
    QFETCH(FixtureResponse, reply);

    server->setApiResponse(QStringLiteral("version"), reply);
    service->startCheck(false);
    QVERIFY(waitForEnd());
    QCOMPARE(log->lines.size(), 3);
    QCOMPARE(log->lines.mid(0, 2), QStringList({progress(0), versionStatus()}));
    const QString last = log->lines.constLast();
    QVERIFY2(last.startsWith(failed(queryFailedPrefix)), qPrintable(last));
    // Longer than the prefix means that a reason follows it. The reason is not compared, since the
    // library may word it differently.
    QVERIFY2(last.size() > failed(queryFailedPrefix).size(), qPrintable(last));
}

// A finished reply without any HTTP status and without an error (here a data: URL).
void tst_UpdaterApi::replyWithoutStatus()
{
    // No startCheck() ran, so the state of a running check is set by hand. The handler then has to
    // clear checkRunning itself, which is checked below.
    Access::checkRunning(*service) = true;
    Access::manifestRequested(*service) = 0;
    // The URL decodes to the body {}. A data: reply finishes without error but has no HTTP status,
    // a case the HTTPS fixture cannot produce.
    QNetworkReply *reply = Access::networkManager(*service).get(
        QNetworkRequest(QUrl(QStringLiteral("data:application/json,%7B%7D"))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());

    // Turns null when the reply is deleted, which shows that the handler disposes of a reply it is
    // given.
    QPointer<QNetworkReply> watched(reply);
    Access::handleUpdaterReply(*service, reply);
    QCOMPARE(log->lines,
        QStringList {failed(
            QStringLiteral("A API de atualização retornou uma resposta sem status HTTP válido."))});
    QVERIFY(!Access::checkRunning(*service));
    QTRY_VERIFY(watched.isNull()); // scheduled for deletion
}

// At most 26214400 bytes of a reply body are taken in; a longer reply is aborted as it grows.
void tst_UpdaterApi::bodySizeBound_data()
{
    QTest::addColumn<FixtureResponse>("reply");
    QTest::addColumn<QStringList>("expected");

    const QByteArray envelope = makeEnvelope(versionAnswer(QStringLiteral("1.4.0")));

    // At the limit the body is still accepted: the envelope in it is read, its version calls for
    // the manifest, and the check ends with the 404 of that second request.
    FixtureResponse exact = response(200, envelope);
    exact.totalSize = bodyLimit;
    QTest::newRow("exactly 26214400 bytes are examined") << exact << manifestNotFoundLines();

    FixtureResponse over = exact;
    // One byte more, with the same valid envelope, is refused for its size alone.
    over.totalSize = bodyLimit + 1;
    QTest::newRow("26214401 bytes")
        << over << QStringList({progress(0), versionStatus(), failed(sizeInvalid)});

    // Sent at a pace a real server keeps (64 MiB/s: the bound is reached in under half a second):
    // unpaced, the fixture's thread in this process outruns the service's and both sides
    // buffer gigabytes before the service reads its 25 MiB.
    FixtureResponse endless = response(200, envelope);
    endless.endless = true;
    endless.bytesPerSecond = 64 * 1024 * 1024;
    QTest::newRow("endless body") << endless
                                  << QStringList(
                                         {progress(0), versionStatus(), failed(sizeInvalid)});

    // The size limit covers error replies too: the message is the one about the size, and neither
    // HTTP 404 nor the server's text appears.
    FixtureResponse endlessError = response(404, R"({"error":"x")");
    endlessError.endless = true;
    endlessError.bytesPerSecond = endless.bytesPerSecond;
    QTest::newRow("endless error body")
        << endlessError << QStringList({progress(0), versionStatus(), failed(sizeInvalid)});
}

void tst_UpdaterApi::bodySizeBound()
{
    QFETCH(FixtureResponse, reply);
    QFETCH(QStringList, expected);

    server->setApiResponse(QStringLiteral("version"), reply);
    // Reached only by the row at the limit; the others end with their first reply.
    server->setApiResponse(QStringLiteral("manifest"), response(404, {}));
    service->startCheck(false);
    // Twice the usual time, as these rows move 25 MiB and more over TLS.
    QVERIFY(waitForEnd(60000));
    QCOMPARE(log->lines, expected);
    // The aborted reply is gone at once; nothing else of it reaches the service.
    QTest::qWait(200);
    QCOMPARE(log->ends, 1);
}

// Valid version answers for a client that must be updated: the manifest is asked for.
void tst_UpdaterApi::validVersionAnswers_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("version");

    const QJsonObject valid
        = QJsonDocument::fromJson(versionAnswer(QStringLiteral("1.4.0"))).object();
    QTest::newRow("responseType version") << valid << QStringLiteral("1.4.0");
    QJsonObject payload = valid;
    // JSON knows one kind of number, so 2.0 equals 2, while the string "2" is refused in
    // replyFailures_data().
    payload.insert(QStringLiteral("apiVersion"), 2.0);
    payload.insert(QStringLiteral("notes"), QStringLiteral("ignored"));
    QTest::newRow("apiVersion 2.0 and further members") << payload << QStringLiteral("1.4.0");
    payload = valid;
    payload.remove(QStringLiteral("responseType"));
    payload.insert(QStringLiteral("files"), QJsonArray());
    QTest::newRow("no responseType, files empty") << payload << QStringLiteral("1.4.0");
    // An empty responseType is treated like a missing one, so the empty files array decides again.
    payload.insert(QStringLiteral("responseType"), QString());
    QTest::newRow("empty responseType, files empty") << payload << QStringLiteral("1.4.0");
    // Two to four numeric components, with an optional suffix after "-" or "+". One or five
    // components are refused in replyFailures_data().
    for (const char *version : {"1.0", "1.2.3.4", "1.2.3-beta.1", "2.0+build5"}) {
        // Back to the full answer, as the payload used above has its responseType changed and a
        // files array added.
        payload = valid;
        payload.insert(QStringLiteral("clientVersion"), QLatin1String(version));
        QTest::addRow("clientVersion %s", version) << payload << QString::fromLatin1(version);
    }
}

void tst_UpdaterApi::validVersionAnswers()
{
    QFETCH(QJsonObject, payload);
    QFETCH(QString, version);

    server->setApiResponse(QStringLiteral("version"),
        FixtureResponse::signedEnvelope(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    server->setApiResponse(QStringLiteral("manifest"), response(404, {}));
    // 0.9 differs from every announced version, so the check has to go on to the manifest even
    // though the installation is complete.
    QVERIFY(writeFile(statePath(), stateRecord(QStringLiteral("0.9"))));
    QVERIFY(makeInstallation(clientDir->path()));

    service->startCheck(false);
    QVERIFY(waitForEnd());
    QCOMPARE(log->lines, manifestNotFoundLines());
    QCOMPARE(responseTypes(server->requests()), versionThenManifest);
    // The version is kept exactly as announced, suffix included.
    QCOMPARE(Access::manifestClientVersion(*service), version);
    // The record changes only when an update completes; here the manifest was not found.
    QCOMPARE(readFile(statePath()), stateRecord(QStringLiteral("0.9")));
}

void tst_UpdaterApi::fastPath_data()
{
    QTest::addColumn<QByteArray>("state"); // null: no state file
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<bool>("fast");

    // The suffix in letters lets the rows below test that letter case and suffix both count in the
    // comparison.
    const QByteArray current = stateRecord(QStringLiteral("1.4.0-beta"));
    QTest::newRow("recorded at the announced version, installation present")
        << current << QStringList() << true;
    // Further members and another order of members do not spoil a record.
    QTest::newRow("recorded with further members")
        << QByteArray(R"({"clientVersion":"1.4.0-beta","note":"x","schemaVersion":1})")
        << QStringList() << true;
    QTest::newRow("mods missing") << current << QStringList {QStringLiteral("mods")} << false;
    QTest::newRow("cliente.exe missing")
        << current << QStringList {QStringLiteral("cliente.exe")} << false;
    QTest::newRow("data missing") << current << QStringList {QStringLiteral("data")} << false;
    QTest::newRow("modules missing") << current << QStringList {QStringLiteral("modules")} << false;
    QTest::newRow("no state file") << QByteArray() << QStringList() << false;
    // The comparison is exact: 1.4.0-BETA is a different version and leads to the full check.
    QTest::newRow("recorded version in other letter case")
        << stateRecord(QStringLiteral("1.4.0-BETA")) << QStringList() << false;
    QTest::newRow("recorded version without the suffix")
        << stateRecord(QStringLiteral("1.4.0")) << QStringList() << false;
    // The version matches, but a record of another schema is not relied on.
    QTest::newRow("recorded version with schemaVersion 2")
        << QByteArray(R"({"clientVersion":"1.4.0-beta","schemaVersion":2})") << QStringList()
        << false;
}

void tst_UpdaterApi::fastPath()
{
    QFETCH(QByteArray, state);
    QFETCH(QStringList, missing);
    QFETCH(bool, fast);

    const QString version = QStringLiteral("1.4.0-beta");
    server->setApiResponse(
        QStringLiteral("version"), FixtureResponse::signedEnvelope(versionAnswer(version)));
    // Makes the slow way easy to recognise: a check that leaves the fast path ends with this 404.
    server->setApiResponse(QStringLiteral("manifest"), response(404, {}));
    // A null array stands for "no file at all", which an empty array would not express.
    if (!state.isNull())
        QVERIFY(writeFile(statePath(), state));
    QVERIFY(makeInstallation(clientDir->path(), missing));
    // Something of that name exists, but it is a folder. The fast path has to insist on a file.
    if (missing.contains(QLatin1String("cliente.exe")))
        QVERIFY(QDir(clientDir->path()).mkdir(QStringLiteral("cliente.exe"))); // a folder

    service->startCheck(false);
    QVERIFY(waitForEnd());
    if (fast) {
        // The fast path ends with a full bar and a completion with 0 files, and it sends no second
        // request.
        QCOMPARE(log->lines,
            QStringList({progress(0), versionStatus(), progress(100), completed(version, 0)}));
        QCOMPARE(responseTypes(server->requests()), QStringList {QStringLiteral("version")});
        // The record already holds the version: left as it is, not written again.
        QCOMPARE(readFile(statePath()), state);
    } else {
        QCOMPARE(log->lines, manifestNotFoundLines());
        QCOMPARE(responseTypes(server->requests()), versionThenManifest);
        QCOMPARE(readFile(statePath()), state); // a failed check leaves the record as it was
    }
    QVERIFY(!Access::checkRunning(*service));
}

void tst_UpdaterApi::stateFileCannotBeWritten_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("outcome"); // the last signal
    // The "recorded" column is compared with this version: equal takes the fast path, 1.3.9 leads
    // through the manifest.
    const QString version = QStringLiteral("1.4.0");
    QTest::newRow("record at the announced version: nothing to write")
        << version << completed(version, 0);
    QTest::newRow("stale record, every file in order: the record cannot be replaced")
        << QStringLiteral("1.3.9")
        << failed(QStringLiteral("Não foi possível concluir o estado da atualização."));
}

// No file can grow: the fast path, which writes nothing, still completes; a check that has to
// record its version fails without progressChanged(100) and leaves the old record.
void tst_UpdaterApi::stateFileCannotBeWritten()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, recorded);
    QFETCH(QString, outcome);

    const QString version = QStringLiteral("1.4.0");
    // makeInstallation() writes the same "MZ", so the verification finds the file in order and
    // nothing has to be downloaded. Writing the record is the one step left that can fail.
    server->publishRelease(version, {manifestFile(QStringLiteral("cliente.exe"), "MZ")});
    // Both the record and the installation are written before the limit starts, as the test itself
    // could not write them afterwards.
    QVERIFY(writeFile(statePath(), stateRecord(recorded)));
    QVERIFY(makeInstallation(clientDir->path()));

    {
        // The limit holds for the whole process, so it is confined to this block and gone before
        // the results are compared.
        const ZeroFileSizeLimit limit;
        QVERIFY(limit.isActive());
        service->startCheck(false);
        QVERIFY(waitForEnd());
    }
    QCOMPARE(log->lines.mid(0, 2), QStringList({progress(0), versionStatus()}));
    QCOMPARE(log->lines.constLast(), outcome);
    // The two rows end differently: the fast path shows the full bar just before its completion,
    // while the other check must not claim to be complete.
    if (recorded == version)
        QCOMPARE(log->lines.at(log->lines.size() - 2), progress(100));
    else
        QVERIFY(!log->lines.contains(completed(version, 0)));
    // In both rows the old record is still whole; a failed write must not cut it short.
    QCOMPARE(readFile(statePath()), stateRecord(recorded));
    QVERIFY(!Access::checkRunning(*service));
#else
    QSKIP("needs a per-process file size limit (RLIMIT_FSIZE)");
#endif
}

// A server may answer the "version" request with the full manifest: local verification starts
// at once, without "PREPARANDO ATUALIZAÇÃO..." and without a second request.
void tst_UpdaterApi::manifestAnswersVersionRequest()
{
    const QString version = QStringLiteral("1.5.0");
    const QByteArray content = "client program";
    QVERIFY(makeInstallation(clientDir->path()));
    // Replaces the "MZ" of makeInstallation(), so that the file on disk has the size and hash the
    // manifest gives.
    QVERIFY(writeFile(clientDir->filePath(QStringLiteral("cliente.exe")), content));
    const QList<UpdaterService::ManifestFile> files {
        manifestFile(QStringLiteral("cliente.exe"), content)};
    // The manifest is set as the reply to the "version" request, so its content and not the
    // question asked tells the service what it received.
    server->setApiResponse(QStringLiteral("version"),
        FixtureResponse::signedEnvelope(
            manifestPayload(version, server->clientBaseUrl(version), files)));

    service->startCheck(false);
    QVERIFY(waitForEnd());
    // Four lines at the start and two at the end are fixed. The progress lines in between depend
    // on how the verification advances and are not compared.
    QVERIFY(log->lines.size() >= 6);
    QCOMPARE(log->lines.mid(0, 4),
        QStringList({progress(0), versionStatus(), verifyingStatus(), progress(0)}));
    QCOMPARE(
        log->lines.mid(log->lines.size() - 2), QStringList({progress(100), completed(version, 0)}));
    QVERIFY(!log->lines.contains(preparingStatus()));
    QCOMPARE(responseTypes(server->requests()), QStringList {QStringLiteral("version")});
    // There was no record before: a completed check writes one, even if no file had to be updated.
    QCOMPARE(readFile(statePath()), stateRecord(version));
}

// The manifest request refused by the manifest's own rules, after a valid version answer.
void tst_UpdaterApi::manifestRefused()
{
    const QString version = QStringLiteral("1.5.0");
    server->setApiResponse(
        QStringLiteral("version"), FixtureResponse::signedEnvelope(versionAnswer(version)));
    // The signature is valid, so only the path rule can refuse it: "../x" leads out of the client
    // folder. One such entry makes the check fail before any file is verified or downloaded.
    server->setApiResponse(QStringLiteral("manifest"),
        FixtureResponse::signedEnvelope(manifestPayload(version, server->clientBaseUrl(version),
            {manifestFile(QStringLiteral("../x"), "escape")})));

    service->startCheck(false);
    QVERIFY(waitForEnd());
    QCOMPARE(log->lines,
        QStringList({progress(0), versionStatus(), preparingStatus(),
            failed(QStringLiteral("O manifesto contém um caminho inseguro."))}));
    QCOMPARE(responseTypes(server->requests()), versionThenManifest);
}

// The API-only check emits nothing but its end and neither reads nor writes the state file.
void tst_UpdaterApi::apiOnlyCheck()
{
    const QString version = QStringLiteral("1.5.0");
    // Neither file agrees with the disk: cliente.exe holds "MZ" there and data/a.pak does not
    // exist. A check that looked at the files would have to download both.
    server->setApiResponse(QStringLiteral("manifest"),
        FixtureResponse::signedEnvelope(manifestPayload(version, server->clientBaseUrl(version),
            {manifestFile(QStringLiteral("cliente.exe"), "x"),
                manifestFile(QStringLiteral("data/a.pak"), "yy")})));
    const QByteArray oldState = stateRecord(QStringLiteral("1.5.0"));
    QVERIFY(writeFile(statePath(), oldState));
    QVERIFY(makeInstallation(clientDir->path()));

    service->startApiCheck();
    QVERIFY(waitForEnd());
    // There is no progress and no status, only the completion, and the count is 0 although two
    // files differ.
    QCOMPARE(log->lines, QStringList {completed(version, 0)});
    QCOMPARE(responseTypes(server->requests()), QStringList {QStringLiteral("manifest")});
    QCOMPARE(server->requests().constFirst().body, requestBody("manifest"));
    // The manifest was really read, with both of its entries, and not merely received.
    QCOMPARE(Access::manifestFiles(*service).size(), 2);
    QCOMPARE(readFile(statePath()), oldState);
    // Still the "MZ" of makeInstallation() and not the manifest's "x".
    QCOMPARE(readFile(clientDir->filePath(QStringLiteral("cliente.exe"))), QByteArray("MZ"));
    QVERIFY(!Access::checkRunning(*service));

    // No installation-folder rule: a client directory that does not exist changes nothing.
    log->clear();
    // startCheck() fails at once with such a folder, see missingClientDirectory(); the API-only
    // check has to get through.
    Access::setClientDirectory(*service, clientDir->filePath(QStringLiteral("absent")));
    service->startApiCheck();
    QVERIFY(waitForEnd());
    QCOMPARE(log->lines, QStringList {completed(version, 0)});
}

void tst_UpdaterApi::apiOnlyCheckFailure()
{
    server->setApiResponse(QStringLiteral("manifest"),
        FixtureResponse::signedEnvelope(versionAnswer(QStringLiteral("1.5.0"))));
    service->startApiCheck();
    QVERIFY(waitForEnd());
    QCOMPARE(
        log->lines, QStringList {failed(QStringLiteral("Política de atualização não suportada."))});
    QCOMPARE(server->requests().size(), 1);
}

// Starts while a check runs are ignored and emit nothing.
void tst_UpdaterApi::startWhileRunning()
{
    FixtureResponse slow = FixtureResponse::signedEnvelope(versionAnswer(QStringLiteral("1.4.0")));
    // Keeps the first check waiting for its reply while the other starts are tried.
    slow.delayMs = 300;
    server->setApiResponse(QStringLiteral("version"), slow);
    server->setApiResponse(QStringLiteral("manifest"), response(404, {}));

    service->startCheck(false);
    // These two lines are there before the event loop runs, so startCheck() emits them itself
    // before it returns.
    QCOMPARE(log->lines, QStringList({progress(0), versionStatus()}));
    service->startCheck(false);
    service->startCheck(true);
    service->startApiCheck();
    QCOMPARE(log->lines, QStringList({progress(0), versionStatus()}));

    QVERIFY(waitForEnd());
    QCOMPARE(log->lines, manifestNotFoundLines());
    // Two requests in all, so the three ignored starts did not send anything later either.
    QCOMPARE(responseTypes(server->requests()), versionThenManifest);

    // After the end a new check is accepted, also from a slot connected to failed().
    log->clear();
    server->clearRequests();
    // Single-shot, so that only the first failure starts another check. A lasting connection would
    // start a new one after every failure, without end.
    connect(
        service.get(), &UpdaterService::failed, this, [this] { service->startCheck(true); },
        Qt::SingleShotConnection);
    service->startCheck(true);
    // waitForEnd() accepts exactly one end, and here two are due, so the count is awaited
    // directly.
    QTRY_COMPARE_WITH_TIMEOUT(log->ends, 2, checkTimeoutMs);
    QTest::qWait(20);
    QCOMPARE(log->ends, 2);
    const QString notFound = failed(apiNotFound);
    // The second check begins only after the first one's failure is recorded, so its lines follow
    // as a complete sequence of their own.
    QCOMPARE(log->lines,
        QStringList({progress(0), connectingStatus(), notFound, progress(0), connectingStatus(),
            notFound}));
}

void tst_UpdaterApi::missingClientDirectory()
{
    // Only a path inside the temporary folder; nothing is created there yet.
    const QString absent = clientDir->filePath(QStringLiteral("absent"));
    Access::setClientDirectory(*service, absent);
    service->startCheck(false);
    // Emitted before startCheck returns; nothing precedes it and nothing is sent.
    QCOMPARE(log->lines,
        QStringList {
            failed(QStringLiteral("A pasta de instalação do cliente não foi encontrada."))});
    QVERIFY(!Access::checkRunning(*service));

    // The same service is used again: once the folder exists, the earlier failure must not stand
    // in the way of a check.
    QVERIFY(QDir().mkpath(absent));
    server->setApiResponse(QStringLiteral("version"), response(500, {}));
    service->startCheck(false);
    // The log was not cleared and still holds the first failure, so the second end brings the
    // count to 2 and the new lines begin at index 1.
    QVERIFY(QTest::qWaitFor([this] { return log->ends == 2; }, checkTimeoutMs));
    QCOMPARE(log->lines.mid(1),
        QStringList({progress(0), versionStatus(),
            failed(QStringLiteral("A API de atualização respondeu com HTTP 500."))}));
    // The one request belongs to the second check, which confirms that the first sent nothing.
    QCOMPARE(server->requests().size(), 1);
}

// Peer verification stays on: a certificate from an unknown root, or for another host, fails.
void tst_UpdaterApi::untrustedServer_data()
{
    QTest::addColumn<FixtureServer::Certificate>("certificate");
    QTest::newRow("root that no build trusts") << FixtureServer::Certificate::Untrusted;
    QTest::newRow("certificate for another host") << FixtureServer::Certificate::WrongHost;
}

void tst_UpdaterApi::untrustedServer()
{
    QFETCH(FixtureServer::Certificate, certificate);

    // Replaces the trusted fixture from init() by one with the row's certificate, together with a
    // new service and recorder.
    QVERIFY(startFixture(certificate));
    // A valid answer is ready, so the check can fail only on the certificate.
    server->setApiResponse(QStringLiteral("version"),
        FixtureResponse::signedEnvelope(versionAnswer(QStringLiteral("1.4.0"))));
    service->startCheck(false);
    QVERIFY(waitForEnd());
    QCOMPARE(log->lines.size(), 3);
    QCOMPARE(log->lines.mid(0, 2), QStringList({progress(0), versionStatus()}));
    QVERIFY2(log->lines.constLast().startsWith(failed(queryFailedPrefix)),
        qPrintable(log->lines.constLast()));
    // The TLS handshake fails before the request is sent, so the server sees no path and no body.
    QVERIFY(server->requests().isEmpty());
}

// The service needs only the core event loop, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_UpdaterApi)
#include "tst_updaterapi.moc"
