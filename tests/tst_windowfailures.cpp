// The launcher window after a failed check, with its real update service and Qt's Portuguese
// translation installed as the launcher installs it: the exact texts that network faults leave
// in the status area (all Portuguese), and the retry button, from a server that is down to a
// client that plays. Runs from a folder of its own, beside which the retry case installs the
// test client as "cliente.exe".

#include "clientexecutable.h"
#include "envelopesigner.h"
#include "fixtureserver.h"
#include "mainwindow.h"
#include "qttranslation.h"
#include "testconfig.h"
#include "testfiles.h"
#include "transfertimeout.h"
#include "updaterservicetestaccess.h"

#if defined(ZARVENOR_TESTCLIENT)
#include "launchtestclient.h"
#endif

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using Access = UpdaterServiceTestAccess;

namespace {
constexpr int checkTimeoutMs = 30000;
const QString interrupted = QStringLiteral("ATUALIZAÇÃO INTERROMPIDA");
const QString version = QStringLiteral("2.0.0");
const QString bigFile = QStringLiteral("data/mundo.pak");
const QByteArray clientContent = "MZ cliente";
const QByteArray bigContent = patterned(400000, 3);

// What a network fault is made of.
enum class Fault {
    Refused, // nothing listens on the updater API's port
    ApiSilent, // the connection is taken, and nothing is ever answered
    ApiCut, // the version answer's connection closed in the middle of its body
    FileCut, // the download's connection closed in the middle of the file
    FileStalled, // the download stops in the middle of the file, the connection stays open
    Untrusted, // a certificate chained to a root that the launcher does not trust
    WrongHost, // a certificate of the trusted test CA for another host
    ApiNotFound, // 404 from the updater API
    FileNotFound, // 404 for the file
};

// Words of Qt's English network texts; none may be left in what the player reads.
const QRegularExpression englishWord(
    QStringLiteral("\\b(connection|refused|closed|remote|host|operation|cancel+ed|timed?|out|"
                   "server|replied|error|handshake|failed|certificate|could|not|found|unknown|"
                   "socket|network|the|of)\\b"),
    QRegularExpression::CaseInsensitiveOption);

// A port of 127.0.0.1 on which nothing listens (taken from the system, then let go).
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A TCP listener that takes every connection, reads whatever arrives and never answers.
class SilentServer : public QTcpServer
{
public:
    bool received() const { return receivedBytes > 0; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, this,
            [this, socket] { receivedBytes += socket->readAll().size(); });
    }

private:
    qint64 receivedBytes = 0;
};

// "cliente.exe" as the release has it and the three folders: only the big file is missing.
bool makeInstallation(const QString &directory)
{
    QDir dir(directory);
    if (!writeFile(dir.filePath(QStringLiteral("cliente.exe")), clientContent))
        return false;
    for (const char *folder : {"data", "modules", "mods"}) {
        if (!dir.mkpath(QLatin1String(folder)))
            return false;
    }
    return true;
}

struct StatusArea
{
    explicit StatusArea(MainWindow &window) :
        status(window.findChild<QLabel *>(QStringLiteral("statusLabel"))),
        result(window.findChild<QLabel *>(QStringLiteral("resultLabel"))),
        bar(window.findChild<QProgressBar *>()),
        play(window.findChild<QPushButton *>(QStringLiteral("playButton"))),
        retry(window.findChild<QPushButton *>(QStringLiteral("retryButton")))
    {
    }
    QLabel *status;
    QLabel *result;
    QProgressBar *bar;
    QPushButton *play;
    QPushButton *retry;
};

#if defined(ZARVENOR_TESTCLIENT)
// Runs the application's event loop after `start` until something quits it; 99 after 10 s.
int runEventLoop(const std::function<void()> &start)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    QTimer::singleShot(0, start);
    return QCoreApplication::exec();
}
#endif
} // namespace

Q_DECLARE_METATYPE(Fault)

class tst_WindowFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faultTexts_data();
    void faultTexts();
    void retryAfterServerComesUp_data();
    void retryAfterServerComesUp();

private:
    // A window whose service works on `clientDir`; it starts its check 500 ms after it was made.
    static std::unique_ptr<MainWindow> windowFor(const QString &clientDir);
};

void tst_WindowFailures::initTestCase()
{
    QVERIFY(installQtTranslation());
    QCoreApplication::setApplicationVersion(QStringLiteral(ZARVENOR_VERSION));
}

std::unique_ptr<MainWindow> tst_WindowFailures::windowFor(const QString &clientDir)
{
    auto window = std::make_unique<MainWindow>();
    Access::setClientDirectory(*window->findChild<UpdaterService *>(), clientDir);
    window->show();
    return window;
}

void tst_WindowFailures::faultTexts_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message"); // the result line, word for word

    const QString query = QStringLiteral("Não foi possível consultar a atualização: %1");
    const QString download
        = QStringLiteral("Falha ao baixar %1: %2").arg(bigFile, QStringLiteral("%1"));
    const QString noAnswer = QStringLiteral("o servidor não respondeu a tempo.");

    QTest::newRow("connection refused")
        << Fault::Refused << query.arg(QStringLiteral("Conexão recusada"));
    QTest::newRow("updater API silent past the time-out")
        << Fault::ApiSilent << query.arg(noAnswer);
    QTest::newRow("updater API answer cut in its body")
        << Fault::ApiCut << query.arg(QStringLiteral("Conexão encerrada"));
    QTest::newRow("download cut in the file")
        << Fault::FileCut << download.arg(QStringLiteral("Conexão encerrada"));
    QTest::newRow("download stalled past the time-out")
        << Fault::FileStalled << download.arg(noAnswer);
    QTest::newRow("untrusted certificate")
        << Fault::Untrusted
        << query.arg(QStringLiteral("A negociação de SSL falhou: O certificado raiz da cadeia de "
                                    "certificados é auto-assinado e não é confiável"));
    QTest::newRow("certificate for another host")
        << Fault::WrongHost
        << query.arg(QStringLiteral("A negociação de SSL falhou: O nome da máquina não "
                                    "correspondeu a nenhuma das máquinas válidas para este "
                                    "certificado"));
    QTest::newRow("updater API 404")
        << Fault::ApiNotFound << QStringLiteral("A API de atualização respondeu com HTTP 404.");
    QTest::newRow("file 404") << Fault::FileNotFound
                              << download.arg(QStringLiteral("o servidor respondeu com HTTP 404."));
}

// The fault is met by the window's own first check; the status area then shows the failure in
// Portuguese alone, a time-out as one (never as a cancellation), and offers the retry.
void tst_WindowFailures::faultTexts()
{
    QFETCH(Fault, fault);
    QFETCH(QString, message);

    const bool needsFixture = fault != Fault::Refused && fault != Fault::ApiSilent;
    if (needsFixture)
        SKIP_WITHOUT_FIXTURE_TLS();

    FixtureServer::Certificate certificate = FixtureServer::Certificate::Trusted;
    if (fault == Fault::Untrusted)
        certificate = FixtureServer::Certificate::Untrusted;
    if (fault == Fault::WrongHost)
        certificate = FixtureServer::Certificate::WrongHost;
    FixtureServer server(certificate);
    SilentServer silent;
    if (fault == Fault::Refused) {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        setTestSiteHost(QStringLiteral("127.0.0.1:%1").arg(port));
    } else if (fault == Fault::ApiSilent) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        setTestSiteHost(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    } else {
        QVERIFY2(server.listen(), qPrintable(server.errorString()));
        setTestSiteHost(server.hostAndPort());
    }

    server.addFile(version, QStringLiteral("cliente.exe"), clientContent);
    server.addFile(version, bigFile, bigContent);
    server.publishRelease(version,
        {manifestFile(QStringLiteral("cliente.exe"), clientContent),
            manifestFile(bigFile, bigContent)});
    const QString filePath = FixtureServer::clientPath(version) + bigFile;
    FixtureResponse faulty = FixtureResponse {200, bigContent};
    switch (fault) {
    case Fault::ApiCut: {
        FixtureResponse cut = FixtureResponse::signedEnvelope(versionAnswer(version));
        cut.cutAfter = 40;
        server.setApiResponse(QStringLiteral("version"), cut);
        break;
    }
    case Fault::FileCut:
        faulty.cutAfter = bigContent.size() / 2;
        server.setResponse("GET", filePath, faulty);
        break;
    case Fault::FileStalled:
        // Sent over about half a second, so that Qt reports the progress (at most every
        // 100 ms) before the transfer stops.
        faulty.stallAfter = bigContent.size() / 2;
        faulty.chunkSize = 16384;
        faulty.bytesPerSecond = 400000;
        server.setResponse("GET", filePath, faulty);
        break;
    case Fault::ApiNotFound:
        server.setApiResponse(QStringLiteral("version"), FixtureResponse {404, {}});
        break;
    case Fault::FileNotFound:
        server.setResponse("GET", filePath, FixtureResponse {404, "<h1>Not Found</h1>"});
        break;
    default:
        break;
    }

    QTemporaryDir clientDir;
    QVERIFY(clientDir.isValid());
    QVERIFY(makeInstallation(clientDir.path()));
    const auto window = windowFor(clientDir.path());
    const StatusArea area(*window);
    auto *service = window->findChild<UpdaterService *>();

    // No data moves any more: Qt's time-out handler, at once instead of after 60 or 300 s.
    if (fault == Fault::ApiSilent) {
        QTRY_VERIFY_WITH_TIMEOUT(silent.received(), checkTimeoutMs);
        QVERIFY(expireTransferTimeouts(Access::networkManager(*service)));
    } else if (fault == Fault::FileStalled) {
        QTRY_VERIFY_WITH_TIMEOUT(area.status->text() == QStringLiteral("BAIXANDO ATUALIZAÇÃO...")
                && area.bar->value() > 0,
            checkTimeoutMs);
        QVERIFY(expireTransferTimeouts(Access::networkManager(*service)));
    }

    QTRY_COMPARE_WITH_TIMEOUT(area.status->text(), interrupted, checkTimeoutMs);
    QCOMPARE(area.result->text(), message);
    QVERIFY2(!englishWord.match(message).hasMatch(), qPrintable(message));
    QVERIFY(!message.contains(QStringLiteral("cancelad")));
    QVERIFY(!area.retry->isHidden());
    QVERIFY(area.retry->isEnabled());
    QCOMPARE(area.retry->text(), QStringLiteral("TENTAR NOVAMENTE"));
    QVERIFY(area.play->isHidden());
}

void tst_WindowFailures::retryAfterServerComesUp_data()
{
    QTest::addColumn<int>("key"); // how the player presses the retry button; 0: a click
    QTest::newRow("click") << 0;
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

// One window: the server is down and the check fails; the server comes up, the player presses
// "TENTAR NOVAMENTE", the window is back in the checking state, installs the client, shows it
// ready, and "JOGAR AGORA" starts it (the test client confirms and the launcher quits).
void tst_WindowFailures::retryAfterServerComesUp()
{
#if !defined(ZARVENOR_TESTCLIENT)
    QSKIP("no test client here: the retry through to the client is run end to end under Wine "
          "by tst_windowwine");
#else
    SKIP_WITHOUT_FIXTURE_TLS();
    QFETCH(int, key);

    const QString here = QCoreApplication::applicationDirPath();
    QVERIFY(LaunchTestClient::install(here, "confirm"));
    LaunchTestClient::clearReport(here);
    const auto stopClients = qScopeGuard([&here] { LaunchTestClient::stopClients(here); });

    const quint16 port = closedPort();
    QVERIFY(port != 0);
    setTestSiteHost(QStringLiteral("127.0.0.1:%1").arg(port));
    QTemporaryDir clientDir;
    QVERIFY(clientDir.isValid());
    const auto window = windowFor(clientDir.path());
    const StatusArea area(*window);

    QTRY_COMPARE_WITH_TIMEOUT(area.status->text(), interrupted, checkTimeoutMs);
    QCOMPARE(area.result->text(),
        QStringLiteral("Não foi possível consultar a atualização: Conexão recusada"));
    QVERIFY(!area.retry->isHidden());

    FixtureServer server;
    QVERIFY2(server.listen(port), qPrintable(server.errorString()));
    server.publishClient(
        version, {{QStringLiteral("cliente.exe"), clientContent}, {bigFile, bigContent}});

    bool checkingShown = false;
    QMetaObject::Connection watch = connect(window->findChild<UpdaterService *>(),
        &UpdaterService::statusChanged, this, [&checkingShown, &area](const QString &status) {
            checkingShown = checkingShown
                || (status == QStringLiteral("VERIFICANDO VERSÃO...")
                    && area.status->text() == status && area.retry->isHidden()
                    && !area.play->isHidden() && !area.play->isEnabled());
        });
    if (key == 0)
        QTest::mouseClick(area.retry, Qt::LeftButton);
    else
        QTest::keyClick(window.get(), Qt::Key(key));
    QTRY_COMPARE_WITH_TIMEOUT(
        area.status->text(), QStringLiteral("CLIENTE PRONTO"), checkTimeoutMs);
    disconnect(watch);
    QVERIFY(checkingShown);
    QCOMPARE(readFile(clientDir.filePath(bigFile)), bigContent);
    QCOMPARE(area.result->text(), QStringLiteral("✓ 2 arquivo(s) atualizado(s) e validado(s)"));
    QVERIFY(area.retry->isHidden());
    QVERIFY(area.play->isEnabled());

    // Return now presses "JOGAR AGORA".
    QCOMPARE(runEventLoop([&window] { QTest::keyClick(window.get(), Qt::Key_Return); }), 0);
    QCOMPARE(LaunchTestClient::readReport(here).value(QStringLiteral("accepted")),
        QStringLiteral("yes"));
#endif
}

QTEST_MAIN(tst_WindowFailures)
#include "tst_windowfailures.moc"
