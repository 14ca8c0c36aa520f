// The launcher window's first size on ordinary laptop screens: each case runs this program
// again on Qt's offscreen platform with one screen of the given size and QT_SCALE_FACTOR (both
// are read when the application object is made, so a case needs a process of its own). That
// run shows the real window and reports where it and its status area lie; the test checks
// that the play button and the status area are inside the screen's available area and that
// the window is as large as fits.

#include "mainwindow.h"
#include "support/windowtesting.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

using namespace WindowTesting;

namespace {
const char measureOption[] = "--measure-window";

QJsonArray rectJson(const QRect &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QRect rectFrom(const QJsonValue &value)
{
    const QJsonArray a = value.toArray();
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

// A child's rectangle in screen coordinates (logical pixels).
QRect onScreen(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The measuring run: the real window, without its update check, shown on the screen the
// platform was given; prints one JSON object.
int measureWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    MainWindow window;
    removeUpdater(window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    // A failed check: the retry button in the play button's place.
    window.handleUpdaterFailure(
        QStringLiteral("Falha ao baixar data/mundo.pak: Conexão encerrada"));
    QCoreApplication::processEvents();

    const QScreen *screen = window.screen();
    QRect statusArea;
    for (const char *name : {"statusLabel", "percentLabel", "resultLabel"})
        statusArea |= onScreen(window.findChild<QLabel *>(QLatin1String(name)));
    statusArea |= onScreen(window.findChild<QProgressBar *>());

    const QJsonObject report {
        {QStringLiteral("available"), rectJson(screen->availableGeometry())},
        {QStringLiteral("devicePixelRatio"), screen->devicePixelRatio()},
        {QStringLiteral("window"), rectJson(window.frameGeometry())},
        {QStringLiteral("minimum"), QJsonArray {window.minimumWidth(), window.minimumHeight()}},
        {QStringLiteral("play"),
            rectJson(onScreen(window.findChild<QPushButton *>(QStringLiteral("playButton"))))},
        {QStringLiteral("retry"),
            rectJson(onScreen(window.findChild<QPushButton *>(QStringLiteral("retryButton"))))},
        {QStringLiteral("statusArea"), rectJson(statusArea)},
    };
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}
} // namespace

class tst_WindowFit : public QObject
{
    Q_OBJECT

private slots:
    void firstSize_data();
    void firstSize();
};

void tst_WindowFit::firstSize_data()
{
    QTest::addColumn<QSize>("screen"); // device pixels
    QTest::addColumn<QString>("scale"); // QT_SCALE_FACTOR
    QTest::addColumn<QSize>("window"); // logical pixels
    QTest::addColumn<QSize>("minimum");

    const QSize usualMinimum(960, 540);
    QTest::newRow("1366 x 768 at 125 %")
        << QSize(1366, 768) << QStringLiteral("1.25") << QSize(1088, 612) << usualMinimum;
    QTest::newRow("1600 x 900 at 150 %")
        << QSize(1600, 900) << QStringLiteral("1.5") << QSize(1056, 594) << usualMinimum;
    QTest::newRow("1920 x 1080 at 200 %")
        << QSize(1920, 1080) << QStringLiteral("2") << QSize(960, 540) << usualMinimum;
    QTest::newRow("1280 x 720 at 100 %")
        << QSize(1280, 720) << QStringLiteral("1") << QSize(1280, 720) << usualMinimum;
    QTest::newRow("1280 x 720 at 150 %: the minimum lowered to what fits")
        << QSize(1280, 720) << QStringLiteral("1.5") << QSize(848, 477) << QSize(848, 477);
    QTest::newRow("1920 x 1080 at 150 %")
        << QSize(1920, 1080) << QStringLiteral("1.5") << QSize(1280, 720) << usualMinimum;
}

void tst_WindowFit::firstSize()
{
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    QFETCH(QSize, window);
    QFETCH(QSize, minimum);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString config = work.filePath(QStringLiteral("screen.json"));
    QFile configFile(config);
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    const QJsonObject screenConfig {{QStringLiteral("name"), QStringLiteral("laptop")},
        {QStringLiteral("x"), 0}, {QStringLiteral("y"), 0},
        {QStringLiteral("width"), screen.width()}, {QStringLiteral("height"), screen.height()},
        {QStringLiteral("logicalDpi"), 96}, {QStringLiteral("dpr"), 1.0}};
    configFile.write(
        QJsonDocument(QJsonObject {{QStringLiteral("screens"), QJsonArray {screenConfig}}})
            .toJson());
    configFile.close();

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=%1").arg(config));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    environment.remove(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {QLatin1String(measureOption)});
    QVERIFY2(run.waitForFinished(60000), "the measuring run did not end");
    QCOMPARE(run.exitCode(), 0);
    const QJsonObject report = QJsonDocument::fromJson(run.readAllStandardOutput()).object();
    QVERIFY(!report.isEmpty());

    const QRect available = rectFrom(report.value(QStringLiteral("available")));
    const QRect shown = rectFrom(report.value(QStringLiteral("window")));
    const QRect play = rectFrom(report.value(QStringLiteral("play")));
    const QRect retry = rectFrom(report.value(QStringLiteral("retry")));
    const QRect statusArea = rectFrom(report.value(QStringLiteral("statusArea")));
    const QJsonArray shownMinimum = report.value(QStringLiteral("minimum")).toArray();

    QCOMPARE(report.value(QStringLiteral("devicePixelRatio")).toDouble(), scale.toDouble());
    QCOMPARE(shown.size(), window);
    QCOMPARE(QSize(shownMinimum.at(0).toInt(), shownMinimum.at(1).toInt()), minimum);
    QVERIFY2(available.contains(shown), qPrintable(QStringLiteral("window outside the screen")));
    // Centred: the margins on either side differ by the odd pixel at most.
    QVERIFY(qAbs((shown.left() - available.left()) - (available.right() - shown.right())) <= 1);
    QVERIFY(qAbs((shown.top() - available.top()) - (available.bottom() - shown.bottom())) <= 1);
    QVERIFY(available.contains(play));
    QVERIFY(available.contains(retry));
    QVERIFY(available.contains(statusArea));
    // As large as fits: one step of 16 x 9 more would not.
    QVERIFY(shown.width() + 16 > available.width() || shown.height() + 9 > available.height()
        || shown.width() == 1280);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], measureOption) == 0)
        return measureWindow(argc, argv);
    QCoreApplication app(argc, argv);
    tst_WindowFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfit.moc"
