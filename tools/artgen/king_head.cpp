/*
 * Paints the king's head and, in a separate call, the crown that sits on it. Inside paintHead the
 * order of drawing is the layering: neck, face, beard, moustache, then the locks. The caller runs
 * paintHead first and paintCrown second, under one transform that enlarges 1.12 times about y 236
 * and moves down 30; the two must share it, or the crown would no longer fit the brow. Both come
 * after the body, so beard and locks fall over the fur.
 */
#include "kingparts.h"

#include "noise.h"
#include "scenery.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace artgen::king {

void paintHead(QPainter &p)
{
    QPainterPath neck;
    neck.addRect(QRectF(cx - 28, 170, 56, 60));
    litShape(p, neck, QColor(58, 38, 32), light());

    // Broad brow, high cheekbones, jaw hidden by the beard.
    QPainterPath head;
    // The top curve, with ends at 96 and control points at 80, peaks at 0.25 * 96 + 0.75 * 80 =
    // 84. The crown's band starts at that same row and hides the bare skull, so the two have to
    // move together.
    head.moveTo(at(-44, 96));
    head.cubicTo(at(-48, 130), at(-46, 160), at(-36, 186));
    head.cubicTo(at(-24, 208), at(24, 208), at(36, 186));
    head.cubicTo(at(46, 160), at(48, 130), at(44, 96));
    head.cubicTo(at(30, 80), at(-30, 80), at(-44, 96));
    head.closeSubpath();
    const QBrush skin = across(-46, 46,
        {{0.0, QColor(186, 132, 100)}, {0.4, QColor(124, 86, 68)}, {1.0, QColor(62, 42, 38)}});
    litShape(p, head, skin, light(4.0), QPen(Qt::NoPen), [](QPainter &lp) {
        lp.setPen(Qt::NoPen);
        // Sockets in shadow under a stern brow; eyes with a faint gold gleam.
        for (int side : {-1, 1}) {
            // Built from the bottom up: shadow, brow, glow, then the bright eye, which the shadow
            // would dull if it came later.
            QRadialGradient socket(at(side * 17, 134), 18);
            socket.setColorAt(0.0, QColor(24, 14, 14, 220));
            socket.setColorAt(1.0, QColor(24, 14, 14, 0));
            lp.setBrush(socket);
            lp.drawEllipse(at(side * 17, 134), 20, 14);
            QPainterPath brow;
            brow.moveTo(at(side * 6, 124));
            brow.quadTo(at(side * 18, 116), at(side * 34, 121));
            brow.lineTo(at(side * 32, 126));
            brow.quadTo(at(side * 18, 122), at(side * 6, 129));
            brow.closeSubpath();
            lp.fillPath(brow, QColor(60, 54, 54));
            glow(lp, at(side * 17, 135), 8, QColor(255, 206, 120, 160), 0.2);
            lp.setBrush(QColor(255, 232, 176));
            lp.drawEllipse(at(side * 17, 135), 2.6, 1.8);
        }
        // Nose: lit ridge, shadowed flank.
        QPainterPath nose;
        nose.moveTo(at(-2, 130));
        nose.lineTo(at(-9, 164));
        nose.quadTo(at(0, 170), at(8, 164));
        nose.lineTo(at(4, 130));
        nose.closeSubpath();
        lp.fillPath(nose, QColor(40, 24, 22, 120));
        lp.setPen(QPen(QColor(230, 170, 130, 150), 2.5, Qt::SolidLine, Qt::RoundCap));
        lp.drawLine(at(-3, 134), at(-8, 160));
        // The ridge of the nose needed a pen; left on, it would draw an outline round the soft
        // cheek below.
        lp.setPen(Qt::NoPen);
        // Warm light on the sunward cheek alone. The gradient reaches zero at 20, the radius of
        // the ellipse, so no edge shows.
        QRadialGradient cheek(at(-30, 158), 20);
        cheek.setColorAt(0.0, QColor(255, 170, 120, 50));
        cheek.setColorAt(1.0, QColor(255, 170, 120, 0));
        lp.setBrush(cheek);
        lp.drawEllipse(at(-30, 158), 20, 20);
    });

    QPainterPath beard;
    // The outer edge runs down to a tip at 304 and up again; the inner edge dips to 190 in the
    // middle and leaves the face free above it.
    beard.moveTo(at(-46, 150));
    beard.cubicTo(at(-50, 210), at(-30, 270), at(0, 304));
    beard.cubicTo(at(30, 270), at(50, 210), at(46, 150));
    beard.cubicTo(at(36, 176), at(22, 190), at(0, 190));
    beard.cubicTo(at(-22, 190), at(-36, 176), at(-46, 150));
    beard.closeSubpath();
    // Shared by beard, moustache and locks. A gradient holds its end colours beyond its ends by
    // default, so past 50 pixels the locks are plain light on the left and plain dark on the
    // right.
    const QBrush silver = across(-50, 50,
        {{0.0, QColor(214, 206, 192)}, {0.35, QColor(150, 144, 138)}, {1.0, QColor(70, 68, 72)}});
    litShape(p, beard, silver, light(4.0), QPen(Qt::NoPen), [](QPainter &lp) {
        Rng rng(0xbea4du);
        lp.setBrush(Qt::NoBrush);
        for (int i = 0; i < 70; ++i) {
            const double x = rng.range(-40, 40);
            const double y = rng.range(180, 230);
            QPainterPath strand;
            strand.moveTo(at(x, y));
            // Strands gather towards the tip: one that starts 40 pixels out ends 40 * 0.45 = 18
            // out. The lowest possible end, 230 + 75 = 305, is level with the tip of the beard.
            strand.quadTo(at(x * 0.8, y + 40), at(x * 0.45, y + rng.range(40, 75)));
            lp.setPen(QPen(
                rng.uniform() < 0.5 ? QColor(240, 234, 224, 60) : QColor(40, 36, 38, 70), 2.2));
            lp.drawPath(strand);
        }
    });
    // Drooping moustache over the mouth.
    for (int side : {-1, 1}) {
        QPainterPath m;
        // Both halves start and end on the centre line, between 172 and 182, so they join under
        // the nose without a gap.
        m.moveTo(at(0, 172));
        m.cubicTo(at(side * 16, 166), at(side * 30, 176), at(side * 34, 206));
        m.cubicTo(at(side * 24, 188), at(side * 12, 184), at(0, 182));
        m.closeSubpath();
        litShape(p, m, silver, light(2.5));
    }
    // Long locks framing the face, falling onto the fur.
    for (int side : {-1, 1}) {
        QPainterPath lock;
        lock.moveTo(at(side * 36, 92));
        lock.cubicTo(at(side * 62, 110), at(side * 60, 170), at(side * 66, 210));
        lock.cubicTo(at(side * 70, 236), at(side * 84, 250), at(side * 92, 262));
        lock.cubicTo(at(side * 70, 258), at(side * 54, 240), at(side * 50, 214));
        lock.cubicTo(at(side * 46, 180), at(side * 50, 130), at(side * 36, 104));
        lock.closeSubpath();
        litShape(p, lock, silver, light(3.0), QPen(Qt::NoPen), [&](QPainter &lp) {
            lp.setPen(QPen(QColor(40, 36, 38, 90), 2));
            lp.setBrush(Qt::NoBrush);
            for (int k = 0; k < 3; ++k) {
                QPainterPath strand;
                // The three strands start 42, 47 and 52 pixels out and spread to 70, 76 and 82,
                // following the flare of the lock.
                strand.moveTo(at(side * (42 + k * 5), 100));
                strand.cubicTo(at(side * (58 + k * 4), 150), at(side * (56 + k * 5), 200),
                    at(side * (70 + k * 6), 250));
                lp.drawPath(strand);
            }
        });
    }
}

void paintCrown(QPainter &p)
{
    QPainterPath crown;
    // Points, band and balls overlap in one path. Winding fill unites them; the default odd-even
    // rule would leave holes where they overlap.
    crown.setFillRule(Qt::WindingFill);
    QPolygonF outline;
    const double base = 104, band = 86;
    outline << at(-52, base);
    // The ball on the middle point, with radius 6, tops out at 26. Under the caller's transform
    // that becomes 266 - 210 * 1.12 = 30.8, just inside the overlay, which starts at row 29, so
    // there is little room to raise it.
    const double tips[5][2] = {{-48, 58}, {-24, 48}, {0, 32}, {24, 48}, {48, 58}};
    outline << at(-52, band);
    for (int i = 0; i < 5; ++i) {
        outline << at(tips[i][0] - 9, band) << at(tips[i][0], tips[i][1])
                << at(tips[i][0] + 9, band);
    }
    outline << at(52, band) << at(52, base);
    crown.addPolygon(outline);
    crown.closeSubpath();
    QPainterPath bandShape;
    bandShape.addRoundedRect(QRectF(cx - 55, band - 2, 110, base - band + 6), 4, 4);
    crown.addPath(bandShape);
    for (const auto &tip : tips)
        crown.addEllipse(at(tip[0], tip[1]), 6, 6);
    const QBrush gold = across(
        -55, 55, {{0.0, QColor(255, 228, 160)}, {0.4, palette::gold}, {1.0, QColor(110, 70, 24)}});
    litShape(p, crown, gold,
        RimLight {QColor(255, 240, 200), QPointF(-3, 1), QColor(180, 140, 90), QPointF(1.5, -1)},
        QPen(QColor(70, 40, 10, 200), 2), [&](QPainter &lp) {
            lp.setPen(Qt::NoPen);
            const struct
            {
                double dx;
                QColor c;
            } gems[] = {
                {-30, QColor(60, 120, 230)}, {0, QColor(230, 40, 40)}, {30, QColor(60, 120, 230)}};
            for (const auto &gem : gems) {
                lp.setBrush(gem.c.darker(160));
                // The gems sit at 96, halfway down the band, which covers 84 to 108. The light
                // spot is set 2 pixels up and to the left, towards the sun.
                lp.drawEllipse(at(gem.dx, 96), 7, 6);
                lp.setBrush(gem.c.lighter(150));
                lp.drawEllipse(at(gem.dx - 2, 94), 2.5, 2);
            }
        });
    // Glints on the crown's points.
    p.setPen(Qt::NoPen);
    // Painted on p after litShape, not as detail, so that the light can spill past the crown's
    // outline.
    glow(p, at(0, 32), 18, QColor(255, 230, 170, 150));
    p.fillPath(sparkle(at(0, 32), 15), QColor(255, 246, 220, 220));
    glow(p, at(0, 96), 16, QColor(255, 80, 60, 120));
}

} // namespace artgen::king
