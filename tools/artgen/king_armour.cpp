/*
 * Paints the king from the shoulders down, a function to each garment or piece of armour, and the
 * sword he holds. The functions build an outline from offsets about cx, usually fill it with a
 * sideways gradient from across(), and hand both to litShape with the shared light(), so the sun
 * stays on the viewer's left. They keep no state between them: what hides what depends on the
 * order of the calls in king.cpp, which differs from the order of the definitions here. Several
 * outlines have raw edges that a later part covers, so moving a call or an outline can bare them.
 * The caller narrows the figure to 0.88 about cx and moves it down 30, so an offset of 100 lands
 * 88 pixels from the centre line.
 */
#include "kingparts.h"

#include "noise.h"
#include "scenery.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace artgen::king {

namespace {

QPainterPath cape()

{
    // The lower edge at 960 lies below the canvas, which has 941 rows, so the cloth runs off the
    // picture instead of ending in a visible line. The right side swings out to 420 at y 560,
    // further than the left, which gives the blown shape.
    QPainterPath p;
    p.moveTo(at(-135, 232));
    p.cubicTo(at(-205, 380), at(-250, 700), at(-285, 960));
    p.lineTo(at(360, 960));
    p.cubicTo(at(350, 800), at(372, 640), at(420, 560));
    p.cubicTo(at(360, 520), at(330, 430), at(300, 380));
    p.cubicTo(at(250, 300), at(190, 250), at(135, 232));
    p.closeSubpath();
    return p;
}

} // namespace

void paintCape(QPainter &p)
{
    // Vertical folds: alternating light and dark bands across the cloth.
    QLinearGradient folds(cx - 285, 0, cx + 420, 0);
    const QColor lit(140, 28, 30), deep(46, 8, 14);
    // Stops are shares of the 705 pixels from -285 to 420. The long stretch from 0.22 to 0.7
    // covers offsets of about -130 to 208, mostly behind the body, so the strong folds fall where
    // the cloth shows at the sides.
    folds.setColorAt(0.0, lit);
    folds.setColorAt(0.12, deep);
    folds.setColorAt(0.22, QColor(104, 20, 24));
    folds.setColorAt(0.7, QColor(70, 12, 18));
    folds.setColorAt(0.8, QColor(110, 22, 26));
    folds.setColorAt(0.88, deep);
    folds.setColorAt(1.0, QColor(96, 18, 22));
    litShape(p, cape(), folds, light(6.0), QPen(Qt::NoPen), [](QPainter &lp) {
        lp.setPen(Qt::NoPen);
        // Shadow under the shoulders. It fades to nothing at y 420, so the lower edge of the
        // filled rectangle, at 440, leaves no line.
        QLinearGradient shade(0, 232, 0, 420);
        shade.setColorAt(0.0, QColor(0, 0, 0, 150));
        shade.setColorAt(1.0, QColor(0, 0, 0, 0));
        lp.fillRect(QRectF(cx - 300, 200, 760, 240), shade);
        // Gold hem along the wind-blown edge.
        QPainterPath hem;
        // These points retrace one curve of cape() and must change together with it. Detail is
        // held inside the cloth, so about half of the 7 pixel stroke shows.
        hem.moveTo(at(420, 560));
        hem.cubicTo(at(360, 520), at(330, 430), at(300, 380));
        lp.setPen(QPen(QColor(196, 150, 72), 7));
        lp.drawPath(hem);
    });
}

void paintLegs(QPainter &p)
{
    for (int side : {-1, 1}) {
        QPainterPath leg;
        // The leg on the viewer's left spans -128 to -38, the other 38 to 128. Both run past the
        // bottom of the canvas, so no feet are needed.
        leg.addRoundedRect(QRectF(cx + (side < 0 ? -128 : 38), 620, 90, 340), 30, 30);
        litShape(p, leg,
            across(side * 128, side * 38, {{0.0, steelMid}, {0.5, steelDark}, {1.0, steelMid}}),
            light());
    }
}

void paintTassets(QPainter &p)
{
    QPainterPath skirt;
    // The waist edge at 478 ends up under the belt, which spans 474 to 504 and is 2 pixels wider
    // on each side.
    skirt.moveTo(at(-102, 478));
    skirt.lineTo(at(-150, 660));
    skirt.quadTo(at(0, 680), at(150, 660));
    skirt.lineTo(at(102, 478));
    skirt.closeSubpath();
    litShape(p, skirt,
        across(-150, 150, {{0.0, steelLit}, {0.3, steelMid}, {0.75, steelDark}, {1.0, steelMid}}),
        light(), goldTrim(6), [](QPainter &lp) {
            lp.setPen(QPen(QColor(8, 10, 16, 200), 3));
            lp.setBrush(Qt::NoBrush);
            for (double y : {528.0, 576.0, 624.0}) {
                QPainterPath lame;
                // Follows the slanted sides of the skirt, which widen from 102 to 150 over 182
                // rows, about 0.26 a row. At y 576 the half width is 102 + 98 * 0.26, about 127.5.
                const double spread = 102 + (y - 478) * 0.26;
                lame.moveTo(at(-spread, y));
                lame.quadTo(at(0, y + 14), at(spread, y));
                lp.drawPath(lame);
                lp.setPen(QPen(QColor(196, 150, 80, 150), 2));
                lp.drawPath(lame.translated(0, -3));
                // Back to the dark pen, or the next plate's groove would be drawn in gold.
                lp.setPen(QPen(QColor(8, 10, 16, 200), 3));
            }
        });
}

void paintTabard(QPainter &p)
{
    QPainterPath tabard;
    // The upper edge at 470 disappears under the torso, which is painted later and reaches down to
    // 492.
    tabard.moveTo(at(-60, 470));
    tabard.lineTo(at(-78, 960));
    tabard.lineTo(at(78, 960));
    tabard.lineTo(at(60, 470));
    tabard.closeSubpath();
    litShape(p, tabard,
        across(-78, 78,
            {{0.0, QColor(34, 52, 92)}, {0.5, QColor(16, 26, 50)}, {1.0, QColor(10, 16, 32)}}),
        light(), goldTrim(10));
}

namespace {

QPainterPath torso()
{
    QPainterPath t;
    // The half width tapers from 142 at the shoulders to 98 at the waist. The belt later hides the
    // lower edge and the fur the upper one.
    t.moveTo(at(-142, 238));
    t.cubicTo(at(-152, 330), at(-124, 420), at(-98, 492));
    t.lineTo(at(98, 492));
    t.cubicTo(at(124, 420), at(152, 330), at(142, 238));
    t.cubicTo(at(60, 214), at(-60, 214), at(-142, 238));
    t.closeSubpath();
    return t;
}

} // namespace

void paintTorso(QPainter &p)
{
    litShape(p, torso(),
        across(-150, 150,
            {{0.0, steelLit}, {0.22, steelMid}, {0.45, QColor(54, 60, 74)}, {0.55, steelMid},
                {1.0, steelDark}}),
        light(5.0), goldTrim(7), [](QPainter &lp) {
            lp.setBrush(Qt::NoBrush);
            // Central ridge and the plates of the belly.
            lp.setPen(QPen(QColor(120, 126, 140, 160), 3));
            lp.drawLine(at(-2, 300), at(-2, 470));
            for (double y : {410.0, 446.0}) {
                QPainterPath lame;
                // Ends at y - 12 and a control point at y + 16 make the curve sag to y + 2 in the
                // middle: the plate at 410 runs from 398 at the sides to 412. The gold copy 4
                // pixels higher reads as the lit lip of the groove.
                lame.moveTo(at(-128, y - 12));
                lame.quadTo(at(0, y + 16), at(128, y - 12));
                lp.setPen(QPen(QColor(6, 8, 12, 220), 3));
                lp.drawPath(lame);
                lp.setPen(QPen(QColor(217, 173, 92, 170), 2));
                lp.drawPath(lame.translated(0, -4));
            }
            // Engraved sun on the chest, half hidden by the beard.
            lp.setPen(QPen(QColor(217, 173, 92, 200), 3));
            lp.drawEllipse(at(0, 350), 34, 34);
            for (int i = 0; i < 12; ++i) {
                // Twelve rays, 30 degrees apart. Running from radius 40 to 54, they leave a gap of
                // 6 pixels around the ring of radius 34.
                const double a = i * 3.14159265 / 6.0;
                lp.drawLine(at(std::cos(a) * 40, 350 + std::sin(a) * 40),
                    at(std::cos(a) * 54, 350 + std::sin(a) * 54));
            }
            // Warm sheen on the sunward side of the chest. Painted as detail, it cannot spill past
            // the metal.
            glow(lp, at(-90, 300), 90, QColor(255, 190, 120, 40));
        });
}

void paintBelt(QPainter &p)
{
    QPainterPath belt;
    belt.addRoundedRect(QRectF(cx - 104, 474, 208, 30), 6, 6);
    litShape(p, belt, across(-104, 104, {{0.0, QColor(90, 58, 30)}, {1.0, QColor(30, 18, 10)}}),
        light(), goldTrim(3), [](QPainter &lp) {
            QPainterPath buckle;
            buckle.addRoundedRect(QRectF(cx - 22, 470, 44, 38), 6, 6);
            lp.setPen(QPen(palette::gold, 5));
            lp.setBrush(QColor(60, 40, 18));
            lp.drawPath(buckle);
        });
}

namespace {

// Walks the upper edge from left to right and the lower edge back from right to left, so that the
// points form one closed outline. In both passes t runs over -1 to 1 across the band. The upper
// edge is 0.72 times as wide as the lower, which makes the collar spread over the shoulders.
QPainterPath furRing(
    const Noise &noise, double topY, double sag, double halfWidth, double thickness)
{
    // Tufted band: the outline is jittered by noise so it reads as fur.
    QPolygonF outline;
    const int n = 90;
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n * 2.0 - 1.0;
        // Before the jitter the edge lies 6 above topY in the middle and 12 below it at the ends:
        // for topY 206 that is 200 and 218.
        const double y = topY + (1.0 - t * t) * -6 + std::abs(t) * 12;
        outline << at(t * halfWidth * 0.72, y - noise.value(i * 0.9, 1.0) * 10);
    }
    for (int i = n; i >= 0; --i) {
        const double t = double(i) / n * 2.0 - 1.0;
        // The band hangs lowest in the middle: topY 206, thickness 58 and sag 40 give 304 there
        // and 264 at the ends, before the tufts are added.
        const double y = topY + thickness + (1.0 - t * t) * sag;
        // The i % 3 term adds 0, 4 or 8 pixels in turn, which keeps the edge ragged even where the
        // noise changes little.
        const double tuft = noise.value(i * 1.3, 7.0) * 18 + (i % 3) * 4;
        outline << at(t * halfWidth, y + tuft);
    }
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    return path;
}

} // namespace

void paintFur(QPainter &p)
{
    const Noise noise(0xf0f);
    const QPainterPath fur = furRing(noise, 206, 40, 186, 58);
    litShape(p, fur,
        across(-186, 186,
            {{0.0, QColor(138, 118, 98)}, {0.5, QColor(84, 70, 60)}, {1.0, QColor(40, 34, 32)}}),
        light(5.0), QPen(Qt::NoPen), [&](QPainter &lp) {
            Rng rng(0xfu);
            for (int i = 0; i < 700; ++i) {
                // Strands start anywhere in a box around the collar; whatever falls outside the
                // outline is not shown.
                const double dx = rng.range(-186, 186);
                const QPointF a = at(dx, rng.range(196, 316));
                // Hairs lean outwards in proportion to their distance from the centre line: about
                // 7.4 pixels at 186, none in the middle, before the random part.
                const QPointF b = a + QPointF(dx * 0.04 + rng.range(-3, 3), rng.range(8, 16));
                const bool lit = rng.uniform() < 0.4;
                lp.setPen(QPen(lit ? QColor(214, 194, 168, 55) : QColor(16, 12, 10, 70), 3,
                    Qt::SolidLine, Qt::RoundCap));
                lp.drawLine(a, b);
            }
        });
}

void paintPauldrons(QPainter &p)
{
    for (int side : {-1, 1}) {
        const double s = side;
        // Lowest lame first, so each upper plate overlaps the one below.
        const struct
        {
            // Centre offset, height and radii. From the lowest plate upwards the centres move in
            // towards the neck and the radii grow.
            double dx, y, rx, ry;
        } plates[] = {{172, 326, 60, 30}, {164, 300, 70, 38}, {152, 268, 82, 56}};
        for (const auto &plate : plates) {
            QPainterPath shape;
            shape.addEllipse(at(s * plate.dx, plate.y), plate.rx, plate.ry);
            // The highlight is shifted 26 pixels to the left on both shoulders, not mirrored,
            // because the sun stands on the same side for both. The sunward shoulder also gets the
            // brighter centre.
            QRadialGradient metal(at(s * plate.dx - 26, plate.y - plate.ry * 0.4), plate.rx * 1.3);
            metal.setColorAt(0.0, side < 0 ? QColor(110, 110, 118) : QColor(70, 78, 94));
            metal.setColorAt(0.5, steelMid);
            metal.setColorAt(1.0, steelDark);
            litShape(p, shape, metal, light(5.0), goldTrim(6), [&](QPainter &lp) {
                lp.setPen(Qt::NoPen);
                lp.setBrush(QColor(217, 173, 92));
                // Three rivets on the lower half of the plate. The outer ones stay inside the
                // ellipse, since 0.55 squared plus 0.62 squared is about 0.69, below 1.
                for (int k = -1; k <= 1; ++k)
                    lp.drawEllipse(
                        at(s * plate.dx + k * plate.rx * 0.55, plate.y + plate.ry * 0.62), 3.5,
                        3.5);
            });
        }
    }
}

void paintArms(QPainter &p)
{
    for (int side : {-1, 1}) {
        const double s = side;
        QPainterPath upper;
        // The top edge at 300 goes under the pauldron, painted afterwards. Multiplying by s
        // mirrors the outline and the gradient alike, so the lighter steel is on the outer side of
        // both arms.
        upper.moveTo(at(s * 222, 300));
        upper.lineTo(at(s * 142, 300));
        upper.lineTo(at(s * 150, 420));
        upper.lineTo(at(s * 214, 424));
        upper.closeSubpath();
        litShape(p, upper, across(s * 222, s * 142, {{0.0, steelMid}, {1.0, steelDark}}), light());
        // Forearm reaching in to the sword's grip.
        QPainterPath fore;
        // The forearm stops 40 pixels from the centre line, where the fists are painted over its
        // end later.
        fore.moveTo(at(s * 214, 410));
        fore.cubicTo(at(s * 200, 460), at(s * 130, 478), at(s * 40, 470));
        fore.lineTo(at(s * 40, 516));
        fore.cubicTo(at(s * 120, 526), at(s * 170, 510), at(s * 156, 420));
        fore.closeSubpath();
        litShape(p, fore, across(s * 214, s * 40, {{0.0, steelMid}, {1.0, QColor(44, 48, 60)}}),
            light(), QPen(Qt::NoPen), [&](QPainter &lp) {
                lp.setPen(QPen(palette::gold, 4));
                lp.drawLine(at(s * 96, 470), at(s * 92, 522));
            });
        // Elbow cop over the joint.
        QPainterPath cop;
        cop.addEllipse(at(s * 184, 424), 27, 24);
        QRadialGradient metal(at(s * 184 - 12, 414), 40);
        metal.setColorAt(0.0, QColor(96, 100, 112));
        metal.setColorAt(1.0, steelDark);
        litShape(p, cop, metal, light(), goldTrim(4));
    }
}

void paintSword(QPainter &p)
{
    // The tip at 1120 is far below the canvas, so the blade runs out of the picture. The sword has
    // to come after the arms and before the hands, which close over its grip.
    const Sword s = sword(at(0, 396), at(0, 1120), 40);
    const RimLight l = light(3.0);
    litShape(
        p, s.blade, across(-20, 20, {{0.0, QColor(150, 156, 170)}, {1.0, QColor(40, 46, 58)}}), l);
    p.fillPath(s.edgeLight, QColor(220, 210, 190, 70));
    litShape(p, s.guard,
        across(-110, 110,
            {{0.0, QColor(255, 214, 140)}, {0.5, palette::gold}, {1.0, QColor(96, 62, 24)}}),
        l, QPen(QColor(60, 36, 12), 2));
    litShape(p, s.grip, across(-14, 14, {{0.0, QColor(90, 50, 30)}, {1.0, QColor(30, 16, 10)}}), l);
    litShape(p, s.pommel,
        across(-25, 25, {{0.0, QColor(255, 220, 150)}, {1.0, QColor(120, 80, 30)}}), l,
        QPen(QColor(60, 36, 12), 2),
        [](QPainter &lp) { glow(lp, at(0, 413), 14, QColor(255, 60, 40, 220), 0.3); });
}

void paintHands(QPainter &p)
{
    // Right gauntlet over the left, both closed around the grip.
    const struct
    {
        // Offsets from cx, then the size. The second fist spans 434 to 484 and the first begins at
        // 476, so the upper one covers the top 8 rows of the lower.
        double x, y, w, h;
        int side;
    } fists[] = {{-50, 476, 88, 48, 1}, {-40, 434, 88, 50, -1}};
    for (const auto &fist : fists) {
        QPainterPath g;
        g.addRoundedRect(QRectF(cx + fist.x, fist.y, fist.w, fist.h), 20, 22);
        litShape(p, g,
            across(fist.x, fist.x + fist.w, {{0.0, QColor(84, 88, 100)}, {1.0, steelDark}}),
            light(3.5), QPen(QColor(8, 10, 14, 200), 2), [&](QPainter &lp) {
                // One knuckle plate across the fingers, lit along its top.
                const QRectF plate(cx + fist.x + 10, fist.y + 6, fist.w - 20, 18);
                lp.setPen(QPen(QColor(6, 8, 12, 220), 2));
                lp.setBrush(QColor(58, 62, 74));
                lp.drawRoundedRect(plate, 8, 8);
                lp.setPen(QPen(QColor(255, 200, 130, 130), 2));
                lp.drawLine(plate.topLeft() + QPointF(6, 2), plate.topRight() + QPointF(-6, 2));
                lp.setPen(QPen(QColor(6, 8, 12, 150), 1.5));
                for (int k = 1; k < 4; ++k) {
                    // Gaps between the fingers at quarters of the plate: it is 68 wide, so they
                    // fall 17, 34 and 51 pixels in. They stop 4 pixels above the gold line.
                    const double x = plate.left() + plate.width() * k / 4.0;
                    lp.drawLine(QPointF(x, plate.bottom() + 2), QPointF(x, fist.y + fist.h - 14));
                }
                lp.setPen(QPen(palette::gold, 3));
                lp.drawLine(QPointF(cx + fist.x + 8, fist.y + fist.h - 10),
                    QPointF(cx + fist.x + fist.w - 8, fist.y + fist.h - 10));
            });
    }
}

} // namespace artgen::king
