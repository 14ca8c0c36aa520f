/*
 * Paints the crest: crossed swords, a shield with a gold letter, a crown and a lettered ribbon, on
 * a transparent canvas with a soft halo. paintLogo creates the canvas and calls the four painters
 * from back to front, so the shield hides the crossing of the blades and the ribbon covers the
 * foot of the shield. Outlines come from heaterShield, textPath and sword, and most of the gold
 * from metalGold; litShape then adds the rims and trims. Positions are absolute pixels measured
 * from mid, so parts that touch, such as crown and shield, have to be moved together.
 */
#include "artwork.h"

#include "imageops.h"
#include "noise.h"
#include "palette.h"
#include "scenery.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace artgen {

namespace {

// The crest is built round a centre line at x = 500; the picture is shown as a 390 x 390
// label, so strokes are thick enough to survive scaling to about 40 %.
constexpr double mid = 500.5;

// Draws the right half downwards and the left half back up with the same numbers mirrored, so a
// change to one cubic needs the same change in the other. The top edge dips between the corners
// and the centre, where it peaks 10 above top; a gradient meant to cover the shield has to start
// there.
QPainterPath heaterShield(double top, double bottom, double halfWidth)
{
    QPainterPath s;
    // The sides stay straight for 42 % of the height, then curve in to the point. For the outer
    // shield, 250 to 790, that is y 476.8.
    const double shoulder = top + (bottom - top) * 0.42;
    s.moveTo(mid - halfWidth, top);
    s.quadTo(mid - halfWidth * 0.5, top + 16, mid, top - 10);
    s.quadTo(mid + halfWidth * 0.5, top + 16, mid + halfWidth, top);
    s.lineTo(mid + halfWidth, shoulder);
    s.cubicTo(mid + halfWidth, shoulder + (bottom - shoulder) * 0.55, mid + halfWidth * 0.45,
        bottom - (bottom - shoulder) * 0.12, mid, bottom);
    s.cubicTo(mid - halfWidth * 0.45, bottom - (bottom - shoulder) * 0.12, mid - halfWidth,
        shoulder + (bottom - shoulder) * 0.55, mid - halfWidth, shoulder);
    s.closeSubpath();
    return s;
}

// Light, dark and light again down the height imitate a reflection on polished metal. The gradient
// is in painter coordinates, not relative to a shape, so callers pass roughly the top and bottom
// of what they fill.
QLinearGradient metalGold(double top, double bottom)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0.0, QColor(255, 236, 170));
    g.setColorAt(0.35, palette::gold);
    g.setColorAt(0.55, QColor(150, 96, 30));
    g.setColorAt(0.75, QColor(230, 178, 90));
    g.setColorAt(1.0, QColor(110, 64, 18));
    return g;
}

// Centres the drawn outline of the letters, not the font's line box, on centre, so the text sits
// in the middle whatever its ascent. If the named font is not installed Qt substitutes another;
// the text stays centred, but its size can differ. QFont needs a QGuiApplication to exist.
QPainterPath textPath(const QString &text, int pixelSize, double spacing, const QPointF &centre)
{
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF r = path.boundingRect();
    return path.translated(centre - r.center());
}

void paintSwords(QPainter &p)
{
    for (int side : {-1, 1}) {
        // Hilts flank the crown, blades cross behind the shield and point out below.
        const QPointF pommel(mid - side * 352, 96);
        // Pommel and tip lie on opposite sides of mid, so the two swords cross. By symmetry they
        // meet on the centre line, 352 / 682 of the way down from 96 to 936, at about y 530, well
        // behind the shield.
        const QPointF tip(mid + side * 330, 936);
        const Sword s = sword(pommel, tip, 36);
        const RimLight light {
            QColor(255, 240, 210), QPointF(-1.5, -2), QColor(60, 70, 90), QPointF(1, 1)};
        // Runs along the blade instead of across the picture, so both tilted blades brighten
        // towards the tip in the same way.
        QLinearGradient steel(pommel, tip);
        steel.setColorAt(0.0, QColor(110, 118, 134));
        steel.setColorAt(1.0, QColor(220, 226, 236));
        litShape(p, s.blade, steel, light, QPen(QColor(20, 24, 32), 3));
        p.fillPath(s.edgeLight, QColor(255, 255, 255, 70));
        const QRectF g = s.guard.boundingRect();
        QLinearGradient gold(g.topLeft(), g.bottomRight());
        gold.setStops(
            {{0.0, QColor(120, 74, 22)}, {0.4, QColor(250, 210, 130)}, {1.0, QColor(110, 64, 18)}});
        litShape(p, s.guard, gold, light, QPen(QColor(50, 28, 8), 3));
        litShape(p, s.grip, QColor(60, 30, 20), light, QPen(QColor(30, 14, 8), 3));
        litShape(p, s.pommel,
            metalGold(s.pommel.boundingRect().top(), s.pommel.boundingRect().bottom()), light,
            QPen(QColor(50, 28, 8), 3));
    }
}

void paintShield(QPainter &p)
{
    // Three nested shields: gold frame, blue field and a thin inner line. The insets are larger at
    // the bottom (38, then 24) than at the top and sides (26, then 16), because the border narrows
    // where the slanted edges meet.
    const QPainterPath outer = heaterShield(250, 790, 236);
    const QPainterPath inner = heaterShield(276, 752, 210);
    const QPainterPath line = heaterShield(292, 728, 194);
    // Drop shadow so the crest stands off the swords.
    p.fillPath(outer.translated(0, 10), QColor(0, 0, 0, 120));
    litShape(p, outer, metalGold(240, 790),
        RimLight {QColor(255, 244, 210), QPointF(-2, -3), QColor(120, 70, 20), QPointF(2, 2)},
        QPen(QColor(40, 22, 6), 5));
    QRadialGradient field(QPointF(mid - 80, 360), 480);
    field.setColorAt(0.0, QColor(38, 62, 96));
    field.setColorAt(0.5, QColor(18, 30, 50));
    field.setColorAt(1.0, palette::abyss);
    // The rims are reversed against the frame, dark at the upper left and light at the lower
    // right, which makes the field look sunk into the gold.
    litShape(p, inner, field,
        RimLight {QColor(8, 10, 16), QPointF(-3, -4), QColor(60, 90, 130), QPointF(2, 2)},
        QPen(Qt::NoPen), [&](QPainter &lp) {
            // Diapered field: a faint lattice with small studs.
            lp.setPen(QPen(QColor(120, 150, 190, 28), 2));
            // Two sets of 45 degree lines, 48 pixels apart along x. They reach far beyond the
            // field and are cut to it as detail.
            for (int i = -12; i <= 12; ++i) {
                lp.drawLine(QPointF(mid + i * 48 - 400, 250), QPointF(mid + i * 48 + 400, 1050));
                lp.drawLine(QPointF(mid + i * 48 + 400, 250), QPointF(mid + i * 48 - 400, 1050));
            }
            glow(lp, QPointF(mid, 470), 260, QColor(217, 173, 92, 60));
        });
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(217, 173, 92, 200), 3));
    p.drawPath(line);

    // The monogram: a bevelled gold Z.
    const QPainterPath z = textPath(QStringLiteral("Z"), 330, 0, QPointF(mid, 492));
    p.fillPath(z.translated(0, 8), QColor(0, 0, 0, 150));
    litShape(p, z, metalGold(360, 620),
        RimLight {QColor(255, 246, 214), QPointF(-3, -3), QColor(110, 60, 14), QPointF(3, 3)},
        QPen(QColor(40, 20, 4), 6));
    p.fillPath(sparkle(QPointF(mid + 78, 372), 34), QColor(255, 250, 230, 230));
}

void paintCrown(QPainter &p)
{
    QPainterPath crown;
    // The polygon, the five balls and the band overlap; winding fill joins them into one shape,
    // where odd-even filling would punch holes.
    crown.setFillRule(Qt::WindingFill);
    const double base = 246, band = 204;
    QPolygonF outline;
    outline << QPointF(mid - 150, base) << QPointF(mid - 162, band - 70)
            << QPointF(mid - 100, band - 10) << QPointF(mid - 76, band - 104)
            << QPointF(mid - 30, band - 14) << QPointF(mid, band - 140)
            << QPointF(mid + 30, band - 14) << QPointF(mid + 76, band - 104)
            << QPointF(mid + 100, band - 10) << QPointF(mid + 162, band - 70)
            << QPointF(mid + 150, base);
    crown.addPolygon(outline);
    crown.closeSubpath();
    for (const QPointF &tip :
        {QPointF(mid - 162, band - 70), QPointF(mid - 76, band - 104), QPointF(mid, band - 140),
            QPointF(mid + 76, band - 104), QPointF(mid + 162, band - 70)})
        crown.addEllipse(tip, 13, 13);
    // The band reaches from 204 to 258, past the polygon's base at 246 and over the top of the
    // shield, so the crown has to be painted after the shield.
    crown.addRoundedRect(QRectF(mid - 160, band, 320, base - band + 12), 8, 8);
    p.fillPath(crown.translated(0, 8), QColor(0, 0, 0, 130));
    litShape(p, crown, metalGold(50, 258),
        RimLight {QColor(255, 246, 214), QPointF(-2, -3), QColor(110, 60, 14), QPointF(2, 2)},
        QPen(QColor(40, 20, 4), 5), [&](QPainter &lp) {
            lp.setPen(QPen(QColor(90, 50, 12), 3));
            lp.drawLine(QPointF(mid - 156, band + 10), QPointF(mid + 156, band + 10));
            lp.drawLine(QPointF(mid - 156, base - 2), QPointF(mid + 156, base - 2));
            const struct
            {
                double dx;
                QColor c;
            } gems[] = {{-104, QColor(40, 110, 230)}, {0, QColor(220, 30, 40)},
                {104, QColor(40, 110, 230)}};
            for (const auto &gem : gems) {
                // The extra 6 centres the gems on the whole band: (204 + 246) / 2 + 6 = 231,
                // halfway between 204 and 258.
                const QPointF c(mid + gem.dx, (band + base) * 0.5 + 6);
                QRadialGradient g(c - QPointF(6, 6), 22);
                g.setColorAt(0.0, gem.c.lighter(190));
                g.setColorAt(0.5, gem.c);
                g.setColorAt(1.0, gem.c.darker(250));
                lp.setPen(QPen(QColor(60, 30, 6), 3));
                lp.setBrush(g);
                lp.drawEllipse(c, 17, 14);
            }
        });
    // Drawn on p once the crown is finished, so the glow can reach beyond the ball on the middle
    // point.
    glow(p, QPointF(mid, band - 140), 60, QColor(255, 236, 180, 160));
    p.fillPath(sparkle(QPointF(mid, band - 140), 44), QColor(255, 252, 236, 235));
}

void paintRibbon(QPainter &p)
{
    // A banner across the foot of the shield, its ends folded back behind it.
    const double top = 660, height = 150;
    // The band bows upwards towards its ends.
    const auto wave = [](double x) { return -26.0 * std::pow((x - mid) / 440.0, 2); };
    // The tails come before the band, which covers their inner 50 pixels, from 380 to 430. The
    // inner point at 446 cuts the fork, and the outermost corner lands at x 996.5, close to the
    // canvas edge at 1001.
    for (int side : {-1, 1}) {
        const double s = side;
        QPolygonF tail;
        tail << QPointF(mid + s * 380, top + 46 + wave(mid + s * 380))
             << QPointF(mid + s * 492, top + 30) << QPointF(mid + s * 446, top + 100)
             << QPointF(mid + s * 496, top + 172)
             << QPointF(mid + s * 380, top + 190 + wave(mid + s * 380));
        QPainterPath t;
        t.addPolygon(tail);
        t.closeSubpath();
        QLinearGradient cloth(0, top, 0, top + 190);
        cloth.setColorAt(0.0, QColor(24, 40, 66));
        cloth.setColorAt(1.0, QColor(6, 12, 22));
        litShape(p, t, cloth,
            RimLight {QColor(70, 90, 120), QPointF(0, -3), QColor(10, 14, 20), QPointF(0, 2)},
            QPen(QColor(217, 173, 92), 6));
    }
    QPainterPath band;
    const int n = 60;
    band.moveTo(mid - 430, top + wave(mid - 430));
    // The upper edge goes left to right in 60 short steps. The lower edge then returns with the
    // same wave, so the band is 150 high throughout. At the ends the wave lifts it by 26 * (430 /
    // 440) squared, about 24.8 pixels.
    for (int i = 1; i <= n; ++i) {
        const double x = mid - 430 + 860.0 * i / n;
        band.lineTo(x, top + wave(x));
    }
    for (int i = n; i >= 0; --i) {
        const double x = mid - 430 + 860.0 * i / n;
        band.lineTo(x, top + height + wave(x));
    }
    band.closeSubpath();
    p.fillPath(band.translated(0, 10), QColor(0, 0, 0, 140));
    QLinearGradient cloth(0, top - 30, 0, top + height);
    cloth.setColorAt(0.0, QColor(44, 68, 104));
    cloth.setColorAt(0.5, QColor(18, 30, 52));
    cloth.setColorAt(1.0, QColor(8, 14, 26));
    litShape(p, band, cloth,
        RimLight {QColor(90, 120, 160), QPointF(0, -3), QColor(6, 10, 16), QPointF(0, 2)},
        QPen(Qt::NoPen), [&](QPainter &lp) {
            lp.setBrush(Qt::NoBrush);
            // Two strokes on one outline, which a single trim pen could not give. Half of each is
            // clipped, leaving 7 pixels of gold with a dark line of 1.5 at the very edge.
            lp.setPen(QPen(metalGold(top - 30, top + height), 14));
            lp.drawPath(band);
            lp.setPen(QPen(QColor(40, 22, 6), 3));
            lp.drawPath(band);
        });

    const QPainterPath name
        = textPath(QStringLiteral("ZARVENOR"), 118, 6, QPointF(mid, top + height * 0.5 - 10));
    p.fillPath(name.translated(0, 7), QColor(0, 0, 0, 170));
    QPainterPathStroker stroker;
    // A stroke of 12 adds 6 pixels of dark outline around the letters. It has to be filled before
    // the gold letters, or it would cover half of its width inside them.
    stroker.setWidth(12);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.fillPath(stroker.createStroke(name), QColor(30, 16, 4));
    litShape(p, name, metalGold(top - 10, top + height - 20),
        RimLight {QColor(255, 248, 220), QPointF(0, -3), QColor(100, 56, 12), QPointF(0, 3)});
}

} // namespace

QImage paintLogo()
{
    // A width of 1001 puts mid, 500.5, exactly in the middle.
    QImage image = newCanvas(1001, 992);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The halo fades to nothing at 470, the radius of the ellipse that carries it, and spans
        // 10 to 950 in y, so neither the ellipse nor the canvas cuts it off visibly.
        QRadialGradient halo(QPointF(mid, 480), 470);
        halo.setColorAt(0.0, QColor(217, 173, 92, 70));
        halo.setColorAt(0.6, QColor(217, 173, 92, 20));
        halo.setColorAt(1.0, QColor(217, 173, 92, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QPointF(mid, 480), 470, 470);
        paintSwords(p);
        paintShield(p);
        paintCrown(p);
        paintRibbon(p);
    }
    return image;
}

} // namespace artgen
