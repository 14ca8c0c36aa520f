// The Windows program's window, end to end: the deployed ZarvenorLauncher.exe of the Windows
// build (ZARVENOR_WINDOWS_LAUNCHER_DIR, built for 127.0.0.1:ZARVENOR_WINDOWS_TEST_PORT) runs under
// wine64 on a private Xvfb display, installs a client from the fixture server running here into
// an empty folder, and shows its ready state. That state's picture is saved
// (screenshot-ready-windows.png in the test's folder) and compared with the Linux rendering of
// the same state (zarvenor-screenshots): the same size, the frame's colour at its inset, the play
// button enabled. Then "JOGAR AGORA" is clicked (xdotool) and the Windows test client, which
// the launcher installed as cliente.exe, confirms the handshake; the launcher exits 0.
//
// A second case runs the launcher as on a 1600 x 900 screen at 150 % (QT_SCALE_FACTOR 1.5):
// the window fits the screen, as large as fits (1056 x 594, 1584 x 891 on the screen). The
// server is down at first: the check fails and "TENTAR NOVAMENTE" takes the play button's
// place; once the server is up, a click on it runs a new check that installs the client, and
// "JOGAR AGORA" starts it.
//
// The Wine prefix is the one named by $ZARVENOR_WINE_WORK_DIR/prefix-path (wine_setup).

#include "fixtureserver.h"
#include "testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {
constexpr int startMs = 30000;
constexpr int readyMs = 120000;
constexpr int exitMs = 60000;
const QString title = QStringLiteral("Zarvenor Launcher");
const QString version = QStringLiteral("1.0.0");

// Runs a helper program to its end: true when it exits 0, with its standard output in
// `output`; false with a warning that shows its error output.
bool runTool(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment, QByteArray *output = nullptr, int timeoutMs = 20000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program),
            qPrintable(arguments.join(QLatin1Char(' '))),
            process.readAllStandardError().constData());
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// The play button's centre in a launcher window of `size`, relative to its top-left corner, as
// the window lays it out (zarvenor-screenshots renders it offscreen); (-1, -1) when that fails.
QPoint playButtonCentre(const QSize &size)
{
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QByteArray output;
    if (!runTool(QStringLiteral(ZARVENOR_SCREENSHOTS_EXE),
            {QStringLiteral("--play-button"), QString::number(size.width()),
                QString::number(size.height())},
            offscreen, &output))
        return QPoint(-1, -1);
    const QList<QByteArray> numbers = output.simplified().split(' ');
    bool xOk = false;
    bool yOk = false;
    const QPoint centre(numbers.value(0).toInt(&xOk), numbers.value(1).toInt(&yOk));
    return xOk && yOk && numbers.size() == 2 ? centre : QPoint(-1, -1);
}

// Average colour of `area`, so that a comparison is not thrown by one antialiased pixel.
QColor averageColour(const QImage &image, const QRect &area)
{
    qint64 red = 0, green = 0, blue = 0, count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            red += pixel.red();
            green += pixel.green();
            blue += pixel.blue();
            ++count;
        }
    }
    if (count == 0)
        return {};
    return QColor(int(red / count), int(green / count), int(blue / count));
}

int colourDistance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
        std::abs(a.blue() - b.blue())});
}

QString describe(const QColor &colour)
{
    return QStringLiteral("rgb(%1, %2, %3)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}
} // namespace

class tst_WindowWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readyWindowAndPlay();
    void laptopScreenRetryAndPlay();

private:
    // The window's geometry on the display (x, y, width, height), or an empty rectangle.
    QRect windowGeometry() const;
    bool installLauncher(const QString &folder) const;
    // Installs the launcher into `clientDir` and starts it there under Wine with
    // `launcherEnvironment`. Its output is not forwarded: what the launcher starts (the client,
    // Wine's helpers) inherits it.
    bool startLauncher(QProcess &launcher, const QString &clientDir,
        const QProcessEnvironment &launcherEnvironment) const;
    // Ends a launcher that still runs at the end of a case.
    static void stopLauncher(QProcess &launcher);
    // After a click on "JOGAR AGORA": the launcher quits with 0, the test client reports that
    // it confirmed the handshake, and is then told to go. False with the reason otherwise.
    static bool quitAfterPlay(QProcess &launcher, const QString &clientDir, QString &why);
    // The window's picture, taken when the window stood still around the grab; null when
    // there was none. `geometry` receives the window's place on the display.
    QImage grabWindow(QRect &geometry) const;
    // Clicks the display at `point`.
    bool click(const QPoint &point) const;
    // A release whose client program is the Windows test client, served by `server`.
    static QMap<QString, QByteArray> publishRelease(FixtureServer &server);

    QProcessEnvironment environment; // with the private display and the Wine prefix
    QProcess xvfb;
    QTemporaryDir work;
    QString wine;
};

void tst_WindowWine::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY2(
        QFileInfo::exists(QStringLiteral(ZARVENOR_WINDOWS_LAUNCHER_DIR "/ZarvenorLauncher.exe")),
        "the Windows end-to-end launcher is missing: run tools/build-windows.sh");
    QVERIFY2(QFileInfo::exists(QStringLiteral(ZARVENOR_WINDOWS_TESTCLIENT)),
        "the Windows test client is missing: the wine_setup test builds it");
    for (const QString &candidate : {QStandardPaths::findExecutable(QStringLiteral("wine64")),
             QStringLiteral("/usr/lib/wine/wine64")}) {
        if (wine.isEmpty() && QFileInfo(candidate).isExecutable())
            wine = candidate;
    }
    QVERIFY2(!wine.isEmpty(), "wine64 not found (tools/setup-debian.sh installs it)");
    for (const char *tool : {"Xvfb", "xdotool"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
            qPrintable(QStringLiteral("%1 not found (tools/setup-debian.sh installs it)")
                           .arg(QLatin1String(tool))));
    }
    const QString wineWork = qEnvironmentVariable("ZARVENOR_WINE_WORK_DIR");
    QVERIFY2(!wineWork.isEmpty(), "ZARVENOR_WINE_WORK_DIR not set");
    const QString prefix
        = QString::fromUtf8(readFile(wineWork + QStringLiteral("/prefix-path")).trimmed());
    QVERIFY2(QFileInfo(prefix).isDir(), "no Wine prefix: the wine_setup test did not run");

    // A display of our own; Xvfb picks a free number and writes it to descriptor 3.
    const QString displayFile = work.filePath(QStringLiteral("display"));
    xvfb.start(QStringLiteral("bash"),
        {QStringLiteral("-c"),
            QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>\"$0\""),
            displayFile});
    QVERIFY(xvfb.waitForStarted(startMs));
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(displayFile).trimmed().isEmpty(), 20000);
    const QString display
        = QStringLiteral(":") + QString::fromLatin1(readFile(displayFile).trimmed());

    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    // A wineserver left by an earlier test of the prefix keeps the desktop it made, and one
    // made without a display is 1024 x 768: the window would be cut there. A fresh server
    // makes its desktop from this display.
    QString wineserver = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
    if (wineserver.isEmpty())
        wineserver = QStringLiteral("/usr/lib/wine/wineserver");
    for (const QString &option : {QStringLiteral("-k"), QStringLiteral("-p")}) {
        QProcess server;
        server.setProcessEnvironment(environment);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(wineserver, {option});
        QVERIFY2(server.waitForFinished(startMs), "wineserver did not answer");
    }

    // The first Wine program of a wineserver starts the prefix's services, which inherit its
    // output and live as long as the server: started here with no output of ours, CTest's pipe
    // is not held open after the test has ended.
    QProcess warmUp;
    warmUp.setProcessEnvironment(environment);
    warmUp.setStandardOutputFile(QProcess::nullDevice());
    warmUp.setStandardErrorFile(QProcess::nullDevice());
    warmUp.start(wine, {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("exit")});
    QVERIFY2(warmUp.waitForFinished(startMs), "wine64 cmd did not finish");
}

void tst_WindowWine::cleanupTestCase()
{
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000))
            xvfb.kill();
        xvfb.waitForFinished(1000);
    }
}

QRect tst_WindowWine::windowGeometry() const
{
    QByteArray ids;
    if (!runTool(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^%1$").arg(title)},
            environment, &ids))
        return {};
    const QByteArray id = ids.split('\n').value(0).trimmed();
    if (id.isEmpty())
        return {};
    QByteArray shell;
    if (!runTool(QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                QString::fromLatin1(id)},
            environment, &shell))
        return {};
    QMap<QByteArray, int> values;
    for (const QByteArray &line : shell.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    }
    return QRect(
        values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

bool tst_WindowWine::installLauncher(const QString &folder) const
{
    return copyTree(QStringLiteral(ZARVENOR_WINDOWS_LAUNCHER_DIR), folder);
}

bool tst_WindowWine::startLauncher(QProcess &launcher, const QString &clientDir,
    const QProcessEnvironment &launcherEnvironment) const
{
    if (!installLauncher(clientDir))
        return false;
    launcher.setProcessEnvironment(launcherEnvironment);
    launcher.setWorkingDirectory(clientDir);
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.setStandardErrorFile(QProcess::nullDevice());
    launcher.start(wine, {QDir(clientDir).filePath(QStringLiteral("ZarvenorLauncher.exe"))});
    return launcher.waitForStarted(startMs);
}

void tst_WindowWine::stopLauncher(QProcess &launcher)
{
    if (launcher.state() != QProcess::NotRunning) {
        launcher.kill();
        launcher.waitForFinished(5000);
    }
}

bool tst_WindowWine::quitAfterPlay(QProcess &launcher, const QString &clientDir, QString &why)
{
    if (!launcher.waitForFinished(exitMs)) {
        why = QStringLiteral("the launcher did not quit after JOGAR AGORA");
        return false;
    }
    if (launcher.exitStatus() != QProcess::NormalExit || launcher.exitCode() != 0) {
        why = QStringLiteral("the launcher ended with %1").arg(launcher.exitCode());
        return false;
    }
    const QByteArray report
        = readFile(QDir(clientDir).filePath(QStringLiteral("testclient-report.txt")));
    // The client stays until the launcher ends; it sees that and goes too.
    QFile stopFile(QDir(clientDir).filePath(QStringLiteral("testclient-stop")));
    stopFile.open(QIODevice::WriteOnly);
    if (!report.contains("accepted=yes\n")) {
        why = QStringLiteral("the client reported: ") + QString::fromUtf8(report);
        return false;
    }
    return true;
}

QImage tst_WindowWine::grabWindow(QRect &geometry) const
{
    const QString screenPath = work.filePath(QStringLiteral("screen.png"));
    const QRect before = windowGeometry();
    if (before.isEmpty() || !runTool(QStringLiteral(ZARVENOR_XGRAB_EXE), {screenPath}, environment)
        || windowGeometry() != before)
        return QImage();
    geometry = before;
    return QImage(screenPath).copy(geometry).convertToFormat(QImage::Format_RGB32);
}

bool tst_WindowWine::click(const QPoint &point) const
{
    return runTool(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
            QStringLiteral("click"), QStringLiteral("1")},
        environment);
}

QMap<QString, QByteArray> tst_WindowWine::publishRelease(FixtureServer &server)
{
    QFile testClient(QStringLiteral(ZARVENOR_WINDOWS_TESTCLIENT));
    if (!testClient.open(QIODevice::ReadOnly))
        return {};
    const QMap<QString, QByteArray> files {
        {QStringLiteral("cliente.exe"), testClient.readAll()},
        {QStringLiteral("data/mundo.pak"), patterned(3 * 1048576, 7)},
        {QStringLiteral("data/config.ini"), "idioma=pt-BR\n"},
    };
    server.publishClient(version, files);
    return files;
}

void tst_WindowWine::readyWindowAndPlay()
{
    // The Linux rendering of the ready state, at the window's initial size.
    const QString linuxShots = work.filePath(QStringLiteral("linux"));
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QVERIFY(runTool(QStringLiteral(ZARVENOR_SCREENSHOTS_EXE), {linuxShots}, offscreen));
    const QImage linuxReady(QDir(linuxShots).filePath(QStringLiteral("ready.png")));
    QVERIFY(!linuxReady.isNull());

    FixtureServer server;
    QVERIFY2(server.listen(ZARVENOR_WINDOWS_TEST_PORT), qPrintable(server.errorString()));
    const QMap<QString, QByteArray> files = publishRelease(server);
    QVERIFY(!files.isEmpty());

    const QString clientDir = work.filePath(QStringLiteral("Jogos Zarvenor"));
    QProcess launcher;
    QVERIFY(startLauncher(launcher, clientDir, environment));
    const auto stop = qScopeGuard([&launcher] { stopLauncher(launcher); });

    // Ready: the whole release is installed and recorded.
    const QString statePath = QDir(clientDir).filePath(QLatin1String(stateFileName));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(statePath) == stateRecord(version), readyMs);
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(readFile(QDir(clientDir).filePath(it.key())), it.value());

    // The window's picture once the ready state is painted. Wine maps, places and paints the
    // window in steps, so the screen is taken again until the window stood still around the
    // grab and its frame is drawn on all four sides (or the time is up; the checks below then
    // report what the last picture showed).
    const QColor frame(151, 105, 38);
    const auto framePoints = [](const QSize &size) {
        return QList<QPoint> {QPoint(8, size.height() / 2),
            QPoint(size.width() - 9, size.height() / 2), QPoint(size.width() / 3, 8),
            QPoint(size.width() / 3, size.height() - 9)};
    };
    QRect geometry;
    QImage windowsReady;
    QDeadlineTimer paintDeadline(startMs);
    for (bool complete = false; !complete && !paintDeadline.hasExpired();) {
        QTest::qWait(1000);
        const QImage grabbed = grabWindow(geometry);
        if (grabbed.isNull())
            continue;
        windowsReady = grabbed;
        complete = windowsReady.size() == linuxReady.size();
        for (const QPoint &point : framePoints(linuxReady.size()))
            complete = complete && colourDistance(windowsReady.pixelColor(point), frame) <= 8;
    }
    QVERIFY2(!windowsReady.isNull(), "no picture of the launcher window");
    const QString saved = QDir(QStringLiteral(ZARVENOR_WINDOW_WINE_OUT_DIR))
                              .filePath(QStringLiteral("screenshot-ready-windows.png"));
    QVERIFY(QDir().mkpath(QStringLiteral(ZARVENOR_WINDOW_WINE_OUT_DIR)));
    QVERIFY(windowsReady.save(saved, "PNG"));
    qInfo("Windows ready state: %s", qPrintable(saved));

    // Same geometry as on Linux.
    QCOMPARE(windowsReady.size(), linuxReady.size());
    // The frame at its inset (10 design pixels, 8 at the initial scale of 0.8): both pictures
    // have the frame's colour there, on all four sides.
    for (const QPoint &point : framePoints(linuxReady.size())) {
        const QColor onWindows = windowsReady.pixelColor(point);
        const QColor onLinux = linuxReady.pixelColor(point);
        QVERIFY2(colourDistance(onLinux, frame) <= 8,
            qPrintable(QStringLiteral("Linux frame at (%1, %2): %3")
                           .arg(point.x())
                           .arg(point.y())
                           .arg(describe(onLinux))));
        QVERIFY2(colourDistance(onWindows, frame) <= 8,
            qPrintable(QStringLiteral("Windows frame at (%1, %2): %3")
                           .arg(point.x())
                           .arg(point.y())
                           .arg(describe(onWindows))));
    }
    // The play button enabled: its face (a patch left of the label, inside the border) has the
    // colour of the Linux rendering's enabled button, far from the grey of a disabled one.
    // Design rectangle (1080, 735, 455, 115), at 0.8: (864, 588, 364, 92).
    const QRect face(876, 615, 30, 35);
    const QColor windowsFace = averageColour(windowsReady, face);
    const QColor linuxFace = averageColour(linuxReady, face);
    const QColor disabledFace(67, 55, 36);
    QVERIFY2(colourDistance(windowsFace, linuxFace) <= 24,
        qPrintable(describe(windowsFace) + QStringLiteral(" on Windows, ") + describe(linuxFace)
            + QStringLiteral(" on Linux")));
    QVERIFY2(colourDistance(windowsFace, disabledFace) > 60, qPrintable(describe(windowsFace)));

    // "JOGAR AGORA": the centre of the button, (1307.5, 792.5) on the design canvas.
    const QPoint centre = playButtonCentre(geometry.size());
    QVERIFY(centre != QPoint(-1, -1));
    QVERIFY(click(geometry.topLeft() + centre));
    QString why;
    QVERIFY2(quitAfterPlay(launcher, clientDir, why), qPrintable(why));
}

void tst_WindowWine::laptopScreenRetryAndPlay()
{
    // Nothing listens on the launcher's port yet.
    const QString clientDir = work.filePath(QStringLiteral("Jogos Zarvenor 150"));
    QProcessEnvironment scaled = environment;
    // Wine hands WINEQT_* on to the Windows process as QT_*.
    scaled.insert(QStringLiteral("WINEQT_SCALE_FACTOR"), QStringLiteral("1.5"));
    QProcess launcher;
    QVERIFY(startLauncher(launcher, clientDir, scaled));
    const auto stop = qScopeGuard([&launcher] { stopLauncher(launcher); });

    // The button's face (a patch left of its label, inside its border; design rectangle
    // (1080, 735, 455, 115)) is grey while the play button is disabled, gold while the retry
    // button or the enabled play button is there.
    const QColor disabledFace(67, 55, 36);
    QRect geometry;
    const auto faceIsGold = [&] {
        const QImage shown = grabWindow(geometry);
        if (shown.isNull())
            return false;
        const double s = geometry.width() / 1600.0;
        const QRect face(int(1095 * s), int(769 * s), int(37 * s), int(44 * s));
        return colourDistance(averageColour(shown, face), disabledFace) > 60;
    };

    // Each look takes a grab of the screen: looked at every half second, by the clock.
    const auto waitUntil = [](const std::function<bool()> &condition, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(500);
        }
        return true;
    };

    // The failed check: the retry button in the play button's place.
    QVERIFY2(waitUntil(faceIsGold, readyMs), "no retry button");
    const QRect screen(0, 0, 1600, 900);
    QCOMPARE(geometry.size(), QSize(1584, 891));
    QVERIFY(screen.contains(geometry));
    const QPoint inWindow = playButtonCentre(geometry.size());
    QVERIFY(inWindow != QPoint(-1, -1));
    const QPoint centre = geometry.topLeft() + inWindow;
    QVERIFY(!QFileInfo::exists(QDir(clientDir).filePath(QLatin1String(stateFileName))));

    FixtureServer server;
    QVERIFY2(server.listen(ZARVENOR_WINDOWS_TEST_PORT), qPrintable(server.errorString()));
    const QMap<QString, QByteArray> files = publishRelease(server);
    QVERIFY(!files.isEmpty());
    QVERIFY(click(centre));

    // The new check installs the release and enables "JOGAR AGORA".
    const QString statePath = QDir(clientDir).filePath(QLatin1String(stateFileName));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(statePath) == stateRecord(version), readyMs);
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(readFile(QDir(clientDir).filePath(it.key())), it.value());
    QVERIFY2(waitUntil(faceIsGold, startMs), "no enabled play button");

    QVERIFY(click(centre));
    QString why;
    QVERIFY2(quitAfterPlay(launcher, clientDir, why), qPrintable(why));
}

QTEST_GUILESS_MAIN(tst_WindowWine)
#include "tst_windowwine.moc"
