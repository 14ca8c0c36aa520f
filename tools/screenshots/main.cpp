// zarvenor-screenshots [--screen <width>x<height>[@<scale>]] <folder>
//     writes start.png, checking.png, ready.png, interrupted.png and notice.png of the launcher
//     window into <folder>. The window opens as it would on a screen of that size (device
//     pixels) and scale factor (default 1920x1080@1, where it opens at 1280 x 720): the
//     pictures are the window's device pixels.
// zarvenor-screenshots --shows <screen.png> <x> <y> <width> <height> <status line>
//     exits 0 when the launcher window at (x, y, width, height) of the screen picture (scale 1)
//     is painted and its status line shows <status line> (an empty one: painted at all), 1
//     when not. The demo takes a screenshot of a state only once the window shows it.
// zarvenor-screenshots --play-button <width> <height>
//     prints "<x> <y>", the centre of the play button (and of the retry button in its place)
//     in a launcher window of that size, relative to the window's top-left corner, truncated
//     to whole pixels. The demo and the Wine window test click there.
//
// The window's update check is switched off (its service is removed before the start timer
// fires); every state is reached through the slots that the service's signals drive. The
// ready state needs a client executable beside this program: an empty "cliente.exe" is put
// there for the run and removed afterwards, unless one was there before. On Qt's offscreen
// platform, unless QT_QPA_PLATFORM names another.

#include "buildconfig.h"
#include "clientlayout.h"
#include "launchernotice.h"
#include "localverification.h"
#include "mainwindow.h"
#include "updaterservice.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
class ClientStandIn
{
public:
    ClientStandIn() :
        path(QDir(QCoreApplication::applicationDirPath())
                 .filePath(Protocol::ClientLayout::clientExecutable))
    {
        if (QFile::exists(path))
            return;
        QFile file(path);
        created = file.open(QIODevice::WriteOnly);
    }
    ~ClientStandIn()
    {
        if (created)
            QFile::remove(path);
    }
    ClientStandIn(const ClientStandIn &) = delete;
    ClientStandIn &operator=(const ClientStandIn &) = delete;

private:
    QString path;
    bool created = false;
};

// The real window, shown at the size it takes on its screen, without its update check: the
// service is removed before its start timer fires.
class LauncherWindow : public MainWindow
{
public:
    LauncherWindow()
    {
        delete findChild<UpdaterService *>();
        show();
    }
};

void showChecking(MainWindow &window)
{
    constexpr double megabyte = 1048576.0;
    window.handleUpdaterStatus(QStringLiteral("CONFERINDO SEU JOGO..."),
        verificationProgressText(213, 377, QStringLiteral("data/maps/vale_sombrio.pak"),
            qint64(812.4 * megabyte), qint64(1424.9 * megabyte)));
    window.handleUpdaterProgress(57);
}

QImage render(QWidget &window)
{
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

bool save(const QImage &image, const QDir &folder, const char *name)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "zarvenor-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    return true;
}

int renderStates(const QString &folderPath)
{
    QDir folder(folderPath);
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "zarvenor-screenshots: cannot create %s\n", qPrintable(folderPath));
        return 1;
    }

    // Each state in a window of its own, since a window runs one check in its life.
    bool ok = true;
    {
        LauncherWindow window;
        ok = save(render(window), folder, "start.png") && ok;
    }
    {
        LauncherWindow window;
        showChecking(window);
        ok = save(render(window), folder, "checking.png") && ok;
    }
    {
        ClientStandIn client;
        LauncherWindow window;
        showChecking(window);
        window.handleUpdaterProgress(100);
        window.handleUpdaterCompleted(QStringLiteral("2.4.1"), 3);
        ok = save(render(window), folder, "ready.png") && ok;

        // The notice over the ready window, as after a refused start. The window and the
        // dialog are separate top-level windows, so the dialog is painted onto the window's
        // picture at its place.
        QImage notice;
        QTimer::singleShot(0, &window, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            notice = render(window);
            QPainter painter(&notice);
            painter.drawPixmap(dialog->frameGeometry().topLeft() - window.frameGeometry().topLeft(),
                dialog->grab());
            painter.end();
            dialog->accept();
        });
        showLauncherNotice(&window, QStringLiteral("Falha ao iniciar"),
            QStringLiteral("Não foi possível iniciar cliente.exe."));
        ok = !notice.isNull() && save(notice, folder, "notice.png") && ok;
    }
    {
        // A download cut off: the message as the service words it, and the retry button.
        LauncherWindow window;
        window.handleUpdaterStatus(QStringLiteral("BAIXANDO ATUALIZAÇÃO..."),
            QStringLiteral("data/maps/vale_sombrio.pak"));
        window.handleUpdaterProgress(35);
        window.handleUpdaterFailure(
            QStringLiteral("Falha ao baixar data/maps/vale_sombrio.pak: Conexão encerrada"));
        ok = save(render(window), folder, "interrupted.png") && ok;
    }
    return ok ? 0 : 1;
}

// Whether the window region of `screen` is painted (not a black or blank frame) and its status
// line shows `status`: compared with the status line of this program's own window of that
// size, which paints the same background, font and colour. A pixel counts as different when a
// channel differs by more than 48; the line shows the text when at most 0.2 % of its pixels do
// (the same rendering differs in none, one other letter in some 90 of a 448 x 30 line).
int compareStatus(const QStringList &args)
{
    const QImage screen = QImage(args.at(2)).convertToFormat(QImage::Format_RGB32);
    bool numbers[4] = {};
    const QRect window(args.at(3).toInt(&numbers[0]), args.at(4).toInt(&numbers[1]),
        args.at(5).toInt(&numbers[2]), args.at(6).toInt(&numbers[3]));
    if (screen.isNull()
        || !std::all_of(std::begin(numbers), std::end(numbers), [](bool b) { return b; })
        || window.isEmpty() || !screen.rect().contains(window)) {
        std::fprintf(stderr, "zarvenor-screenshots: no window at that place of %s\n",
            qPrintable(args.at(2)));
        return 1;
    }
    const QImage shown = screen.copy(window);

    // Painted at all: the background picture is far from black on average.
    qint64 brightness = 0;
    for (int y = 0; y < shown.height(); y += 4) {
        for (int x = 0; x < shown.width(); x += 4)
            brightness += qGray(shown.pixel(x, y));
    }
    const qint64 samples = qint64((shown.height() + 3) / 4) * ((shown.width() + 3) / 4);
    if (brightness < 12 * samples)
        return 1;
    if (args.at(7).isEmpty())
        return 0;

    LauncherWindow reference;
    reference.resize(window.size());
    reference.handleUpdaterStatus(args.at(7), QString());
    QCoreApplication::processEvents();
    if (reference.size() != window.size())
        return 1;
    auto *label = reference.findChild<QLabel *>(QStringLiteral("statusLabel"));
    const QRect line = label->geometry();
    const QImage expected = render(reference).convertToFormat(QImage::Format_RGB32).copy(line);
    const QImage actual = shown.copy(line);
    qint64 different = 0;
    for (int y = 0; y < line.height(); ++y) {
        for (int x = 0; x < line.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            const int distance = std::max({std::abs(qRed(a) - qRed(e)),
                std::abs(qGreen(a) - qGreen(e)), std::abs(qBlue(a) - qBlue(e))});
            if (distance > 48)
                ++different;
        }
    }
    return different * 500 <= qint64(line.width()) * line.height() ? 0 : 1;
}

// --play-button <width> <height>: the play button's centre in a window of that size, laid
// out by the window itself.
int printPlayButtonCentre(const QStringList &args)
{
    bool widthOk = false;
    bool heightOk = false;
    const QSize size(args.at(2).toInt(&widthOk), args.at(3).toInt(&heightOk));
    if (!widthOk || !heightOk || size.isEmpty()) {
        std::fprintf(stderr, "zarvenor-screenshots: --play-button <width> <height>\n");
        return 2;
    }
    LauncherWindow window;
    window.setMinimumSize(0, 0);
    window.resize(size);
    QCoreApplication::processEvents();
    const auto *button = window.findChild<QPushButton *>(QStringLiteral("playButton"));
    if (window.size() != size || !button) {
        std::fprintf(
            stderr, "zarvenor-screenshots: no window of %d x %d\n", size.width(), size.height());
        return 1;
    }
    const QPointF centre = QRectF(button->geometry()).center();
    std::printf("%d %d\n", int(centre.x()), int(centre.y()));
    return 0;
}

// --screen <width>x<height>[@<scale>]: one offscreen screen of that size, and the scale as
// QT_SCALE_FACTOR. Must run before the application object exists.
bool configureScreen(const QString &geometry, QTemporaryDir &work)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+)x(\\d+)(?:@(\\d+(?:\\.\\d+)?))?$"));
    const QRegularExpressionMatch match = form.match(geometry);
    if (!match.hasMatch() || !work.isValid())
        return false;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != QLatin1String("offscreen"))
        return true; // a real platform has screens of its own
    const QJsonObject screen {{QStringLiteral("name"), QStringLiteral("screenshots")},
        {QStringLiteral("x"), 0}, {QStringLiteral("y"), 0},
        {QStringLiteral("width"), match.captured(1).toInt()},
        {QStringLiteral("height"), match.captured(2).toInt()}, {QStringLiteral("logicalDpi"), 96},
        {QStringLiteral("dpr"), 1.0}};
    QFile config(work.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(
               QJsonDocument(QJsonObject {{QStringLiteral("screens"), QJsonArray {screen}}})
                   .toJson())
            < 0)
        return false;
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    qputenv("QT_SCALE_FACTOR", match.captured(3).isEmpty() ? "1" : match.captured(3).toLatin1());
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QString screen = QStringLiteral("1920x1080@1");
    if (argc > 2 && std::strcmp(argv[1], "--screen") == 0)
        screen = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir work;
    if (!configureScreen(screen, work)) {
        std::fprintf(stderr, "zarvenor-screenshots: --screen <width>x<height>[@<scale>]\n");
        return 2;
    }

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zarvenor"));
    QCoreApplication::setApplicationName(QStringLiteral("Zarvenor Launcher"));
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));

    QStringList args = QCoreApplication::arguments();
    if (args.size() == 8 && args.at(1) == QLatin1String("--shows"))
        return compareStatus(args);
    if (args.size() == 4 && args.at(1) == QLatin1String("--play-button"))
        return printPlayButtonCentre(args);
    if (args.size() > 2 && args.at(1) == QLatin1String("--screen"))
        args.remove(1, 2);
    if (args.size() != 2 || args.at(1).startsWith(QLatin1String("--"))) {
        std::fprintf(stderr,
            "usage: zarvenor-screenshots [--screen <width>x<height>[@<scale>]] <folder>\n"
            "       zarvenor-screenshots --shows <screen.png> <x> <y> <width> <height> "
            "<status line>\n"
            "       zarvenor-screenshots --play-button <width> <height>\n");
        return 2;
    }
    return renderStates(args.at(1));
}
