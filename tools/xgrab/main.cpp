// zarvenor-xgrab <out.png> [--trim]: saves what the primary screen of the current display
// shows. The demo uses it under Xvfb, where no screenshot program of a desktop is at hand.
// With --trim, the rows and columns at the edges that have the colour of the top-left pixel
// (an empty desktop around a window) are cut away.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

namespace {
// The smallest rectangle outside which every pixel has the top-left pixel's colour.
QRect contentOf(const QImage &image)
{
    const QRgb ground = image.pixel(0, 0);
    QRect content;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != ground)
                content |= QRect(x, y, 1, 1);
        }
    }
    return content;
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool trim = args.size() == 3 && args.at(2) == QLatin1String("--trim");
    if (args.size() != 2 && !trim) {
        std::fprintf(stderr, "usage: zarvenor-xgrab <out.png> [--trim]\n");
        return 64;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "zarvenor-xgrab: no screen\n");
        return 1;
    }
    QImage shot = screen->grabWindow(0).toImage();
    if (trim && !shot.isNull()) {
        const QRect content = contentOf(shot);
        if (!content.isEmpty())
            shot = shot.copy(content);
    }
    if (shot.isNull() || !shot.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "zarvenor-xgrab: could not save %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
