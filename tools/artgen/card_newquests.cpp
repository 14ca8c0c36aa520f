/*
 * Paints a moonlit valley in which a hooded wanderer looks from a ledge towards a tower with a
 * beacon. The picture is built from far to near: sky and moon, clouds, mountains with the tower,
 * fog, then forest, road and ledge. The moon's position ties the light together, as the clouds and
 * the rim brushes are centred on it, while warm colours are kept for the beacon, windows, lanterns
 * and embers. Clouds and fog are applied between the painters' blocks, with none open on the card.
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

QImage paintNewQuestsCard()
{
    QImage image = newCanvas(cardWidth, cardHeight);
    // Moving the moon moves the centre of the cloud light and of the rim brushes, but the rim
    // offsets below are fixed and lean up and left, which suits a moon to the left of the tower
    // and wanderer.
    const QPointF moon(430, 210);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(image.rect(),
            vertical(0, 700,
                {{0.0, QColor(6, 14, 26)}, {0.5, QColor(18, 42, 60)},
                    {1.0, QColor(64, 104, 112)}}));
        Rng rng(0x9a1);
        stars(p, rng, QRectF(0, 0, cardWidth, 480), 380, 0.95);
        glow(p, moon, 520, QColor(150, 200, 220, 90));
        glow(p, moon, 170, QColor(210, 236, 240, 120));
        p.setPen(Qt::NoPen);
        // The bright spot lies up and left of the disc's centre. The opposite edge is about 112
        // from it, just past the gradient's 110, so it gets the full grey.
        p.setBrush(
            around(moon + QPointF(-20, -20), 110, QColor(250, 248, 236), QColor(190, 204, 206)));
        p.drawEllipse(moon, 84, 84);
        // Darker seas on the disc.
        p.setBrush(QColor(150, 170, 176, 90));
        p.drawEllipse(moon + QPointF(22, -16), 26, 20);
        p.drawEllipse(moon + QPointF(-30, 24), 18, 14);
        p.drawEllipse(moon + QPointF(14, 34), 12, 10);
    }
    const CloudLight light {moon, 500, QPointF(-6, -6)};
    clouds(image, Noise(211), QRectF(0, 150, cardWidth, 260), QColor(14, 30, 44),
        QColor(170, 210, 220), 0.42, 400, light);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QBrush rim = around(moon, 1200, QColor(92, 128, 140), QColor(44, 76, 88));
        fillRimLit(p, ridgeLine(Noise(212), -10, cardWidth + 10, 600, 260, 300, cardHeight, 0.85),
            vertical(340, 600, {{0.0, QColor(34, 62, 78)}, {1.0, QColor(54, 90, 100)}}), rim,
            QPointF(-1.5, -2));
        // The tower on its peak, its top window a beacon.
        const QBrush peakRim = around(moon, 1200, QColor(190, 230, 236), QColor(60, 100, 110));
        const QPainterPath crag = peak(Noise(215), QPointF(1150, 318), 840, 1520, 760, 260);
        fillRimLit(p, crag,
            vertical(320, 720, {{0.0, QColor(20, 38, 50)}, {1.0, QColor(30, 56, 66)}}), peakRim,
            QPointF(-2.5, -1.5));
        // A shaft of gold light from the beacon fire up into the sky.
        const QPointF beacon(1150, 128);
        // The beam fades to nothing at the top edge while it widens from 20 pixels at the beacon
        // to 64. It is painted before the tower, which then covers its foot.
        QLinearGradient beam(0, 0, 0, beacon.y());
        beam.setColorAt(0.0, QColor(255, 210, 120, 0));
        beam.setColorAt(1.0, QColor(255, 210, 120, 110));
        QPolygonF shaft;
        shaft << beacon + QPointF(-10, 0) << QPointF(1118, 0) << QPointF(1182, 0)
              << beacon + QPointF(10, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(beam);
        p.drawPolygon(shaft);
        glow(p, beacon, 300, QColor(255, 180, 80, 80));
        QPainterPath tower;
        // The parts overlap on purpose, the battlements by 2 pixels and the parapet by 4. Under
        // the default odd-even rule these strips would be holes; winding fill merges them, as all
        // the parts run clockwise.
        tower.setFillRule(Qt::WindingFill);
        QPolygonF body;
        body << QPointF(1116, 340) << QPointF(1126, 152) << QPointF(1174, 152)
             << QPointF(1184, 340);
        tower.addPolygon(body);
        tower.closeSubpath();
        tower.addRect(QRectF(1112, 138, 76, 18));
        // Four battlements 13 wide at steps of 21: the last spans 1175 to 1188, flush with the
        // parapet's right end.
        for (int i = 0; i < 4; ++i)
            tower.addRect(QRectF(1112 + i * 21, 126, 13, 14));
        fillRimLit(p, tower, QColor(12, 20, 28), peakRim, QPointF(-2, -1));
        p.setPen(Qt::NoPen);
        for (const QPointF &w : {QPointF(1150, 190), QPointF(1146, 250)}) {
            glow(p, w, 18, QColor(255, 190, 90, 160));
            p.fillRect(QRectF(w.x() - 4, w.y() - 8, 8, 16), QColor(255, 220, 150));
        }
        // The flame's foot is at row 138, the parapet's upper edge, and its tip at 88, so it burns
        // behind no part of the tower but in front of the battlements.
        QPainterPath fire;
        fire.moveTo(beacon + QPointF(-16, 10));
        fire.cubicTo(
            beacon + QPointF(-20, -14), beacon + QPointF(-4, -20), beacon + QPointF(0, -40));
        fire.cubicTo(beacon + QPointF(6, -20), beacon + QPointF(22, -12), beacon + QPointF(16, 10));
        fire.closeSubpath();
        glow(p, beacon, 70, QColor(255, 210, 120, 220));
        p.fillPath(fire,
            vertical(beacon.y() - 40, beacon.y() + 10,
                {{0.0, QColor(255, 120, 30, 120)}, {1.0, QColor(255, 240, 180)}}));
        glow(p, QPointF(1150, 30), 60, QColor(255, 210, 120, 140));
        p.fillPath(sparkle(QPointF(1150, 30), 26), QColor(255, 236, 180, 220));
    }
    // Fog goes over the foot of the mountains before the forest is painted, so the nearer layers
    // stay clear of it.
    fog(image, Noise(213), QRectF(0, 480, cardWidth, 260), QColor(120, 170, 180), 0.45, 240);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QBrush rim = around(moon, 1000, QColor(150, 196, 204), QColor(40, 70, 82));
        Rng rng(0x9a2);
        // Forest and the winding road up to the tower, lanterns along it.
        QPainterPath forest = pineForest(rng, -300, 900, 700, 40, 120, 110, 160);
        // The two stands leave x 900 to 1200 open for the road's climb. Joined into one path, they
        // are filled and lit in one go.
        forest.addPath(pineForest(rng, 1200, 2000, 720, 40, 120, 100, 160));
        fillRimLit(p, forest, QColor(10, 22, 30), rim, QPointF(-1.5, -1.5));
        fillRimLit(p, ridgeLine(Noise(216), -10, cardWidth + 10, 800, 70, 260, cardHeight, 0.3),
            vertical(730, 941, {{0.0, QColor(14, 28, 36)}, {1.0, QColor(6, 12, 18)}}), rim,
            QPointF(-1, -1.5));
        QPainterPath road;
        road.moveTo(560, 941);
        road.cubicTo(760, 860, 620, 780, 860, 740);
        road.cubicTo(1000, 716, 960, 620, 1060, 560);
        road.cubicTo(1100, 520, 1110, 420, 1140, 330);
        p.setBrush(Qt::NoBrush);
        // The road is stroked twice along one path: a broad dull strip, then a narrow pale one
        // down its middle.
        p.setPen(QPen(QColor(140, 150, 140, 120), 20, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(road);
        p.setPen(QPen(QColor(200, 190, 160, 70), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(road);
        // pointAtPercent measures along the length of the whole road, not within one curve. The
        // gaps shrink from 0.18 to 0.14 towards the tower, which adds depth, and the shift of 18
        // sets the lanterns beside the road, whose half-width is 10.
        for (double t : {0.18, 0.36, 0.52, 0.66, 0.8}) {
            const QPointF l = road.pointAtPercent(t) + QPointF(18, -10);
            glow(p, l, 24, QColor(255, 190, 90, 200));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 230, 160));
            p.drawEllipse(l, 3, 3);
        }
        // The ledge and the hooded wanderer looking towards the beacon, raised clear of the
        // card's texts.
        p.save();
        // Holds until restore(), so only the ledge and the wanderer move up. The ledge reaches
        // down to 1100 for this reason: shifted to 1030, it still passes the card's bottom at 941.
        p.translate(0, -70);
        QPainterPath ledge;
        ledge.moveTo(-20, 700);
        ledge.cubicTo(160, 660, 420, 640, 560, 652);
        ledge.cubicTo(620, 660, 660, 700, 700, 760);
        ledge.lineTo(720, 1100);
        ledge.lineTo(-20, 1100);
        ledge.closeSubpath();
        fillRimLit(p, ledge,
            vertical(640, 941, {{0.0, QColor(14, 24, 30)}, {1.0, QColor(4, 8, 12)}}), rim,
            QPointF(-1.5, -2.5));
        // Hooded, cloak blown back, staff planted ahead of him.
        QPainterPath wanderer;
        // The point on the ground that the figure, staff and staff light are measured from, with
        // negative y upwards; changing it moves them together.
        const QPointF f(500, 652);
        wanderer.moveTo(f + QPointF(-30, 0));
        wanderer.cubicTo(f + QPointF(-50, -40), f + QPointF(-80, -70), f + QPointF(-104, -84));
        wanderer.cubicTo(f + QPointF(-80, -100), f + QPointF(-56, -130), f + QPointF(-40, -160));
        wanderer.cubicTo(f + QPointF(-34, -180), f + QPointF(-30, -196), f + QPointF(-20, -206));
        wanderer.cubicTo(f + QPointF(-24, -228), f + QPointF(-14, -250), f + QPointF(4, -256));
        wanderer.cubicTo(f + QPointF(20, -250), f + QPointF(28, -234), f + QPointF(24, -212));
        wanderer.cubicTo(f + QPointF(34, -200), f + QPointF(40, -184), f + QPointF(54, -168));
        wanderer.lineTo(f + QPointF(60, -150));
        wanderer.cubicTo(f + QPointF(40, -140), f + QPointF(28, -110), f + QPointF(30, -80));
        wanderer.cubicTo(f + QPointF(32, -40), f + QPointF(30, -20), f + QPointF(36, 0));
        wanderer.closeSubpath();
        QPainterPath staff;
        QPolygonF pole;
        pole << f + QPointF(48, 2) << f + QPointF(62, -276) << f + QPointF(68, -276)
             << f + QPointF(56, 2);
        staff.addPolygon(pole);
        staff.closeSubpath();
        wanderer.addPath(staff);
        // The hand, at (60, -150) from f, lies inside the staff's outline. Both outlines run
        // clockwise, so winding fill joins them, where odd-even would cut a hole at the grip.
        wanderer.setFillRule(Qt::WindingFill);
        fillRimLit(p, wanderer, QColor(8, 14, 20), rim, QPointF(-2.5, -1.5));
        glow(p, f + QPointF(65, -280), 34, QColor(140, 220, 255, 200));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 250, 255));
        p.drawEllipse(f + QPointF(65, -280), 5, 5);
        // Undoes the shift, so the embers' band is again in card rows, 440 to 940.
        p.restore();
        embers(p, rng, QRectF(0, 440, cardWidth, 500), 70, QColor(255, 214, 120, 200), 2.0);
    }
    textureNoise(image, Noise(214), 110, 0.07, 4);
    vignette(image, 0.5, 0.85);
    return image;
}

} // namespace artgen
