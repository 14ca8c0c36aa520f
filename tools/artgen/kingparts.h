#pragma once

#include "imageops.h"
#include "palette.h"

#include <QLinearGradient>
#include <QPen>
#include <QPointF>

#include <initializer_list>

class QPainter;

// Parts of the king figure of the hero foreground, each painted in the hero picture's
// coordinates (the same pixel size), so that the window's crops of both line up: the
// panel shows rows 180 to 761, the overlay rows 29 to 761, and the crown rises into the
// strip above the panel. The figure stands right of the hero texts.
namespace artgen::king {

constexpr double cx = 1250;

inline QPointF at(double dx, double y)
{
    return QPointF(cx + dx, y);
}

// Backlit by the setting sun on his right (the viewer's left), a cool sky fill opposite.
inline RimLight light(double keyWidth = 4.0)
{
    return RimLight {
        QColor(255, 186, 104), QPointF(-keyWidth, 1.0), QColor(86, 112, 150), QPointF(2.0, -1.5)};
}

inline QLinearGradient across(double left, double right, std::initializer_list<QGradientStop> stops)
{
    QLinearGradient g(cx + left, 0, cx + right, 0);
    g.setStops(QGradientStops(stops));
    return g;
}

inline QPen goldTrim(double width)
{
    QLinearGradient g(cx - 200, 0, cx + 200, 0);
    g.setColorAt(0.0, QColor(255, 214, 140));
    g.setColorAt(0.45, palette::gold);
    g.setColorAt(1.0, QColor(110, 74, 30));
    return QPen(QBrush(g), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

inline const QColor steelLit(78, 84, 98);
inline const QColor steelMid(36, 42, 54);
inline const QColor steelDark(14, 18, 26);

// Back to front.
void paintCape(QPainter &p);
void paintLegs(QPainter &p);
void paintTassets(QPainter &p);
void paintTabard(QPainter &p);
void paintTorso(QPainter &p);
void paintBelt(QPainter &p);
void paintArms(QPainter &p);
void paintPauldrons(QPainter &p);
void paintSword(QPainter &p);
void paintHands(QPainter &p);
void paintFur(QPainter &p);
void paintHead(QPainter &p);
void paintCrown(QPainter &p);

} // namespace artgen::king
