// The play button through the window: start, confirmation, early exit, refusals, the lookup
// of cliente.exe. Runs from a folder of its own, beside which it installs the test client as
// "cliente.exe"; the lookup cases run copies of this executable from other folder layouts.

#include "clientexecutable.h"
#include "launchtestclient.h"
#include "launchwindowtesting.h"
#include "mainwindow.h"
#include "noticecatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace LaunchWindowTesting;
using LaunchTestClient::hasZombieChild;

namespace {
// Limit for single waits in this process and for the event loop watchdog. lookup waits twice as
// long for the probe, so the probe's own watchdog acts first.
constexpr int waitMs = 10000;
// Selects the probe in main. Only its presence counts, not its value.
const char probeVariable[] = "ZARVENOR_LAUNCHGAME_PROBE";

// The tests compare these texts exactly, so a change of wording in the launcher has to be repeated
// here.
const QString notFoundTitle = QStringLiteral("Cliente não encontrado");
const QString notFoundMessage
    = QStringLiteral("O arquivo cliente.exe não foi encontrado na pasta do launcher.");
const QString startFailedTitle = QStringLiteral("Falha ao iniciar");
const QString startFailedMessage = QStringLiteral("Não foi possível iniciar cliente.exe.");
const QString authorizationTitle = QStringLiteral("Falha na autorização do cliente");
const QString endedEarlyMessage = QStringLiteral(
    "O cliente encerrou antes de confirmar a autorização. Verifique se o cliente e "
    "o launcher foram atualizados juntos.");

// The tests that click in this process install the client here, beside the running executable.
QString applicationDir()
{
    return QCoreApplication::applicationDirPath();
}

// Reads the file again on each call, so after clearReport and a new launch it gives the values of
// the new client.
QString reportOf(const QString &folder, const char *key)
{
    return LaunchTestClient::readReport(folder).value(QLatin1String(key));
}

// Runs the application's event loop until it is quit; 99 when nothing quits it in time.
int runEventLoop(const std::function<void()> &start)
{
    // Guards against a loop that nobody ends. It is local, so it is gone once exec returns.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(waitMs);
    // Queued rather than called directly: a quit requested before exec is running would have no
    // effect, and the loop would then last until the watchdog.
    QTimer::singleShot(0, start);
    return QCoreApplication::exec();
}

// The lookup probe, run as a copy of this executable: a window with the play button enabled
// is clicked once. Prints what clientExecutablePath() found; exits 0 when the application was
// quit by a confirmation, 3 after a notice (whose title it prints), 99 after 10 s.
int runProbe(int argc, char **argv)
{
    QApplication app(argc, argv);
    auto window = std::make_unique<MainWindow>();
    // Deleted before the event loop runs, so it does no work there. The button is then enabled by
    // hand, as no update has done it.
    delete window->findChild<UpdaterService *>();
    playButton(*window)->setEnabled(true);
    // Printed before the click, so the result is known even when the launch fails. When nothing is
    // found the line ends right after the equals sign.
    std::printf("lookup=%s\n", qPrintable(clientExecutablePath()));

    NoticeCatcher catcher;
    QTimer noticeWatch;
    // The catcher only collects, so a timer looks every 10 ms whether a notice has come. Code 3
    // keeps this ending apart from 0 for a confirmation and 99 for the watchdog.
    QObject::connect(&noticeWatch, &QTimer::timeout, [&catcher] {
        if (catcher.titles.isEmpty())
            return;
        std::printf("notice=%s\n", catcher.titles.constFirst().toUtf8().constData());
        QCoreApplication::exit(3);
    });
    noticeWatch.start(10);
    const int code = runEventLoop([&window] { playButton(*window)->click(); });
    // Standard output is a pipe here and therefore fully buffered. This pushes the lines out
    // before the window and the application are destroyed.
    std::fflush(stdout);
    return code;
}
} // namespace

// The tests that click in this process share the application's folder, so init clears it before
// each of them and cleanup stops the clients they leave. The lookup cases use a temporary folder
// and a second process instead.
class tst_LaunchGame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void confirmationQuitsApplication_data();
    void confirmationQuitsApplication();
    void earlyExitShowsNoticeAndEnablesButton();
    void clickWhileDisabledDoesNothing_data();
    void clickWhileDisabledDoesNothing();
    void folderNamedClienteExeIsRefused();
    void clientGoneAtClick();
    void lookup_data();
    void lookup();
};

void tst_LaunchGame::init()
{
    const QDir dir(applicationDir());
    // One of the tests creates a folder with this name, which QFile::remove below could not
    // delete, so both kinds are handled. Removing something that is absent does no harm.
    QDir(dir.filePath(QStringLiteral("cliente.exe"))).removeRecursively();
    for (const char *name :
        {"cliente.exe", "testclient-mode.txt", "testclient-report.txt", "testclient-stop"})
        QFile::remove(dir.filePath(QLatin1String(name)));
}

void tst_LaunchGame::cleanup()
{
    // A client that confirmed may go on running after the application was told to quit, so it is
    // stopped here. Its end still has to be noticed and reaped, hence the wait.
    LaunchTestClient::stopClients(applicationDir());
    QTRY_VERIFY_WITH_TIMEOUT(!hasZombieChild(), waitMs);
}

void tst_LaunchGame::confirmationQuitsApplication_data()
{
    QTest::addColumn<QByteArray>("mode");

    QTest::newRow("confirms and keeps running") << QByteArray("confirm");
    // Here the launcher may find the confirmation and the end of the client at the same look. The
    // confirmation has to win, with no notice shown.
    QTest::newRow("confirms and exits before the next tick") << QByteArray("confirm-exit");
    QTest::newRow("confirms after 500 ms") << QByteArray("confirm-after 500");
}

void tst_LaunchGame::confirmationQuitsApplication()
{
    QFETCH(QByteArray, mode);

    QVERIFY(LaunchTestClient::install(applicationDir(), mode));
    auto window = readyWindow();
    QPushButton *button = playButton(*window);
    QVERIFY(button->isEnabled());
    NoticeCatcher catcher;

    // 0 comes from the quit that follows a confirmation; 99 would mean that the watchdog ended the
    // loop.
    QCOMPARE(runEventLoop([button] { button->click(); }), 0);
    QCOMPARE(catcher.titles, QStringList());
    // After a confirmation the button stays disabled, so no second client can be started while the
    // application is quitting.
    QVERIFY(!button->isEnabled());
    QCOMPARE(reportOf(applicationDir(), "accepted"), QStringLiteral("yes"));
    QCOMPARE(reportOf(applicationDir(), "cwd"), QDir(applicationDir()).canonicalPath());
}

void tst_LaunchGame::earlyExitShowsNoticeAndEnablesButton()
{
    QVERIFY(LaunchTestClient::install(applicationDir(), "exit"));
    auto window = readyWindow();
    QPushButton *button = playButton(*window);
    NoticeCatcher catcher;

    // click returns while the client is still being watched. The window learns of its end through
    // events, which the QTRY wait below keeps processing.
    button->click();
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(catcher.titles.size(), 1, waitMs);
    QCOMPARE(catcher.titles.at(0), authorizationTitle);
    QCOMPARE(catcher.messages.at(0), endedEarlyMessage);
    QVERIFY(button->isEnabled());
    // Kept now, because the report is deleted before the second launch.
    const QString firstPid = reportOf(applicationDir(), "pid");
    QCOMPARE(reportOf(applicationDir(), "accepted"), QStringLiteral("yes"));

    // A second click is a new launch: a new client with a record of its own.
    LaunchTestClient::clearReport(applicationDir());
    button->click();
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(catcher.titles.size(), 2, waitMs);
    QCOMPARE(catcher.titles.at(1), authorizationTitle);
    QCOMPARE(catcher.messages.at(1), endedEarlyMessage);
    QVERIFY(button->isEnabled());
    QCOMPARE(reportOf(applicationDir(), "accepted"), QStringLiteral("yes"));
    // A new process id shows that the report comes from a second client and is not the old one.
    QVERIFY(reportOf(applicationDir(), "pid") != firstPid);
}

void tst_LaunchGame::clickWhileDisabledDoesNothing_data()
{
    QTest::addColumn<bool>("duringAuthorizationWait");

    QTest::newRow("during an update") << false;
    QTest::newRow("during an authorization wait") << true;
}

void tst_LaunchGame::clickWhileDisabledDoesNothing()
{
    QFETCH(bool, duringAuthorizationWait);

    // A client that never confirms keeps the wait open for as long as the test needs it.
    QVERIFY(LaunchTestClient::install(applicationDir(), "never"));
    auto window = readyWindow();
    QPushButton *button = playButton(*window);
    NoticeCatcher catcher;

    if (duringAuthorizationWait) {
        button->click();
        // The report is cleared only after it has appeared. Cleared earlier, it could still be
        // written by the first client and be mistaken for a second launch.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(LaunchTestClient::reportPath(applicationDir())), waitMs);
        LaunchTestClient::clearReport(applicationDir());
    } else {
        // The other way to a disabled button: an updater status that says a check is running.
        window->handleUpdaterStatus(QStringLiteral("VERIFICANDO VERSÃO..."), QString());
    }
    QVERIFY(!button->isEnabled());

    // Calls the slot directly, past the disabled button, so the slot has to refuse by itself. The
    // click below is then ignored by the button.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "launchGame"));
    button->click();
    // Time for a wrongly started client to write its report.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(LaunchTestClient::reportPath(applicationDir())));
    QCOMPARE(catcher.titles, QStringList());
    QVERIFY(!button->isEnabled());

    if (duringAuthorizationWait) {
        // The one wait there is still watches its client.
        LaunchTestClient::stopClients(applicationDir());
        QTRY_COMPARE_WITH_TIMEOUT(catcher.titles.size(), 1, waitMs);
        // Exactly one notice: the refused attempts started no second wait that would report the
        // same end again.
        QCOMPARE(catcher.messages.at(0), endedEarlyMessage);
        QVERIFY(button->isEnabled());
    }
}

void tst_LaunchGame::folderNamedClienteExeIsRefused()
{
    QVERIFY(QDir(applicationDir()).mkdir(QStringLiteral("cliente.exe")));
    auto window = readyWindow();
    QPushButton *button = playButton(*window);
    QVERIFY(button->isEnabled());
    NoticeCatcher catcher;

    button->click();
    // Checked without waiting, as the refusal must come within the click. The folder counts as
    // found, so the notice says that the start failed and not that the client is missing.
    QCOMPARE(catcher.titles, QStringList {startFailedTitle});
    QCOMPARE(catcher.messages, QStringList {startFailedMessage});
    QVERIFY(button->isEnabled());
    QVERIFY(!hasZombieChild());
}

void tst_LaunchGame::clientGoneAtClick()
{
    QVERIFY(LaunchTestClient::install(applicationDir(), "confirm"));
    auto window = readyWindow();
    QPushButton *button = playButton(*window);
    QVERIFY(button->isEnabled());
    // Removed only once the window is ready and the button enabled, so the lookup at the moment of
    // the click has to decide.
    QVERIFY(QFile::remove(QDir(applicationDir()).filePath(QStringLiteral("cliente.exe"))));
    NoticeCatcher catcher;

    button->click();
    QCOMPARE(catcher.titles, QStringList {notFoundTitle});
    QCOMPARE(catcher.messages, QStringList {notFoundMessage});
    QVERIFY(button->isEnabled());
}

void tst_LaunchGame::lookup_data()
{
    QTest::addColumn<QString>("launcherFolder");
    QTest::addColumn<QStringList>("clientFolders");
    QTest::addColumn<QString>("startedIn"); // empty: "Cliente não encontrado"

    // Folders are relative to the temporary root, and "" is the root itself. In the last column ""
    // and QString() differ: the first expects the client in the root, the second, a null string,
    // expects none to be found.
    QTest::newRow("folder Launcher, client in its parent") << "Launcher" << QStringList {""} << "";
    QTest::newRow("folder LAUNCHER, client in its parent") << "LAUNCHER" << QStringList {""} << "";
    QTest::newRow("folder launcher, client in its parent") << "launcher" << QStringList {""} << "";
    QTest::newRow("folder lAuNcHeR, client in its parent") << "lAuNcHeR" << QStringList {""} << "";
    // With a client in both places, the one beside the launcher comes first.
    QTest::newRow("client in both places")
        << "Launcher" << QStringList {"", "Launcher"} << "Launcher";
    QTest::newRow("client beside a launcher in another folder")
        << "Zarvenor" << QStringList {"Zarvenor"} << "Zarvenor";
    QTest::newRow("another folder name, client in its parent")
        << "bin" << QStringList {""} << QString();
    // The name has to match as a whole, ignoring case; starting with "launcher" is not enough.
    QTest::newRow("folder launchers, client in its parent")
        << "launchers" << QStringList {""} << QString();
    QTest::newRow("folder Launcher, no client anywhere")
        << "Launcher" << QStringList() << QString();
}

void tst_LaunchGame::lookup()
{
    QFETCH(QString, launcherFolder);
    QFETCH(QStringList, clientFolders);
    QFETCH(QString, startedIn);

    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(launcherFolder));
    const QString launcherDir = root.filePath(launcherFolder);
    const QString probe = QDir(launcherDir).filePath(QStringLiteral("ZarvenorLauncher"));
    // A real copy and not a link, because the application's folder is taken from the resolved path
    // of the executable.
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), probe));
    for (const QString &folder : clientFolders)
        QVERIFY(LaunchTestClient::install(root.filePath(folder), "confirm"));

    QProcess process;
    // Begins with the current environment, so the copy still finds what this process needed to
    // start.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(probeVariable), QStringLiteral("1"));
    // The probe builds a window, and this platform plugin lets it do so without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(probe, {});
    // The probe's watchdog ends its event loop after 10 s, so a stuck probe exits with 99 within
    // these 20 s.
    QVERIFY(process.waitForFinished(2 * waitMs));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());

    // isNull and not isEmpty, because an empty string here names the root folder.
    if (startedIn.isNull()) {
        QCOMPARE(process.exitCode(), 3);
        // The line break is part of the match, so a path after the equals sign would fail it.
        QVERIFY2(output.contains(QStringLiteral("lookup=\n")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("notice=") + notFoundTitle), qPrintable(output));
        return;
    }
    const QString clientDir = QDir(root.filePath(startedIn)).absolutePath();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(output.contains(QStringLiteral("lookup=%1/cliente.exe\n").arg(clientDir)),
        qPrintable(output));
    QCOMPARE(reportOf(clientDir, "accepted"), QStringLiteral("yes"));
    QCOMPARE(reportOf(clientDir, "cwd"), QDir(clientDir).canonicalPath());
    // In the row with two clients, the one that was not chosen must not have run, which the
    // absence of its report shows.
    for (const QString &folder : clientFolders) {
        if (QDir(root.filePath(folder)).absolutePath() != clientDir)
            QVERIFY(!QFile::exists(LaunchTestClient::reportPath(root.filePath(folder))));
    }
}

int main(int argc, char **argv)
{
    // Decided before a QApplication exists, because the probe creates its own and a process may
    // have only one. The copies made by lookup take this branch.
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe(argc, argv);
    QApplication app(argc, argv);
    tst_LaunchGame test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launchgame.moc"
