/*
 * Gradient helpers and two gold props, painted straight onto a caller's QPainter. The sword takes
 * its outlines from sword() and sends blade, guard, grip and pommel through litShape under one
 * shared light, while the coin is stacked from plain ellipses. No painter state is saved here:
 * coin leaves its own pen and brush set, and antialiasing is whatever the caller chose.
 */
#include "cardkit.h"

#include "imageops.h"
#include "palette.h"
#include "scenery.h"

#include <QPainter>

#include <algorithm>

namespace artgen {

QRadialGradient around(
    const QPointF &centre, double radius, const QColor &inner, const QColor &outer)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0.0, inner);
    g.setColorAt(1.0, outer);
    return g;
}

QLinearGradient vertical(double top, double bottom, std::initializer_list<QGradientStop> stops)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setStops(QGradientStops(stops));
    return g;
}

void paintBladeSword(QPainter &p, const QPointF &pommel, const QPointF &tip, double width,
    const QPointF &towardsLight)
{
    const Sword s = sword(pommel, tip, width);
    QLinearGradient steel(pommel, tip);
    steel.setColorAt(0.0, QColor(120, 110, 110));
    steel.setColorAt(0.6, QColor(200, 190, 180));
    steel.setColorAt(1.0, QColor(255, 236, 210));
    // The second light comes from the opposite side at half the shift: towardsLight (2, -4) gives
    // (-1, 2), so the reddish strip is half as wide as the bright one.
    const RimLight light {
        QColor(255, 214, 140), towardsLight, QColor(120, 60, 50), -towardsLight * 0.5};
    litShape(p, s.blade, steel, light);
    p.fillPath(s.edgeLight, QColor(255, 240, 220, 80));
    // Gold with a sheen along the guard's length.
    const QRectF g = s.guard.boundingRect();
    QLinearGradient gold(g.topLeft(), g.bottomRight());
    gold.setStops({{0.0, QColor(110, 66, 20)}, {0.3, QColor(240, 196, 110)},
        {0.5, QColor(160, 104, 36)}, {0.7, QColor(255, 224, 150)}, {1.0, QColor(100, 58, 18)}});
    litShape(p, s.guard, gold, light);
    litShape(p, s.grip, QColor(46, 22, 14), light);
    const QRectF k = s.pommel.boundingRect();
    QRadialGradient knob(k.center() - QPointF(k.width() * 0.2, k.height() * 0.2), k.width() * 0.7);
    knob.setColorAt(0.0, QColor(255, 232, 170));
    knob.setColorAt(0.6, QColor(200, 140, 50));
    knob.setColorAt(1.0, QColor(90, 50, 14));
    litShape(p, s.pommel, knob, light);
}

void coin(QPainter &p, const QPointF &c, double r, double tilt, double shine)
{
    // The floor of 0.18 keeps an edge-on coin from shrinking to a line. With r 50 and tilt 0.5, ry
    // is 25 and the thickness 50 * 0.16 * 0.7 = 5.6.
    const double ry = r * std::max(0.18, tilt);
    const double thickness = r * 0.16 * (1.0 - tilt * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 64, 14));
    p.drawEllipse(c + QPointF(0, thickness), r, ry);
    QRadialGradient face(c + QPointF(-r * 0.35, -ry * 0.4), r * 1.3);
    face.setColorAt(0.0, QColor(255, 236, 160).lighter(100 + int(shine * 30)));
    face.setColorAt(0.5, QColor(232, 170, 60));
    face.setColorAt(1.0, QColor(150, 90, 20));
    p.setBrush(face);
    p.drawEllipse(c, r, ry);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(160, 100, 24, 200), std::max(1.0, r * 0.08)));
    p.drawEllipse(c, r * 0.74, ry * 0.74);
}

} // namespace artgen
