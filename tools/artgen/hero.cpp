/*
 * Paints a castle above a lake at sunset, from back to front on one canvas. paintHero fixes the
 * order: sky, clouds, rays and sun, then water, the distant land with its reflection, and the dark
 * foreground, with fog in between and embers, grain and vignette last. The distant land gets a
 * layer of its own so that it can be mirrored without the sky. One sun position drives the glows,
 * rays, cloud light and rim colours, but the land's shapes and rim directions are fixed by hand
 * and don't follow it.
 */
#include "artwork.h"

#include "imageops.h"
#include "noise.h"
#include "palette.h"
#include "scenery.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QRadialGradient>

#include <cmath>

namespace artgen {

namespace {

// Where the panel's cover crop shows this picture: rows 180 to 761 of 941 at the design
// size. The sky above and the ground below still carry on, for other window shapes.
const QPointF sun(780, 452);

// Rim brush for fillRimLit: edges near the sun take inner and fade to outer, which holds for
// everything past radius because a gradient pads by default.
QRadialGradient sunlit(double radius, const QColor &inner, const QColor &outer)
{
    QRadialGradient g(sun, radius);
    g.setColorAt(0.0, inner);
    g.setColorAt(1.0, outer);
    return g;
}

void paintSky(QImage &image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 620);
    sky.setColorAt(0.0, QColor(10, 20, 36));
    sky.setColorAt(0.28, QColor(30, 36, 64));
    sky.setColorAt(0.5, QColor(86, 52, 78));
    sky.setColorAt(0.68, QColor(176, 88, 60));
    sky.setColorAt(0.8, QColor(232, 146, 72));
    sky.setColorAt(0.9, QColor(250, 196, 110));
    sky.setColorAt(1.0, QColor(252, 214, 140));
    p.fillRect(image.rect(), sky);
    glow(p, sun, 760, QColor(255, 170, 80, 120));
    glow(p, sun, 260, QColor(255, 214, 140, 170));
}

void paintSunDisc(QImage &image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    glow(p, sun, 120, QColor(255, 236, 180, 200), 0.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 246, 214));
    p.drawEllipse(sun, 40, 40);
}

void paintRays(QImage &image)
{
    // Shafts of light fanning up from the sun, soft-edged by a blur.
    QImage rays = newCanvas(image.width(), image.height());
    {
        QPainter p(&rays);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        Rng rng(0x7261);
        for (int i = 0; i < 16; ++i) {
            // Rows grow downwards, so negative angles point up: -3.0 is nearly left and -0.14
            // nearly right. A half-angle of 0.035 makes a ray about 35 pixels wide at 500 pixels
            // from the sun.
            const double a = rng.range(-3.0, -0.14);
            const double spread = rng.range(0.012, 0.035);
            const double len = 1500;
            QPolygonF ray;
            ray << sun << sun + QPointF(std::cos(a - spread) * len, std::sin(a - spread) * len)
                << sun + QPointF(std::cos(a + spread) * len, std::sin(a + spread) * len);
            // Fully transparent at 720, well inside the length of 1500, so the triangle's far edge
            // can't show as a line.
            QRadialGradient fade(sun, 720);
            fade.setColorAt(0.0, QColor(255, 214, 150, int(rng.range(30, 60))));
            fade.setColorAt(0.5, QColor(255, 214, 150, int(rng.range(6, 16))));
            fade.setColorAt(1.0, QColor(255, 214, 150, 0));
            p.setBrush(fade);
            p.drawPolygon(ray);
        }
    }
    blur(rays, 6);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.drawImage(0, 0, rays);
}

const double shore = 660;

void paintWater(QImage &image)
{
    QPainter p(&image);
    // The fill begins at row 600, 60 above the shore, in the gradient's first colour, so gaps at
    // the foot of the distant land show water rather than sky.
    const QRectF lake(0, shore - 60, image.width(), image.height() - shore + 60);
    QLinearGradient water(0, shore, 0, image.height());
    water.setColorAt(0.0, QColor(226, 150, 86));
    water.setColorAt(0.15, QColor(150, 80, 68));
    water.setColorAt(0.5, QColor(50, 34, 52));
    water.setColorAt(1.0, QColor(12, 16, 28));
    p.fillRect(lake, water);
}

// Mirrors the distant layer in the lake, dimmed, then lays the sun's glitter on top.
void paintReflection(QImage &image, const QImage &distance)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(QRectF(0, shore, image.width(), image.height() - shore));
    p.setOpacity(0.32);
    // Row y of the layer lands on row 2 * shore - 1 - y: 659 goes to 660 and 600 to 719. The
    // height cancels out, so the fold stays on the shore for any canvas.
    p.drawImage(QPointF(0, 2 * shore - distance.height()), distance.mirrored(false, true));
    p.setOpacity(1.0);
    Rng rng(0x1a4e);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 420; ++i) {
        // The power crowds the glints towards the shore: a draw of 0.5 gives v 0.35, so y is about
        // 734. Growing v also makes them fainter, thinner and more widely scattered.
        const double v = std::pow(rng.uniform(), 1.5);
        const double y = shore + 3 + v * 200;
        const double spread = 40 + v * 110;
        const double x = sun.x() + rng.range(-1.0, 1.0) * spread * rng.uniform();
        const double len = rng.range(8, 46) * (1.0 - 0.6 * v);
        p.setBrush(QColor(255, 226, 160, int((1.0 - v) * 200 + 30)));
        p.drawRoundedRect(QRectF(x - len * 0.5, y, len, 1.2 + (1.0 - v) * 1.6), 1, 1);
    }
    for (int i = 0; i < 200; ++i) {
        const double y = rng.range(shore + 4, shore + 280);
        const double x = rng.range(0, image.width());
        const double len = rng.range(20, 90);
        p.setBrush(QColor(255, 200, 140, int(rng.range(10, 40))));
        p.drawRect(QRectF(x, y, len, 1.2));
    }
}

void paintDistance(QImage &image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Far range, almost lost in the haze.
    QLinearGradient far(0, 380, 0, 610);
    far.setColorAt(0.0, QColor(134, 74, 82));
    far.setColorAt(1.0, QColor(196, 112, 74));
    fillRimLit(p, ridgeLine(Noise(101), -10, 1690, 606, 200, 300, shore, 0.8), far,
        sunlit(700, QColor(255, 200, 130), QColor(170, 100, 90)), QPointF(0, -2));
    // The castle's crag and the middle range.
    QLinearGradient mid(0, 420, 0, 640);
    mid.setColorAt(0.0, QColor(70, 40, 58));
    mid.setColorAt(1.0, QColor(110, 60, 60));
    QPainterPath midRange = ridgeLine(Noise(102), -10, 1690, 628, 150, 260, shore, 0.7);
    fillRimLit(p, midRange, mid, sunlit(500, QColor(255, 196, 120), QColor(120, 70, 70)),
        QPointF(0, -2.5));
    // A steep crag that carries the castle; its sunward face is lit.
    QPainterPath crag;
    crag.moveTo(430, shore);
    crag.cubicTo(480, 640, 500, 600, 520, 572);
    crag.lineTo(536, 566);
    crag.lineTo(548, 548);
    crag.lineTo(712, 544);
    crag.lineTo(724, 560);
    crag.lineTo(742, 566);
    crag.cubicTo(760, 600, 800, 640, 860, shore);
    crag.closeSubpath();
    QLinearGradient cragFill(0, 540, 0, 660);
    cragFill.setColorAt(0.0, QColor(54, 30, 44));
    cragFill.setColorAt(1.0, QColor(84, 46, 54));
    fillRimLit(p, crag, cragFill, sunlit(300, QColor(255, 200, 130), QColor(150, 86, 76)),
        QPointF(2.5, -1.5));

    const Castle keep = castle(QPointF(630, 552), 15.0, 3);
    fillRimLit(p, keep.body, QColor(46, 26, 40),
        sunlit(420, QColor(255, 214, 150), QColor(150, 90, 80)), QPointF(1.5, -1.5));
    p.setPen(Qt::NoPen);
    for (const QPointF &w : keep.windows) {
        glow(p, w, 12, QColor(255, 190, 90, 150));
        p.fillRect(QRectF(w.x() - 1.8, w.y() - 3.2, 3.6, 6.4), QColor(255, 220, 140));
    }
    int i = 0;
    for (const QLineF &pole : keep.flagPoles) {
        p.setPen(QPen(QColor(46, 26, 40), 2.0));
        p.drawLine(pole);
        p.setPen(Qt::NoPen);
        // i is raised here, before the banner call, so the first flag is golden with i * 1.3 = 1.3
        // and the second red with 2.6.
        const QColor cloth = (i++ % 2) ? QColor(150, 34, 28) : QColor(196, 140, 60);
        p.fillPath(banner(pole.p1(), 38, 13, i * 1.3, true), cloth);
    }
    Rng flock(0xb1d5);
    p.fillPath(birds(flock, QRectF(830, 300, 320, 130), 9, 9), QColor(40, 22, 32));
}

void paintForeground(QImage &image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Wooded hills closing the lake on both sides.
    Rng rng(0x70e5);
    QPainterPath left = pineForest(rng, -420, 560, 690, 26, 70, 100, 300);
    QPainterPath right = pineForest(rng, 960, 1900, 668, 30, 84, 120, 340);
    const QColor hill(30, 20, 30);
    // The left hill's rim faces right and the right hill's faces left, since the sun at x 780
    // stands between them.
    fillRimLit(
        p, left, hill, sunlit(700, QColor(230, 150, 90), QColor(60, 36, 44)), QPointF(1.5, -1.5));
    fillRimLit(
        p, right, hill, sunlit(700, QColor(230, 150, 90), QColor(60, 36, 44)), QPointF(-1.5, -1.5));

    // Dark rocky ledge in front, where the hero texts sit.
    QLinearGradient rock(0, 700, 0, 941);
    rock.setColorAt(0.0, QColor(26, 18, 24));
    rock.setColorAt(1.0, QColor(6, 6, 10));
    QPainterPath ledge = ridgeLine(Noise(105), -20, 1700, 812, 110, 300, 941, 0.75);
    fillRimLit(
        p, ledge, rock, sunlit(900, QColor(150, 90, 64), QColor(40, 26, 30)), QPointF(0, -1.5));
}

} // namespace

QImage paintHero()
{
    QImage image = newCanvas(1672, 941);
    paintSky(image);
    // Cloud light is probed 9 pixels further down, as the sun at row 452 lies low under the upper
    // banks; 520 is the distance over which its warmth falls off.
    const CloudLight light {sun, 520, QPointF(0, 9)};
    clouds(image, Noise(111), QRectF(0, -40, 1672, 330), QColor(22, 26, 48), QColor(180, 110, 120),
        0.55, 420, light);
    clouds(image, Noise(112), QRectF(0, 230, 1672, 250), QColor(96, 52, 70), QColor(255, 190, 120),
        0.5, 360, light);
    paintRays(image);
    paintSunDisc(image);
    // Drawn after the disc, this low bank on rows 420 to 540 drifts across the sun, which spans
    // rows 412 to 492.
    clouds(image, Noise(113), QRectF(0, 420, 1672, 120), QColor(170, 90, 70), QColor(255, 220, 150),
        0.4, 300, light);
    paintWater(image);
    QImage distance = newCanvas(image.width(), image.height());
    paintDistance(distance);
    paintReflection(image, distance);
    {
        QPainter p(&image);
        p.drawImage(0, 0, distance);
    }
    // Fog writes pixels directly, hence the scope that ends the painter above. This band straddles
    // the shore at 660 and softens the line where land meets water; the foreground goes on
    // afterwards and stays crisp.
    fog(image, Noise(121), QRectF(0, 560, 1672, 120), QColor(230, 150, 100), 0.45, 260);
    paintForeground(image);
    fog(image, Noise(122), QRectF(0, 660, 1672, 120), QColor(120, 70, 70), 0.3, 240);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        Rng rng(0xe3be);
        embers(p, rng, QRectF(0, 500, 1672, 420), 50, QColor(255, 190, 100, 200), 2.2);
    }
    // Grain and vignette come last so that they bind all the layers alike. The vignette starts
    // 0.15 of the way to the corners, where its factor falls to 0.55.
    textureNoise(image, Noise(131), 120.0, 0.06, 4);
    vignette(image, 0.45, 0.85);
    return image;
}

} // namespace artgen
