#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPointF>
#include <QRadialGradient>

#include <initializer_list>

class QPainter;

namespace artgen {

// The cards are 1672 x 941 like the hero picture. The window's cover crop of a card cuts
// about 56 pixels off each side, and its texts and darkest shading take the lower part,
// so each scene keeps its subject in the upper middle.
constexpr int cardWidth = 1672;
constexpr int cardHeight = 941;

QRadialGradient around(
    const QPointF &centre, double radius, const QColor &inner, const QColor &outer);
QLinearGradient vertical(double top, double bottom, std::initializer_list<QGradientStop> stops);

// A sword from pommel to tip in steel and gold, lit from towardsLight.
void paintBladeSword(QPainter &p, const QPointF &pommel, const QPointF &tip, double width,
    const QPointF &towardsLight);

// One gold coin seen at an angle: tilt 1 is face on, near 0 edge on; shine in [0, 1].
void coin(QPainter &p, const QPointF &c, double r, double tilt, double shine);

} // namespace artgen
