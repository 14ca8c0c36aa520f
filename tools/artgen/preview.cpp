/*
 * Composes a fixed 1600 x 900 picture of the launcher window from PNGs on disk plus text,
 * gradients and frames drawn directly. One painter works from back to front, so the order of the
 * blocks decides what covers what. The small helpers crop and shade artwork, trim icons and set
 * text; they share that painter, and only drawPanel restores its state afterwards. Positions are
 * absolute pixels, so moving one block means checking its neighbours.
 */
#include "preview.h"

#include "imageops.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace artgen {

namespace {

// A file that is missing or unreadable gives a null image; no error is reported from here.
QImage load(const QDir &dir, const char *path)
{
    return QImage(dir.filePath(QString::fromLatin1(path)));
}

// The window's cover crop and shading of an artwork panel.
void drawPanel(QPainter &p, const QRectF &r, const QImage &picture, bool hero)
{
    // Save and restore keep the translation, the pen and the disabled antialiasing from leaking
    // into later drawing.
    p.save();
    p.translate(r.topLeft());
    const double w = r.width(), h = r.height();
    const double a = w / std::max(1.0, h);
    const double b = double(picture.width()) / picture.height();
    QRectF source(0, 0, picture.width(), picture.height());
    // The picture is wider than the panel, so the sides are cut equally: 300 x 100 in a 200 x 100
    // panel keeps 200 columns starting at 50. setLeft holds the right edge still, so the width has
    // to be set after it.
    if (b > a) {
        source.setLeft((picture.width() - picture.height() * a) * 0.5);
        source.setWidth(picture.height() * a);
    } else {
        source.setTop((picture.height() - picture.width() / a) * 0.5);
        source.setHeight(picture.width() / a);
    }
    p.drawImage(QRectF(0, 0, w, h), picture, source);
    p.fillRect(QRectF(0, 0, w, h), QColor(3, 7, 11, hero ? 35 : 25));
    // Above its starting point the gradient repeats its first stop, which is transparent, so only
    // the lower part darkens.
    QLinearGradient bottom(0, h * (hero ? 0.45 : 0.25), 0, h);
    bottom.setColorAt(0, QColor(2, 5, 8, 0));
    bottom.setColorAt(1, QColor(2, 5, 8, hero ? 215 : 240));
    p.fillRect(QRectF(0, 0, w, h), bottom);
    if (hero) {
        QLinearGradient left(0, 0, 0.58 * w, 0);
        left.setColorAt(0, QColor(2, 5, 8, 185));
        left.setColorAt(1, QColor(2, 5, 8, 0));
        p.fillRect(QRectF(0, 0, w, h), left);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(hero ? QColor(154, 111, 40) : QColor(123, 83, 40), hero ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    // One less in each direction puts the right and bottom lines on the panel's last pixels
    // instead of just outside.
    p.drawRect(QRectF(0, 0, w - 1, h - 1));
    p.restore();
}

// Lines a foreground up with the panel behind it. For the 460-high rectangle the factor yields
// 365, the hero panel's height, so both source crops end on the same row when the pictures match
// in size. A 1050 x 600 picture has scale 1 and starts at (600 + 365) / 2 - 460 = 22.5, ending at
// 482.5, just as the panel's centred crop does.
void drawOverlay(QPainter &p, const QRectF &r, const QImage &picture)
{
    const double k = r.width() / picture.width();
    const double v = r.height() / k;
    const double t
        = std::max(0.0, (picture.height() + r.height() * 0.7934782608695652 / k) * 0.5 - v);
    p.drawImage(r, picture, QRectF(0, t, picture.width(), std::min(picture.height() - t, v)));
}

// Cuts an icon down to the box of pixels with alpha above 8, so faint fringes do not shrink the
// visible shape when it is scaled. With no such pixel maxX stays -1 and the image comes back
// whole; a null image stays null.
QImage trimmed(const QImage &icon)
{
    const QImage image = icon.convertToFormat(QImage::Format_ARGB32);
    int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 8) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
    if (maxX < minX)
        return image;
    return image.copy(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

QFont serif(int pixels, bool bold)
{
    QFont f(QStringLiteral("DejaVu Serif"));
    // Pixel size, unlike point size, does not vary with the screen's resolution.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Leaves its font and colour set on the painter, so whatever draws a border afterwards has to set
// its own pen.
void text(QPainter &p, const QRectF &r, const QString &s, const QFont &f, const QColor &c,
    int flags = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags, s);
}

} // namespace

QImage composePreview(const QDir &dir)
{
    QImage image = newCanvas(1600, 900, Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, 1600, 900), load(dir, "backgrounds/launcher_background.png"));
    p.setPen(QPen(QColor(151, 105, 38), 3));
    p.drawRect(QRect(10, 10, 1579, 879));

    // Switched on only after the outer frame, which is therefore drawn with hard pixel edges.
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRectF(65, 40, 390, 390), load(dir, "branding/logo.png"));
    text(
        p, QRectF(500, 53, 360, 58), QStringLiteral("NOTÍCIAS"), serif(28, true), QColor(0xd9ad5c));
    drawPanel(p, QRectF(490, 105, 1050, 365), load(dir, "news/hero_rei_retorna.png"), true);

    // Cards are 340 wide at steps of 355, leaving gaps of 15; the last one ends at 1540, level
    // with the hero panel's right edge.
    const struct
    {
        double x;
        const char *picture;
        QString title, summary;
    } cards[] = {
        {490, "news/card_guerra_guilds.png", QStringLiteral("GUERRA DE GUILDS"),
            QStringLiteral("A batalha pela supremacia começou. Prepare-se!")},
        {845, "news/card_novas_missoes.png", QStringLiteral("NOVAS MISSÕES"),
            QStringLiteral("Desafios épicos aguardam os mais corajosos.")},
        {1200, "news/card_evento_bonus.png", QStringLiteral("EVENTO DE BÔNUS"),
            QStringLiteral("Mais experiência e loot durante todo o mês!")},
    };
    for (const auto &card : cards) {
        const QRectF r(card.x, 480, 340, 205);
        drawPanel(p, r, load(dir, card.picture), false);
        const QRectF inner = r.adjusted(22, 18, -22, -18);
        text(p, QRectF(inner.left(), inner.bottom() - 72, inner.width(), 24), card.title,
            serif(17, true), QColor(0xdeb25f));
        text(p, QRectF(inner.left(), inner.bottom() - 44, inner.width(), 44), card.summary,
            serif(17, false), QColor(0xeee7dc), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    }
    // Reaches 95 pixels above the hero panel and shares its bottom edge at 470. It comes after the
    // panel so the figure stands in front, and before the titles so they stay readable.
    drawOverlay(p, QRectF(490, 10, 1050, 460), load(dir, "news/hero_king_foreground.png"));
    text(p, QRectF(526, 372, 570, 42), QStringLiteral("O REI RETORNA!"), serif(28, true),
        QColor(0xe1ae54));
    text(p, QRectF(526, 414, 650, 30), QStringLiteral("Um novo capítulo começa em Zarvenor."),
        serif(17, false), QColor(0xeee7dc));

    const struct
    {
        double y;
        const char *icon;
        QString label;
    } links[] = {{455, "icons/coins.png", QStringLiteral("COMPRAR COINS")},
        {548, "icons/website.png", QStringLiteral("SITE OFICIAL")},
        {641, "icons/user.png", QStringLiteral("CADASTRAR")}};
    for (const auto &link : links) {
        const QRectF r(60, link.y, 380, 82);
        QLinearGradient bg(0, r.top(), 0, r.bottom());
        bg.setColorAt(0, QColor(25, 36, 48, 245));
        bg.setColorAt(0.5, QColor(12, 20, 29, 248));
        bg.setColorAt(1, QColor(7, 12, 18, 250));
        p.fillRect(r, bg);
        p.setPen(QPen(QColor(0x9b7130), 1));
        // With antialiasing on, the half-pixel inset centres a one-pixel line on a pixel row;
        // without it the line would blur over two.
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        p.fillRect(QRectF(r.left(), r.top(), 3, r.height()), QColor(0xc39039));
        const QImage icon = trimmed(load(dir, link.icon));
        if (!icon.isNull()) {
            // Fits the trimmed icon into a 48 x 48 slot and centres it: a 100 x 50 icon becomes 48
            // x 24 with 12 free pixels above and below.
            const QSizeF size = QSizeF(icon.size()).scaled(48, 48, Qt::KeepAspectRatio);
            p.drawImage(QRectF(r.left() + 25 + (48 - size.width()) / 2,
                            r.center().y() - size.height() / 2, size.width(), size.height()),
                icon);
        }
        text(p, QRectF(r.left() + 83, r.top(), 280, r.height()), link.label, serif(20, true),
            QColor(0xe4bd70));
    }

    text(p, QRectF(350, 735, 560, 38), QStringLiteral("BAIXANDO ATUALIZAÇÃO..."), serif(18, true),
        QColor(0xd9ad5c));
    text(p, QRectF(900, 735, 110, 38), QStringLiteral("62%"), serif(18, true), QColor(0xd9ad5c),
        Qt::AlignRight | Qt::AlignVCenter);
    const QRectF bar(350, 780, 670, 30);
    p.fillRect(bar, QColor(4, 8, 12, 235));
    p.setPen(QPen(QColor(0x8b662d), 1));
    p.drawRect(bar.adjusted(0.5, 0.5, -0.5, -0.5));
    QLinearGradient chunk(0, bar.top() + 4, 0, bar.bottom() - 4);
    chunk.setColorAt(0, QColor(0xf6c34f));
    chunk.setColorAt(0.5, QColor(0xbd7811));
    chunk.setColorAt(1, QColor(0x6d3a05));
    // The fill spans 0.62 of the inner width, 662 * 0.62 = about 410 pixels, and has to agree with
    // the percentage text above.
    p.fillRect(
        QRectF(bar.left() + 4, bar.top() + 4, (bar.width() - 8) * 0.62, bar.height() - 8), chunk);
    text(p, QRectF(350, 817, 670, 34), QStringLiteral("Baixando data/mapas/norte.map (12 de 31)"),
        QFont(QStringLiteral("DejaVu Sans"), 11), QColor(0xbcae92));

    const QRectF play(1080, 735, 455, 115);
    QLinearGradient gold(0, play.top(), 0, play.bottom());
    gold.setColorAt(0, QColor(0xf0be4c));
    gold.setColorAt(0.22, QColor(0xcb8719));
    gold.setColorAt(0.78, QColor(0x9a5709));
    gold.setColorAt(1, QColor(0x5e3103));
    p.fillRect(play, gold);
    p.setPen(QPen(QColor(0xd5a23b), 3));
    // Insetting by half the pen width keeps the three-pixel border inside the button.
    p.drawRect(play.adjusted(1.5, 1.5, -1.5, -1.5));
    text(
        p, play, QStringLiteral("JOGAR AGORA"), serif(31, true), QColor(0x251300), Qt::AlignCenter);
    // The version is joined by literal concatenation, so the macro has to expand to a quoted
    // string.
    text(p, QRectF(1340, 855, 195, 25), QStringLiteral("Versão " ZARVENOR_VERSION),
        QFont(QStringLiteral("DejaVu Sans"), 9), QColor(0x887b67),
        Qt::AlignRight | Qt::AlignVCenter);
    for (const auto &[x, glyph] :
        {std::pair {1450.0, QStringLiteral("—")}, std::pair {1518.0, QStringLiteral("×")}}) {
        const QRectF r(x, 15, 58, 58);
        p.fillRect(r, QColor(9, 13, 17, 235));
        p.setPen(QPen(QColor(0x8b662d), 1));
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(24);
        f.setBold(true);
        text(p, r, glyph, f, QColor(0xd5a54b), Qt::AlignCenter);
    }
    // Painting has to end before the image is returned, or the painter would still be active on
    // it.
    p.end();
    return image;
}

} // namespace artgen
