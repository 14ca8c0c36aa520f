// zarvenor-xgrab <out.png>: saves what the primary screen of the current display shows.
// The demo uses it under Xvfb, where no screenshot program of a desktop is at hand.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zarvenor-xgrab <out.png>\n");
        return 64;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "zarvenor-xgrab: no screen\n");
        return 1;
    }
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "zarvenor-xgrab: could not save %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
