/*
 * Paints a treasure chest bursting with light in front of a violet wall with a rune circle. The
 * wall is painted and fogged first; the hoard then follows in a second painter whose origin is
 * moved up, in the order rays, floor, heaps, lid, brimming coins, box and flying pieces. That
 * order makes the chest look filled, because the coins cover the lid's lower edge and the box
 * front covers the coins. Each painter on the card ends with its block before fog, textureNoise or
 * vignette takes the image itself.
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

QImage paintBonusEventCard()
{
    QImage image = newCanvas(cardWidth, cardHeight);
    // The source of the rays and of the glow behind the chest, given before the upward shift: it
    // appears at y 350 on the finished card.
    const QPointF heart(836, 470);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(
            image.rect(), around(QPointF(836, 420), 1000, QColor(70, 36, 96), QColor(8, 6, 18)));
        // A rune circle on the back wall.
        p.setBrush(Qt::NoBrush);
        for (double r : {300.0, 270.0, 180.0}) {
            p.setPen(QPen(QColor(190, 140, 255, r > 200 ? 70 : 50), r > 280 ? 5 : 3));
            p.drawEllipse(QPointF(836, 250), r, r);
        }
        // 24 marks, one every 15 degrees, sit at radius 285, midway between the circles of 270 and
        // 300. The second stroke stops at the mark's centre, so each is a three-armed rune and not
        // a full cross.
        for (int i = 0; i < 24; ++i) {
            const double a = i * 3.14159265 / 12.0;
            const QPointF c(836 + std::cos(a) * 285, 250 + std::sin(a) * 285);
            p.setPen(QPen(QColor(220, 180, 255, 90), 3));
            p.drawLine(c + QPointF(-8, -8), c + QPointF(8, 8));
            p.drawLine(c + QPointF(-8, 8), c + QPointF(0, 0));
        }
        QPolygonF star;
        for (int i = 0; i < 6; ++i) {
            // The factors reduce to steps of 4 pi / 5, or 144 degrees, starting at the top, which
            // joins every second corner of a pentagon into a five-pointed star. Point 1 lies at 54
            // degrees, about (942, 396); point 5 has turned 720 degrees and lands on point 0,
            // closing the polyline.
            const double a = -3.14159265 / 2 + i * 2 * 3.14159265 * 2 / 5.0 / 2 * 2;
            star << QPointF(836 + std::cos(a) * 180, 250 + std::sin(a) * 180);
        }
        p.setPen(QPen(QColor(200, 150, 255, 60), 3));
        p.drawPolyline(star);
        glow(p, QPointF(836, 250), 420, QColor(150, 90, 220, 70));
    }
    fog(image, Noise(221), QRectF(0, 0, cardWidth, 560), QColor(90, 50, 130), 0.3, 300);
    {
        // The shift by -120 holds for everything this painter draws, so the floor is made 400
        // high: its rows 700 to 1100 land on 580 to 980 and still cover the card's bottom at 941.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The whole hoard sits higher than drawn, clear of the card's texts.
        p.translate(0, -120);
        // Light pouring up out of the open chest.
        QImage rays = newCanvas(cardWidth, cardHeight);
        {
            // The rays get an image of their own so that the blur softens them alone. This painter
            // is not shifted; the rays move up with the rest when their image is drawn through p.
            QPainter rp(&rays);
            rp.setRenderHint(QPainter::Antialiasing);
            rp.setPen(Qt::NoPen);
            Rng rng(0x2a75);
            for (int i = 0; i < 14; ++i) {
                const double a = -3.14159265 / 2 + rng.range(-0.75, 0.75);
                const double s = rng.range(0.03, 0.07);
                QPolygonF ray;
                ray << heart << heart + QPointF(std::cos(a - s) * 1100, std::sin(a - s) * 1100)
                    << heart + QPointF(std::cos(a + s) * 1100, std::sin(a + s) * 1100);
                // The light has faded out at 700, well before the triangle's far edge at about
                // 1100, so that edge doesn't show.
                QRadialGradient fade(heart, 700);
                fade.setColorAt(0.0, QColor(255, 220, 140, int(rng.range(60, 110))));
                fade.setColorAt(1.0, QColor(255, 220, 140, 0));
                rp.setBrush(fade);
                rp.drawPolygon(ray);
            }
        }
        blur(rays, 8);
        // Screen can only brighten what lies below. Normal mode has to return before the floor and
        // the chest, whose dark colours would hardly show otherwise.
        p.setCompositionMode(QPainter::CompositionMode_Screen);
        p.drawImage(0, 0, rays);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        glow(p, heart, 420, QColor(255, 200, 100, 110));

        // Stone floor.
        p.fillRect(QRectF(0, 700, cardWidth, 400),
            vertical(700, 941, {{0.0, QColor(40, 26, 40)}, {1.0, QColor(12, 8, 14)}}));
        glow(p, QPointF(836, 720), 600, QColor(255, 180, 90, 70));

        // Heaps of coins on the floor around the chest.
        Rng rng(0xc017);
        for (int i = 0; i < 420; ++i) {
            const double side = rng.uniform() < 0.5 ? -1 : 1;
            // An exponent below 1 pushes coins outwards: a draw of 0.5 gives about 322 instead of
            // 280.
            const double d = std::pow(rng.uniform(), 0.8) * 560;
            const double x = 836 + side * (240 + d * rng.range(0.2, 1.0));
            // The heap is tallest beside the chest and flattens outwards: y is 690 to 760 at d =
            // 0, but 752 to 820 at d = 560.
            const double y
                = 760 - (1.0 - d / 560) * 70 * rng.uniform() + rng.range(-8, 60) * (d / 560);
            coin(p, QPointF(x, y), rng.range(14, 24), rng.range(0.25, 0.45), rng.uniform());
        }

        // The chest: lid thrown back, interior blazing.
        QPainterPath lid;
        lid.moveTo(600, 480);
        lid.cubicTo(590, 380, 640, 300, 700, 290);
        lid.lineTo(972, 290);
        lid.cubicTo(1032, 300, 1082, 380, 1072, 480);
        lid.closeSubpath();
        const RimLight chestLight {
            QColor(255, 210, 130), QPointF(0, 3), QColor(120, 60, 90), QPointF(0, -2)};
        litShape(p, lid, vertical(290, 480, {{0.0, QColor(40, 18, 12)}, {1.0, QColor(76, 38, 20)}}),
            chestLight, QPen(QColor(217, 173, 92), 10), [](QPainter &lp) {
                lp.setPen(QPen(QColor(20, 8, 4, 180), 3));
                for (double x : {720.0, 836.0, 952.0})
                    lp.drawLine(QPointF(x, 290), QPointF(x, 480));
                glow(lp, QPointF(836, 500), 200, QColor(255, 190, 100, 120));
            });
        // Coins brimming over the rim.
        glow(p, QPointF(836, 484), 220, QColor(255, 220, 140, 170));
        for (int i = 0; i < 160; ++i) {
            const double x = rng.range(600, 1072);
            // The dome is 1 at the chest's middle and 0 at x 600 and 1072, so coins there stay at
            // 490, level with the box's top, while those in the middle rise to between 430 and
            // 480.
            const double dome = 1.0 - std::pow((x - 836) / 236, 2);
            const double y = 490 - dome * rng.range(10, 60);
            coin(p, QPointF(x, y), rng.range(15, 22), rng.range(0.3, 0.5), 1.0);
        }
        QPainterPath box;
        box.moveTo(584, 490);
        box.lineTo(1088, 490);
        box.lineTo(1070, 720);
        box.lineTo(602, 720);
        box.closeSubpath();
        litShape(p, box, vertical(490, 720, {{0.0, QColor(96, 48, 24)}, {1.0, QColor(36, 16, 10)}}),
            chestLight, QPen(QColor(217, 173, 92), 12), [](QPainter &lp) {
                lp.setPen(QPen(QColor(30, 14, 8, 170), 3));
                for (double y : {548.0, 606.0, 664.0})
                    lp.drawLine(QPointF(580, y), QPointF(1090, y));
                QLinearGradient band(0, 490, 0, 720);
                band.setColorAt(0.0, QColor(255, 220, 140));
                band.setColorAt(1.0, QColor(140, 86, 24));
                lp.setPen(Qt::NoPen);
                lp.setBrush(band);
                for (double x : {660.0, 990.0})
                    lp.drawRect(QRectF(x, 490, 26, 230));
                // Lock plate with a keyhole.
                lp.drawRoundedRect(QRectF(800, 500, 72, 86), 10, 10);
                lp.setBrush(QColor(30, 14, 8));
                lp.drawEllipse(QPointF(836, 532), 9, 9);
                lp.drawRect(QRectF(832, 532, 8, 28));
                // Laid over planks, bands and lock together, so that they all darken towards the
                // floor alike.
                QLinearGradient shade(0, 490, 0, 720);
                shade.setColorAt(0.0, QColor(255, 200, 120, 40));
                shade.setColorAt(1.0, QColor(0, 0, 0, 120));
                lp.setBrush(shade);
                lp.drawRect(QRectF(580, 490, 520, 240));
            });
        // Coins and gems in the air, rising with the light.
        for (int i = 0; i < 26; ++i) {
            const QPointF c(rng.range(520, 1150), rng.range(120, 440));
            coin(p, c, rng.range(12, 24), rng.range(0.3, 1.0), 1.0);
        }
        const QColor gems[] = {
            QColor(230, 50, 60), QColor(60, 140, 255), QColor(60, 220, 120), QColor(190, 90, 255)};
        for (int i = 0; i < 16; ++i) {
            // Side and colour both follow from i, so red and green gems lie on the left, blue and
            // violet ones on the right, eight to a side.
            const double side = (i % 2) ? 1 : -1;
            const QPointF c(836 + side * rng.range(280, 560), rng.range(640, 800));
            const double r = rng.range(10, 18);
            const QColor g = gems[i % 4];
            QPolygonF gem;
            gem << c + QPointF(0, -r) << c + QPointF(r * 0.8, -r * 0.2) << c + QPointF(0, r)
                << c + QPointF(-r * 0.8, -r * 0.2);
            glow(p, c, r * 3, QColor(g.red(), g.green(), g.blue(), 90));
            p.setPen(QPen(g.darker(180), 1.5));
            p.setBrush(
                around(c + QPointF(-r * 0.3, -r * 0.4), r * 1.4, g.lighter(170), g.darker(130)));
            p.drawPolygon(gem);
        }
        for (int i = 0; i < 30; ++i) {
            const QPointF c(rng.range(300, 1370), rng.range(60, 720));
            const double r = rng.range(8, 26);
            glow(p, c, r * 1.6, QColor(255, 230, 170, 110));
            p.fillPath(sparkle(c, r), QColor(255, 248, 220, 220));
        }
        embers(p, rng, QRectF(0, 0, cardWidth, cardHeight), 80, QColor(255, 210, 120, 200), 2.2);
    }
    textureNoise(image, Noise(222), 110, 0.06, 4);
    vignette(image, 0.55, 0.85);
    return image;
}

} // namespace artgen
