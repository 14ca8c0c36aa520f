/*
 * Paints the launcher's backdrop from back to front: sky gradient and glows, fog, stars, three
 * ridges with a castle between the middle and the near one, low fog, embers, and last a noise
 * texture and a vignette. Depth comes from that order, since a later layer is laid over the
 * earlier ones. Positions are mostly fixed canvas pixels, so changing w or h would leave the
 * castle, the glows and the ridges' gradients where they are.
 */
#include "artwork.h"

#include "imageops.h"
#include "noise.h"
#include "palette.h"
#include "scenery.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace artgen {

// The window's backdrop. Widgets cover most of the middle; what shows is the left
// column around the logo, the strip above the news and the bottom band, so the detail
// (castle, embers, the logo's halo) sits there and the rest stays calm and dark.
QImage paintBackground()
{
    const int w = 1600;
    const int h = 900;
    QImage image = newCanvas(w, h);
    // One generator goes to the stars and then to both sets of embers, so the order of these calls
    // is part of the picture.
    Rng rng(0x5A52564Eu);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0.0, QColor(14, 24, 36));
        sky.setColorAt(0.45, QColor(8, 14, 21));
        sky.setColorAt(1.0, palette::abyss);
        p.fillRect(image.rect(), sky);
        glow(p, QPointF(1470, 40), 620, QColor(60, 84, 110, 60));
        glow(p, QPointF(260, 235), 360, QColor(217, 173, 92, 46));
        glow(p, QPointF(260, 235), 190, QColor(240, 190, 100, 30));
    }
    fog(image, Noise(11), QRectF(0, -80, w, 560), QColor(34, 50, 68), 0.45, 260);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        stars(p, rng, QRectF(0, 0, w, 520), 300, 0.8);

        const Noise far(21), mid(22), near(23);
        // The gradient is tied to canvas rows, so a slope's shade depends on its height in the
        // picture. The ridge runs 20 pixels past both sides, which keeps its cut ends out of
        // sight.
        QLinearGradient farFill(0, 520, 0, 900);
        farFill.setColorAt(0.0, QColor(16, 26, 37));
        farFill.setColorAt(1.0, QColor(20, 30, 42));
        fillRimLit(p, ridgeLine(far, -20, w + 20, 800, 330, 520, h, 0.85), farFill,
            QColor(52, 70, 90), QPointF(1.2, -1.6));
        fog(image, Noise(31), QRectF(0, 560, w, 260), QColor(40, 56, 74), 0.35, 180);
    }
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const Noise mid(22);
        QLinearGradient midFill(0, 650, 0, 900);
        midFill.setColorAt(0.0, QColor(13, 21, 30));
        midFill.setColorAt(1.0, QColor(5, 9, 13));
        fillRimLit(p, ridgeLine(mid, -20, w + 20, 860, 200, 380, h, 0.7), midFill,
            QColor(38, 52, 66), QPointF(1.0, -1.4));

        // Castle in the lower left, below the link buttons and beside the status area.
        const Castle keep = castle(QPointF(200, 868), 10.0, 7);
        fillRimLit(p, keep.body, QColor(6, 10, 15), QColor(120, 96, 60), QPointF(1.2, -1.6));
        p.setPen(Qt::NoPen);
        for (const QPointF &window : keep.windows) {
            glow(p, window, 9, QColor(255, 170, 70, 110));
            p.fillRect(QRectF(window.x() - 1.2, window.y() - 2.2, 2.4, 4.4), QColor(255, 196, 110));
        }
        // Takes the third and fourth poles; with fewer than four in the list, mid() returns what
        // is there instead of failing.
        for (const QLineF &pole : keep.flagPoles.mid(2, 2)) {
            p.setPen(QPen(QColor(8, 12, 16), 1.6));
            p.drawLine(pole);
            p.fillPath(banner(pole.p1(), 22, 8, 0.6, true), QColor(120, 30, 24));
        }

        // Painted after the castle, so this ridge hides the castle's foot wherever the two
        // overlap.
        QLinearGradient nearFill(0, 820, 0, 900);
        nearFill.setColorAt(0.0, QColor(7, 11, 16));
        nearFill.setColorAt(1.0, QColor(2, 4, 7));
        fillRimLit(p, ridgeLine(Noise(24), -20, w + 20, 905, 70, 180, h, 0.3), nearFill,
            QColor(30, 40, 52), QPointF(0.8, -1.5));
    }
    fog(image, Noise(41), QRectF(0, 760, w, 200), QColor(30, 42, 56), 0.4, 220);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The lower left gets 60 embers of its own besides its share of the 40 spread over the
        // whole canvas.
        embers(p, rng, QRectF(0, 420, 480, 480), 60, QColor(255, 170, 70, 200), 1.8);
        embers(p, rng, QRectF(0, 0, w, h), 40, QColor(240, 180, 90, 140), 1.2);
    }
    textureNoise(image, Noise(51), 90.0, 0.10, 4);
    vignette(image, 0.65, 0.8);
    return image;
}

} // namespace artgen
