// One launcher per client folder, with the real end-to-end launcher (built for
// 127.0.0.1:ZARVENOR_TEST_PORT):
// - two headless checks of one empty folder started together both complete, and every file is
//   downloaded once: the second waits for the first's check and then finds the game current;
// - under Xvfb, a second window-mode launcher of a folder ends with 0 and leaves the first
//   one's window the only one. The first opens on a 1366 x 768 screen at 125 % and fits it.

#include "envelopesigner.h"
#include "fixtureserver.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
constexpr int exitTimeoutMs = 60000;
const QString title = QStringLiteral("Zarvenor Launcher");

// Copies the end-to-end launcher into `folder`; its path there, or empty.
QString installLauncher(const QString &folder)
{
    const QString target = QDir(folder).filePath(QStringLiteral("ZarvenorLauncher"));
    if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(ZARVENOR_TEST_LAUNCHER), target))
        return QString();
    return target;
}

// Runs a helper to its end; its standard output, or a null array when it failed.
QByteArray runTool(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return QByteArray();
    const QByteArray output = process.readAllStandardOutput();
    return process.exitCode() == 0 ? (output.isNull() ? QByteArray("") : output) : QByteArray();
}
} // namespace

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoHeadlessChecks();
    void twoWindows();

private:
    QTemporaryDir runtimeDir; // created 0700, as Qt wants it
};

void tst_SingleInstance::initTestCase()
{
    QVERIFY(runtimeDir.isValid());
    QVERIFY2(
        QFileInfo(QStringLiteral(ZARVENOR_TEST_LAUNCHER)).isExecutable(), ZARVENOR_TEST_LAUNCHER);
}

void tst_SingleInstance::twoHeadlessChecks()
{
    SKIP_WITHOUT_FIXTURE_TLS();
    FixtureServer server;
    QVERIFY2(server.listen(ZARVENOR_TEST_PORT), qPrintable(server.errorString()));
    const QString version = QStringLiteral("2.1.0");
    const QMap<QString, QByteArray> release {{QStringLiteral("cliente.exe"), "MZ cliente"},
        {QStringLiteral("data/mundo.pak"), patterned(600000, 4)},
        {QStringLiteral("data/config.ini"), "idioma=pt-BR\n"},
        {QStringLiteral("modules/nucleo.mod"), patterned(5000, 5)},
        {QStringLiteral("mods/LEIA-ME.txt"), "mods\n"}};
    const QList<UpdaterService::ManifestFile> files = server.publishClient(version, release);
    // The big file takes about a second, so that the second check starts while the first
    // one downloads.
    FixtureResponse slow {200, release.value(QStringLiteral("data/mundo.pak"))};
    slow.chunkSize = 16384;
    slow.bytesPerSecond = 600000;
    server.setResponse(
        "GET", FixtureServer::clientPath(version) + QStringLiteral("data/mundo.pak"), slow);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString clientDir = QDir(root.path()).filePath(QStringLiteral("Zarvenor"));
    const QString launcher = installLauncher(clientDir);
    QVERIFY(!launcher.isEmpty());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    std::unique_ptr<QProcess> runs[2];
    for (auto &run : runs) {
        run = std::make_unique<QProcess>();
        run->setProcessEnvironment(environment);
        run->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run->start(launcher, {QStringLiteral("--verify-fast-update")});
        QVERIFY2(run->waitForStarted(), qPrintable(run->errorString()));
    }
    for (auto &run : runs) {
        QVERIFY2(run->waitForFinished(exitTimeoutMs), "a launcher did not exit");
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run->exitCode(), 0);
    }

    for (const UpdaterService::ManifestFile &file : files) {
        const QString path = FixtureServer::clientPath(version) + file.path;
        QVERIFY2(server.requests("GET", path).size() == 1, qPrintable(file.path));
        QCOMPARE(readFile(QDir(clientDir).filePath(file.path)), release.value(file.path));
    }
    // One whole check, then the fast path of the second.
    QStringList checks = responseTypes(server.apiRequests());
    checks.sort();
    QCOMPARE(checks,
        QStringList(
            {QStringLiteral("manifest"), QStringLiteral("version"), QStringLiteral("version")}));
    QCOMPARE(
        readFile(QDir(clientDir).filePath(QLatin1String(stateFileName))), stateRecord(version));
}

void tst_SingleInstance::twoWindows()
{
    for (const char *tool : {"Xvfb", "xdotool"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
            qPrintable(QStringLiteral("%1 not found (tools/setup-debian.sh installs it)")
                           .arg(QLatin1String(tool))));
    }

    // A laptop screen of its own; Xvfb picks a free display number and writes it to fd 3.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString displayFile = work.filePath(QStringLiteral("display"));
    QProcess xvfb;
    xvfb.start(QStringLiteral("bash"),
        {QStringLiteral("-c"),
            QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>\"$0\""),
            displayFile});
    QVERIFY(xvfb.waitForStarted());
    const auto stopXvfb = qScopeGuard([&xvfb] {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000))
            xvfb.kill();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(displayFile).trimmed().isEmpty(), 20000);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"),
        QStringLiteral(":") + QString::fromLatin1(readFile(displayFile).trimmed()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.25"));
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCREEN_SCALE_FACTORS"})
        environment.remove(QLatin1String(name));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString launcher
        = installLauncher(QDir(root.path()).filePath(QStringLiteral("Zarvenor")));
    QVERIFY(!launcher.isEmpty());

    const auto windows = [&environment] {
        const QByteArray ids = runTool(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^%1$").arg(title)},
            environment);
        QByteArrayList list = ids.trimmed().split('\n');
        list.removeAll(QByteArray());
        return list;
    };

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(launcher, QStringList());
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    const auto stopFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished(5000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(windows().size() == 1, 30000);
    const QByteArray id = windows().constFirst();

    // The window fits the screen: 1088 x 612 logical pixels, 1360 x 765 on the screen.
    const QByteArray shell = runTool(QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)},
        environment);
    QMap<QByteArray, int> geometry;
    for (const QByteArray &line : shell.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            geometry.insert(line.left(equals), line.mid(equals + 1).toInt());
    }
    const QRect shown(geometry.value("X"), geometry.value("Y"), geometry.value("WIDTH"),
        geometry.value("HEIGHT"));
    QCOMPARE(shown.size(), QSize(1360, 765));
    QVERIFY(QRect(0, 0, 1366, 768).contains(shown));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(launcher, QStringList());
    QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
    QVERIFY2(second.waitForFinished(exitTimeoutMs), "the second launcher did not end");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(windows(), QByteArrayList {id});
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
