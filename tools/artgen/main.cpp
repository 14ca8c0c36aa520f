// Paints the launcher's pictures and writes them as PNG files under an output folder,
// in the sub-folders the launcher's resource collection uses.

#include "artwork.h"
#include "imageops.h"
#include "preview.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QStringList>

#include <cstdio>

namespace {

// One row of the picture table. The path does double duty: it places the file under OUTPUT_DIR and
// is the text that --only searches.
struct Picture
{
    const char *path;
    QImage (*paint)();
    // Handed to artgen::finished along with the painted image; set for the logo, the hero
    // foreground and the icons.
    bool alpha;
};

const Picture pictures[] = {
    {"branding/logo.png", artgen::paintLogo, true},
    {"backgrounds/launcher_background.png", artgen::paintBackground, false},
    {"news/hero_rei_retorna.png", artgen::paintHero, false},
    {"news/hero_king_foreground.png", artgen::paintHeroForeground, true},
    {"news/card_guerra_guilds.png", artgen::paintGuildWarCard, false},
    {"news/card_novas_missoes.png", artgen::paintNewQuestsCard, false},
    {"news/card_evento_bonus.png", artgen::paintBonusEventCard, false},
    {"icons/coins.png", artgen::paintCoinsIcon, true},
    {"icons/website.png", artgen::paintWebsiteIcon, true},
    {"icons/user.png", artgen::paintUserIcon, true},
};

// Creates missing parent folders first, because QImageWriter does not make them. False means that
// either the folder or the file failed.
bool writePng(const QImage &image, const QString &file)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // Naming the format keeps the output PNG even when the --preview file has another extension or
    // none.
    QImageWriter writer(file, "png");
    // Quality 0 is the strongest zlib compression for PNG; the pixels are lossless anyway.
    writer.setQuality(0);
    return writer.write(image);
}

void usage()
{
    std::fprintf(stderr,
        "usage: zarvenor-artgen OUTPUT_DIR [--only NAME] [--preview FILE]\n"
        "  writes branding/, backgrounds/, news/ and icons/ PNGs under "
        "OUTPUT_DIR;\n"
        "  --only paints the pictures whose path contains NAME;\n"
        "  --preview also composes a window mock-up into FILE\n");
}

} // namespace

int main(int argc, char *argv[])
{
    // No display is needed: painting happens on images only.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable must be set before this constructor reads it, and the application must
    // exist before composePreview uses fonts.
    QGuiApplication app(argc, argv);

    const QStringList args = app.arguments().mid(1);
    QString outputDir, only, previewFile;
    for (int i = 0; i < args.size(); ++i) {
        // An option in last place has no value, so it fails both tests and ends in the usage
        // branch, as does a second folder.
        if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i];
        else if (args[i] == QLatin1String("--preview") && i + 1 < args.size())
            previewFile = args[++i];
        else if (outputDir.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            outputDir = args[i];
        else {
            usage();
            return 2;
        }
    }
    if (outputDir.isEmpty()) {
        usage();
        return 2;
    }

    const QDir out(outputDir);
    for (const Picture &picture : pictures) {
        const QString path = QString::fromLatin1(picture.path);
        // Case-sensitive substring match: "icons/" picks three pictures. A name that matches
        // nothing paints nothing and is not an error.
        if (!only.isEmpty() && !path.contains(only))
            continue;
        const QImage image = artgen::finished(picture.paint(), picture.alpha);
        const QString file = out.filePath(path);
        if (!writePng(image, file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s %dx%d\n", qPrintable(file), image.width(), image.height());
    }
    if (!previewFile.isEmpty()) {
        // The mock-up is read back from the PNGs on disk, so it has to follow the loop; under
        // --only the other pictures come from earlier runs.
        if (!writePng(artgen::composePreview(out), previewFile)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(previewFile));
            return 1;
        }
        std::printf("%s\n", qPrintable(previewFile));
    }
    return 0;
}
