/*
 * Paints a battle at dusk: a burning sky, two strongholds, two armies meeting in the middle and a
 * pair of crossed swords above them. The left side flies blue banners and the right side red ones,
 * and most right-hand parts mirror the left by a changed sign. The layers go from far to near,
 * with clouds and fog applied between the painters' blocks, so no painter is open on the card
 * while its pixels are reworked. The random parts use separate fixed seeds for fire, armies and
 * sparks, so changing one of these leaves the others' draws alone.
 */
#include "artwork.h"

#include "cardkit.h"
#include "imageops.h"
#include "noise.h"
#include "palette.h"
#include "scenery.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace artgen {

QImage paintGuildWarCard()
{
    QImage image = newCanvas(cardWidth, cardHeight);
    {
        QPainter p(&image);
        p.fillRect(image.rect(),
            vertical(0, 640,
                {{0.0, QColor(22, 8, 12)}, {0.45, QColor(90, 24, 20)}, {0.8, QColor(200, 80, 34)},
                    {1.0, QColor(250, 150, 60)}}));
        glow(p, QPointF(836, 560), 700, QColor(255, 120, 40, 120));
    }
    // Both cloud layers share this light, placed near the glow on the horizon, so they are lit
    // from the same spot. Their bands overlap between rows 240 and 360.
    const CloudLight light {QPointF(836, 600), 600, QPointF(0, 10)};
    clouds(image, Noise(201), QRectF(0, -60, cardWidth, 420), QColor(30, 12, 14),
        QColor(255, 130, 60), 0.6, 380, light);
    clouds(image, Noise(202), QRectF(0, 240, cardWidth, 300), QColor(70, 22, 18),
        QColor(255, 170, 90), 0.45, 320, light);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Two strongholds on their hills.
        const QLinearGradient hill
            = vertical(420, 700, {{0.0, QColor(70, 22, 22)}, {1.0, QColor(30, 10, 12)}});
        const QBrush rim
            = around(QPointF(836, 560), 700, QColor(255, 170, 80), QColor(120, 40, 30));
        fillRimLit(p, ridgeLine(Noise(203), -10, cardWidth + 10, 640, 180, 280, cardHeight, 0.7),
            hill, rim, QPointF(0, -2.5));
        const Castle west = castle(QPointF(300, 520), 11, 21);
        const Castle east = castle(QPointF(1380, 506), 12, 22);
        for (const Castle *c : {&west, &east}) {
            // Comparing addresses tells the sides apart. The rim offset points towards the middle
            // of the card for both castles, where the rim brush is brightest.
            fillRimLit(p, c->body, QColor(30, 10, 14), rim, QPointF(c == &west ? 1.5 : -1.5, -1.5));
            for (const QPointF &w : c->windows)
                glow(p, w, 10, QColor(255, 170, 70, 170));
            int i = 0;
            for (const QLineF &pole : c->flagPoles) {
                p.setPen(QPen(QColor(30, 10, 14), 2));
                p.drawLine(pole);
                p.setPen(Qt::NoPen);
                const bool isWest = c == &west;
                // The negative width turns the east's flags round. The counter starts again for
                // each castle and gives the flags of one castle different values, 1, 2, 3 and so
                // on.
                p.fillPath(banner(pole.p1(), isWest ? 30 : -30, 11, ++i, true),
                    isWest ? QColor(40, 80, 160) : QColor(170, 30, 24));
            }
        }
        // The burning east keep.
        glow(p, QPointF(1380, 420), 240, QColor(255, 120, 30, 120));
        QImage flames = newCanvas(cardWidth, cardHeight);
        {
            QPainter fp(&flames);
            fp.setRenderHint(QPainter::Antialiasing);
            Rng rng(300);
            QList<QPointF> seats;
            // Fire starts 30 below the end of each pole that doesn't carry the flag, and at eight
            // random spots on the keep.
            for (const QLineF &pole : east.flagPoles)
                seats << pole.p2() + QPointF(0, 30);
            for (int i = 0; i < 8; ++i)
                seats << QPointF(1380 + rng.range(-70, 70), 470 + rng.range(0, 20));
            for (const QPointF &b : seats) {
                // The first pass paints the orange flame, the second a smaller one with a pale
                // foot on top of it. Each draws its own size and sway, so a core of up to 42 can
                // rise above an outer flame of only 28.
                for (int k = 0; k < 2; ++k) {
                    QPainterPath flame;
                    const double fh = rng.range(28, 70) * (k ? 0.6 : 1.0);
                    const double fw = rng.range(7, 12) * (k ? 0.6 : 1.0);
                    const double sway = rng.range(-10, 4);
                    flame.moveTo(b + QPointF(-fw, 0));
                    flame.cubicTo(b + QPointF(-fw * 1.2, -fh * 0.45),
                        b + QPointF(sway - fw * 0.3, -fh * 0.7), b + QPointF(sway, -fh));
                    flame.cubicTo(b + QPointF(sway + fw * 0.2, -fh * 0.6),
                        b + QPointF(fw * 1.2, -fh * 0.4), b + QPointF(fw, 0));
                    flame.quadTo(b + QPointF(0, fw * 0.6), b + QPointF(-fw, 0));
                    fp.fillPath(flame,
                        vertical(b.y() - fh, b.y(),
                            {{0.0, QColor(220, 50, 10, 0)}, {0.5, QColor(255, 110, 20, 200)},
                                {1.0,
                                    k ? QColor(255, 240, 170, 240) : QColor(255, 190, 70, 230)}}));
                }
            }
        }
        // The blur runs after the flames' painter has ended and before they are put on the card,
        // so the castle's edges stay sharp.
        blur(flames, 1);
        p.drawImage(0, 0, flames);
    }
    fog(image, Noise(204), QRectF(0, 420, cardWidth, 260), QColor(120, 40, 26), 0.4, 220);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        Rng rng(0x6172);
        // Two hosts meeting in the middle of the field.
        const QColor host(24, 8, 10);
        const QBrush rim
            = around(QPointF(836, 600), 600, QColor(255, 180, 90), QColor(110, 36, 26));
        // The hosts cover x 40 to 840 and 832 to 1632: they overlap by 8 pixels around the card's
        // centre, 836, leaving no gap at the front.
        const Army westHost = army(rng, 40, 840, 720, 88, 64, true);
        const Army eastHost = army(rng, 832, 1632, 720, 88, 64, false);
        // Both sides are joined into copies, so one fill serves both armies while westHost and
        // eastHost keep their own paths. Spears go first, so that the bodies cover their lower
        // parts.
        QPainterPath spears = westHost.spears, bodies = westHost.bodies;
        spears.addPath(eastHost.spears);
        bodies.addPath(eastHost.bodies);
        fillRimLit(p, spears, host, rim, QPointF(0, -1.5));
        fillRimLit(p, bodies, host, rim, QPointF(0, -2.0));
        for (const Army *a : {&westHost, &eastHost}) {
            int i = 0;
            for (const QPointF &top : a->standardTops) {
                const bool isWest = a == &westHost;
                p.fillPath(banner(top + QPointF(0, 10), isWest ? 40 : -40, 26, ++i, false),
                    isWest ? QColor(40, 80, 170) : QColor(180, 30, 24));
            }
        }
        // The clash: a flare where the fronts touch.
        glow(p, QPointF(836, 640), 260, QColor(255, 190, 90, 150));
        glow(p, QPointF(836, 640), 80, QColor(255, 240, 190, 200));
    }
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The guilds' blades crossed above the battle.
        const QPointF cross(836, 330);
        const QPointF west(606, 730), east(1066, 730);
        // The line runs from the lower corner through the crossing and on by 0.72 of the same
        // distance: from (606, 730) through (836, 330) to about (1002, 42). Any factor above 0
        // keeps the crossing on both blades, where the flare is painted.
        paintBladeSword(p, west, cross + (cross - west) * 0.72, 40, QPointF(2.5, 2.5));
        paintBladeSword(p, east, cross + (cross - east) * 0.72, 40, QPointF(-2.5, 2.5));
        glow(p, cross, 160, QColor(255, 200, 110, 170));
        glow(p, cross, 50, QColor(255, 250, 220, 230));
        p.fillPath(sparkle(cross, 90), QColor(255, 248, 226, 235));
        Rng rng(0x5a7c);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 60; ++i) {
            const double a = rng.range(0, 6.2832);
            const double d = rng.range(30, 260);
            // The sparks fill a ring flattened to 0.8 of its width, each a streak of 14 pixels
            // pointing away from the crossing. With a = 0 and d = 100 it runs from x 936 to 950.
            const QPointF s = cross + QPointF(std::cos(a) * d, std::sin(a) * d * 0.8);
            const QPointF t = s + QPointF(std::cos(a) * 14, std::sin(a) * 14);
            p.setPen(QPen(QColor(255, 220, 140, int(rng.range(120, 240))), rng.range(1.5, 3.5),
                Qt::SolidLine, Qt::RoundCap));
            p.drawLine(s, t);
        }
        embers(p, rng, QRectF(0, 0, cardWidth, cardHeight), 120, QColor(255, 150, 60, 220), 2.8);
    }
    textureNoise(image, Noise(205), 110, 0.07, 4);
    vignette(image, 0.5, 0.85);
    return image;
}

} // namespace artgen
