// zarvenor-icongen <picture.png> <out folder> <size>...: writes <out folder>/icon-<size>.png
// for every size, the picture scaled to fit a transparent square of that size, centred, its
// aspect ratio kept. Qt's smooth scaling averages every source pixel that falls into a target
// pixel, so even the 16-pixel picture is the logo and not a sample of a few of its pixels.
//
// zarvenor-icongen --wizard <picture.png> <out.bmp> <centre>: the installer's side picture,
// 164 x 314 pixels (the size NSIS's wizard pages show), cut from the picture scaled to cover
// it, around the column at <centre> (a fraction of the width, 0 to 1), as a 24-bit BMP.
//
// Exit code 0 on success, 1 when the picture cannot be read or a file cannot be written, 64
// on wrong arguments.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Scaling and saving pictures needs no window system.
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--wizard")) {
        bool ok = false;
        const double centre = args.at(4).toDouble(&ok);
        const QImage picture(args.at(2));
        if (!ok || centre < 0 || centre > 1) {
            std::fprintf(stderr, "zarvenor-icongen: not a fraction: %s\n", qPrintable(args.at(4)));
            return 64;
        }
        if (picture.isNull()) {
            std::fprintf(stderr, "zarvenor-icongen: cannot read %s\n", qPrintable(args.at(2)));
            return 1;
        }
        const QSize size(164, 314);
        const QImage cover
            = picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const int left = std::clamp(
            int(cover.width() * centre) - size.width() / 2, 0, cover.width() - size.width());
        const QImage side
            = cover.copy(QRect(QPoint(left, (cover.height() - size.height()) / 2), size))
                  .convertToFormat(QImage::Format_RGB888);
        if (!side.save(args.at(3), "BMP")) {
            std::fprintf(stderr, "zarvenor-icongen: cannot write %s\n", qPrintable(args.at(3)));
            return 1;
        }
        return 0;
    }
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: zarvenor-icongen <picture.png> <out folder> <size>...\n");
        return 64;
    }
    const QImage picture = QImage(args.at(1)).convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "zarvenor-icongen: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QDir out(args.at(2));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "zarvenor-icongen: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size < 1 || size > 256) {
            std::fprintf(
                stderr, "zarvenor-icongen: not an icon size: %s\n", qPrintable(args.at(i)));
            return 64;
        }
        const QImage scaled
            = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QImage square(size, size, QImage::Format_ARGB32);
        square.fill(Qt::transparent);
        {
            QPainter painter(&square);
            painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
        }
        const QString file = out.filePath(QStringLiteral("icon-%1.png").arg(size));
        if (!square.save(file, "PNG")) {
            std::fprintf(stderr, "zarvenor-icongen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
