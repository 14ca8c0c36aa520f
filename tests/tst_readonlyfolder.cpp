// A game installed where the player cannot write (a folder that an administrator installed,
// read-only for everybody else): a current installation still plays, and a check that has to
// record a new state still fails with the state file's message. Each case runs a real program
// as an unprivileged user (when this test runs as root, as CI does, the child drops to
// "nobody"; otherwise the folder's permission bits are enough), against the fixture server on
// the end-to-end launcher's port:
// - headless: the end-to-end launcher, in the client folder, in its headless check mode;
// - window: a copy of this program, with a stand-in "cliente.exe" beside it, shows the real
//   window with its real service working on the client folder and prints its status area.

#include "envelopesigner.h"
#include "fixtureserver.h"
#include "mainwindow.h"
#include "testconfig.h"
#include "testfiles.h"
#include "updaterservicetestaccess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using Access = UpdaterServiceTestAccess;

namespace {
constexpr int runTimeoutMs = 60000;
constexpr uid_t nobodyId = 65534;
const char windowOption[] = "--window-probe";
const QString version = QStringLiteral("1.5.0");
const QByteArray clientContent = "MZ cliente";

// The window run: argv[2] the client folder, argv[3] the site host. Prints the status line
// and the result line once the check has ended.
int runWindow(int argc, char **argv)
{
    if (argc < 4)
        return 64;
    const QString clientDir = QString::fromLocal8Bit(argv[2]);
    setTestSiteHost(QString::fromLocal8Bit(argv[3]));
    QApplication app(argc, argv);
    MainWindow window;
    Access::setClientDirectory(*window.findChild<UpdaterService *>(), clientDir);
    window.show();
    auto *status = window.findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *result = window.findChild<QLabel *>(QStringLiteral("resultLabel"));
    const bool ended = QTest::qWaitFor(
        [status] {
            return status->text() == QStringLiteral("CLIENTE PRONTO")
                || status->text() == QStringLiteral("ATUALIZAÇÃO INTERROMPIDA");
        },
        runTimeoutMs);
    std::printf("status=%s\nresult=%s\n", status->text().toUtf8().constData(),
        result->text().toUtf8().constData());
    return ended ? 0 : 2;
}

// Runs `program` as "nobody" when this process is root.
void dropPrivileges(QProcess &process)
{
    if (::geteuid() != 0)
        return;
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyId) != 0 || ::setuid(nobodyId) != 0)
            ::_exit(125);
    });
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Every folder below and including `root` to `folderMode`, every file to `fileMode`.
bool setTreeModes(const QString &root, mode_t folderMode, mode_t fileMode)
{
    for (const QString &entry : treeOf(root)) {
        const QString path = QDir(root).filePath(entry);
        if (!setMode(path, QFileInfo(path).isDir() ? folderMode : fileMode))
            return false;
    }
    return setMode(root, folderMode);
}
} // namespace

class tst_ReadOnlyFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readOnlyInstallation_data();
    void readOnlyInstallation();
};

void tst_ReadOnlyFolder::initTestCase()
{
    SKIP_WITHOUT_FIXTURE_TLS();
    QVERIFY2(
        QFileInfo(QStringLiteral(ZARVENOR_TEST_LAUNCHER)).isExecutable(), ZARVENOR_TEST_LAUNCHER);
}

void tst_ReadOnlyFolder::readOnlyInstallation_data()
{
    QTest::addColumn<bool>("window");
    QTest::addColumn<QString>("recorded"); // the state file's version
    QTest::addColumn<int>("exitCode"); // headless
    QTest::addColumn<QString>("status"); // window
    QTest::addColumn<QString>("result"); // window
    QTest::addColumn<QStringList>("apiRequests");

    const QStringList versionOnly {QStringLiteral("version")};
    const QStringList wholeCheck {QStringLiteral("version"), QStringLiteral("manifest")};
    const QString ready = QStringLiteral("CLIENTE PRONTO");
    const QString interrupted = QStringLiteral("ATUALIZAÇÃO INTERROMPIDA");
    const QString notSaved = QStringLiteral("Não foi possível salvar o estado da atualização.");
    const QString stale = QStringLiteral("1.4.0");

    QTest::newRow("headless, current installation")
        << false << version << 0 << QString() << QString() << versionOnly;
    QTest::newRow("headless, stale record, every file in order")
        << false << stale << 1 << QString() << QString() << wholeCheck;
    QTest::newRow("window, current installation")
        << true << version << 0 << ready << QStringLiteral("✓ Cliente atualizado e validado")
        << versionOnly;
    QTest::newRow("window, stale record, every file in order")
        << true << stale << 0 << interrupted << notSaved << wholeCheck;
}

void tst_ReadOnlyFolder::readOnlyInstallation()
{
    QFETCH(bool, window);
    QFETCH(QString, recorded);
    QFETCH(int, exitCode);
    QFETCH(QString, status);
    QFETCH(QString, result);
    QFETCH(QStringList, apiRequests);

    FixtureServer server;
    QVERIFY2(server.listen(ZARVENOR_TEST_PORT), qPrintable(server.errorString()));
    server.publishRelease(version, {manifestFile(QStringLiteral("cliente.exe"), clientContent)});

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(setMode(root.path(), 0755)); // reachable by the unprivileged user
    const QString clientDir = QDir(root.path()).filePath(QStringLiteral("Zarvenor"));
    QDir client(clientDir);
    QVERIFY(QDir().mkpath(clientDir));
    QVERIFY(writeFile(client.filePath(QStringLiteral("cliente.exe")), clientContent));
    for (const char *folder : {"data", "modules", "mods"})
        QVERIFY(client.mkpath(QLatin1String(folder)));
    const QString statePath = client.filePath(QLatin1String(stateFileName));
    QVERIFY(writeFile(statePath, stateRecord(recorded)));

    QProcess process;
    if (window) {
        // This program again, from a folder of its own with a stand-in client beside it, where
        // the window looks for the client to start.
        const QString probeDir = QDir(root.path()).filePath(QStringLiteral("probe"));
        QVERIFY(QDir().mkpath(probeDir));
        const QString probe = QDir(probeDir).filePath(QStringLiteral("tst_readonlyfolder"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), probe));
        QVERIFY(writeFile(QDir(probeDir).filePath(QStringLiteral("cliente.exe")), QByteArray()));
        QVERIFY(setTreeModes(probeDir, 0755, 0755));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProgram(probe);
        process.setArguments({QLatin1String(windowOption), clientDir, server.hostAndPort()});
    } else {
        const QString launcher = client.filePath(QStringLiteral("ZarvenorLauncher"));
        QVERIFY(QFile::copy(QStringLiteral(ZARVENOR_TEST_LAUNCHER), launcher));
        process.setProgram(launcher);
        process.setArguments({QStringLiteral("--verify-fast-update")});
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dropPrivileges(process);

    const QStringList entriesBefore = treeOf(clientDir);
    // Read-only for everybody: folders r-x, files r-- (the launcher r-x). The owner's write
    // bit comes back before the folder is removed.
    QVERIFY(setTreeModes(clientDir, 0555, 0444));
    if (!window)
        QVERIFY(setMode(client.filePath(QStringLiteral("ZarvenorLauncher")), 0555));
    const auto writable = qScopeGuard([&clientDir] { setTreeModes(clientDir, 0755, 0644); });

    process.start();
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QVERIFY2(process.waitForFinished(runTimeoutMs), "the program did not end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    if (window) {
        const QByteArray expected
            = "status=" + status.toUtf8() + "\nresult=" + result.toUtf8() + "\n";
        QCOMPARE(process.readAllStandardOutput(), expected);
    }

    QCOMPARE(responseTypes(server.apiRequests()), apiRequests);
    QCOMPARE(readFile(statePath), stateRecord(recorded));
    QCOMPARE(treeOf(clientDir), entriesBefore);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], windowOption) == 0)
        return runWindow(argc, argv);
    QCoreApplication app(argc, argv);
    tst_ReadOnlyFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readonlyfolder.moc"
