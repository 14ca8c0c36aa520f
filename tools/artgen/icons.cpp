/*
 * Paints three icons, coins, globe and bust, each on a fresh canvas. The gold parts share
 * iconGold's ramp, and litShape gives shapes a light upper-left and a dark lower-right edge, so
 * the set looks lit from one side. Parts are laid down back to front, with dark outlines to mark
 * them off from each other. Each painter is ended before its image is returned.
 */
#include "artwork.h"

#include "imageops.h"
#include "palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace artgen {

namespace {

// Each icon is a gold emblem in the middle of a taller transparent canvas: the window
// trims the fully transparent border and fits what is left into a square, so the emblem
// itself is drawn close to square and its margins stay at alpha 0.

QLinearGradient iconGold(double top, double bottom)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0.0, QColor(255, 234, 168));
    g.setColorAt(0.45, palette::gold);
    g.setColorAt(1.0, QColor(134, 82, 22));
    return g;
}

const RimLight iconLight {
    QColor(255, 248, 220), QPointF(-2, -3), QColor(110, 60, 14), QPointF(2, 2)};
const QColor outline(34, 18, 4);

void coinRim(QPainter &p, const QPointF &c, double rx, double ry, double thickness)
{
    QPainterPath side;
    side.addRect(QRectF(c.x() - rx, c.y(), rx * 2, thickness));
    side.addEllipse(QPointF(c.x(), c.y() + thickness), rx, ry);
    // The side is a rectangle joined to the lower ellipse; under the default odd-even rule their
    // overlap would be a hole.
    side.setFillRule(Qt::WindingFill);
    QLinearGradient edge(c.x() - rx, 0, c.x() + rx, 0);
    edge.setColorAt(0.0, QColor(150, 92, 24));
    edge.setColorAt(0.3, QColor(240, 190, 96));
    edge.setColorAt(1.0, QColor(100, 58, 14));
    litShape(p, side, edge, iconLight, QPen(outline, 4), [&](QPainter &lp) {
        lp.setPen(QPen(QColor(110, 64, 16, 160), 2));
        // The lines may run past the curved lower edge, because litShape clips its detail to the
        // shape.
        for (double x = c.x() - rx + 10; x < c.x() + rx - 4; x += 12)
            lp.drawLine(QPointF(x, c.y() + 2), QPointF(x, c.y() + thickness + ry * 0.8));
    });
    QPainterPath face;
    face.addEllipse(c, rx, ry);
    litShape(
        p, face, iconGold(c.y() - ry, c.y() + ry), iconLight, QPen(outline, 4), [&](QPainter &lp) {
            lp.setBrush(Qt::NoBrush);
            lp.setPen(QPen(QColor(150, 96, 28), 4));
            lp.drawEllipse(c, rx * 0.72, ry * 0.72);
        });
}

} // namespace

QImage paintCoinsIcon()
{
    QImage image = newCanvas(297, 503);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A short stack behind, one coin standing in front of it.
    const double cx = 148.5;
    // Bottom coin first, so each covers the back of the one below. The upper coin's lower ellipse
    // is centred 30 - 24 = 6 pixels above the face under it, so a strip of that face up to 6
    // pixels deep shows in front.
    for (int i = 0; i < 4; ++i)
        coinRim(p, QPointF(cx - 36, 318 - i * 30), 84, 30, 24);
    const QPointF face(cx + 44, 262);
    QPainterPath edge;
    edge.addEllipse(face + QPointF(12, 0), 84, 92);
    litShape(p, edge, QColor(120, 72, 18), iconLight, QPen(outline, 4));
    QPainterPath disc;
    disc.addEllipse(face, 84, 92);
    litShape(p, disc, iconGold(face.y() - 92, face.y() + 92), iconLight, QPen(outline, 5),
        [&](QPainter &lp) {
            lp.setBrush(Qt::NoBrush);
            lp.setPen(QPen(QColor(150, 96, 28), 5));
            lp.drawEllipse(face, 62, 70);
            // A four-pointed star struck in the coin.
            QPolygonF star;
            for (int k = 0; k < 8; ++k) {
                // Starts at the top and turns 45 degrees a step: even k give the four long points
                // at 42, odd k the notches at 14. The top point lies 42 * 1.05 = 44.1 above the
                // centre.
                const double a = k * 3.14159265 / 4.0 - 3.14159265 / 2.0;
                const double r = (k % 2) ? 14 : 42;
                star << face + QPointF(std::cos(a) * r, std::sin(a) * r * 1.05);
            }
            lp.setPen(QPen(QColor(120, 70, 16), 3));
            lp.setBrush(QColor(255, 232, 160));
            lp.drawPolygon(star);
        });
    p.end();
    return image;
}

QImage paintWebsiteIcon()
{
    QImage image = newCanvas(307, 463);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(153.5, 231.5);
    const double r = 112;
    QPainterPath globe;
    globe.addEllipse(c, r, r);
    QRadialGradient sea(c - QPointF(40, 40), r * 1.5);
    sea.setColorAt(0.0, QColor(44, 72, 108));
    sea.setColorAt(1.0, QColor(8, 16, 28));
    litShape(p, globe, sea,
        RimLight {QColor(120, 150, 190), QPointF(-3, -3), QColor(6, 10, 16), QPointF(2, 2)});
    // Meridians and parallels in gold wire, with the outer ring thickest.
    p.setBrush(Qt::NoBrush);
    const QPen wire(QBrush(iconGold(c.y() - r, c.y() + r)), 9, Qt::SolidLine, Qt::RoundCap);
    const QPen shadow(outline, 13, Qt::SolidLine, Qt::RoundCap);
    // All the shadow strokes go down before any gold, so no dark edge cuts across a wire at a
    // crossing. Width 13 under 9 leaves 2 pixels of dark on either side.
    for (const QPen &pen : {shadow, wire}) {
        p.setPen(pen);
        for (double k : {0.0, 0.45, 0.8})
            p.drawEllipse(c, r * k + (k == 0.0 ? 4.5 : 0), r);
        p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
        for (double t : {-0.55, 0.0, 0.55}) {
            const double y = c.y() + t * r;
            // Half the chord at height t, so the parallels end on the globe's edge: t 0.55 gives
            // 0.835 * 112 = 93.5.
            const double half = std::sqrt(1.0 - t * t) * r;
            p.drawLine(QPointF(c.x() - half, y), QPointF(c.x() + half, y));
        }
    }
    QPen ring(QBrush(iconGold(c.y() - r, c.y() + r)), 14);
    p.setPen(QPen(outline, 20));
    p.drawEllipse(c, r, r);
    p.setPen(ring);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(255, 246, 214, 200), 4, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the glint runs
    // from 100 to 160 degrees, at the upper left, just inside the ring.
    p.drawArc(
        QRectF(c.x() - r + 12, c.y() - r + 12, (r - 12) * 2, (r - 12) * 2), 100 * 16, 60 * 16);
    p.end();
    return image;
}

QImage paintUserIcon()
{
    QImage image = newCanvas(307, 465);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double cx = 153.5;
    QPainterPath bust;
    bust.moveTo(cx - 116, 346);
    bust.cubicTo(cx - 116, 280, cx - 76, 250, cx - 34, 242);
    bust.lineTo(cx + 34, 242);
    bust.cubicTo(cx + 76, 250, cx + 116, 280, cx + 116, 346);
    bust.quadTo(cx + 116, 356, cx + 104, 356);
    bust.lineTo(cx - 104, 356);
    bust.quadTo(cx - 116, 356, cx - 116, 346);
    bust.closeSubpath();
    litShape(p, bust, iconGold(236, 356), iconLight, QPen(outline, 5));
    QPainterPath head;
    head.addEllipse(QPointF(cx, 172), 58, 62);
    // A dark collar gap between head and shoulders keeps the two shapes readable small.
    p.setPen(QPen(outline, 8));
    p.setBrush(Qt::NoBrush);
    // Must precede the head, which covers the ring's inner part. The pen reaches 4 pixels beyond
    // 60 by 64, so 6 pixels of dark stay visible around the 58 by 62 head.
    p.drawEllipse(QPointF(cx, 172), 60, 64);
    litShape(p, head, iconGold(108, 236), iconLight, QPen(outline, 5));
    p.end();
    return image;
}

} // namespace artgen
