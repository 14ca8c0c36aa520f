/*
 * Builds landscape, castle, crowd and weapon shapes as vector outlines and paints nothing itself.
 * Coordinates are image coordinates with y growing downwards, so heights are subtracted from a
 * base line. The terrain outlines sample a constant Noise and do not depend on call order; castle
 * seeds its own Rng, while pineForest, birds and army advance the caller's, so reordering those
 * calls changes the result. Castle and Army also carry anchor points, such as pole lines and spear
 * tips, beside their outlines.
 */
#include "scenery.h"

#include "noise.h"

#include <QLineF>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace artgen {

// Samples the noise from left to right, stretches the samples to the full height, then closes the
// shape down to bottom. Sharpness blends from rolling hills at 0 to pointed crests at 1.
// Normalising needs the lowest and highest sample, hence two passes.
QPainterPath ridgeLine(const Noise &noise, double x0, double x1, double baseY, double height,
    double featureWidth, double bottom, double sharpness)
{
    // Gives 80 samples per feature width, but never a step finer than one unit.
    const double step = std::max(1.0, featureWidth / 80.0);
    QList<QPointF> crest;
    double lo = 1e9, hi = -1e9;
    // Running one step past x1 makes sure the crest covers the right edge, so the shape may end
    // slightly beyond it.
    for (double x = x0; x <= x1 + step; x += step) {
        const double f = x / featureWidth;
        const double soft = noise.fbm1d(f, 5);
        // A different scale and offset keep the sharp part from following the same stretch of
        // noise as the soft part.
        double sharp = 0.0, amplitude = 1.0, norm = 0.0, g = f * 0.6 + 11.0;
        for (int i = 0; i < 5; ++i) {
            const double r = 1.0 - std::abs(noise.value1d(g + i * 3.7) * 2.0 - 1.0);
            sharp += amplitude * r * r;
            norm += amplitude;
            amplitude *= 0.45;
            g *= 2.1;
        }
        const double v = mix(soft, sharp / norm, sharpness);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        // The y here is still the raw noise value; it becomes a coordinate only in the outline
        // below.
        crest << QPointF(x, v);
    }
    // Normalised over the range so every layer spans its full height.
    QPolygonF outline;
    outline << QPointF(x0, bottom);
    // The lowest sample lands on baseY and the highest on baseY - height. With baseY 500, height
    // 200 and samples from 0.3 to 0.7, a value of 0.5 lands at 400. The small floor avoids
    // dividing by zero on a flat crest.
    for (const QPointF &c : crest)
        outline << QPointF(c.x(), baseY - height * (c.y() - lo) / std::max(1e-9, hi - lo));
    outline << QPointF(crest.last().x(), bottom);
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    return path;
}

namespace {

// Fits as many merlons as the width holds at twice their size, at least one, then widens the pitch
// to use it all. A width of 10 with size 2 gives two, 5 apart, starting at 1.5 and 6.5. Each
// reaches a tenth of its size below top, so no seam shows.
void addMerlons(QPainterPath &path, double left, double right, double top, double size)
{
    const int count = std::max(1, int((right - left) / (size * 2.0)));
    const double pitch = (right - left) / count;
    for (int i = 0; i < count; ++i) {
        const double x = left + i * pitch + (pitch - size) * 0.5;
        path.addRect(QRectF(x, top - size * 0.9, size, size));
    }
}

// Adds one tower to the body, plus its flag pole and window positions. Roof 0 is a flat
// battlement, 1 a low cone and any other value a tall cone. Poles run from their upper end down
// into the roof.
void addTower(Castle &castle, double cx, double width, double top, double base, int roof,
    double unit, Rng &rng)
{
    QPainterPath &p = castle.body;
    p.addRect(QRectF(cx - width * 0.5, top, width, base - top));
    if (roof == 0) {
        // Flat top with a wider battlement.
        p.addRect(QRectF(cx - width * 0.62, top - unit * 0.35, width * 1.24, unit * 0.4));
        addMerlons(p, cx - width * 0.62, cx + width * 0.62, top - unit * 0.35, unit * 0.28);
        castle.flagPoles << QLineF(cx, top - unit * 2.2, cx, top - unit * 0.3);
    } else {
        const double roofHeight = width * (roof == 1 ? 1.5 : 2.6);
        QPolygonF cone;
        // The eaves overhang the walls and sit slightly below the top, so cone and tower overlap.
        cone << QPointF(cx - width * 0.68, top + unit * 0.1) << QPointF(cx, top - roofHeight)
             << QPointF(cx + width * 0.68, top + unit * 0.1);
        p.addPolygon(cone);
        p.closeSubpath();
        castle.flagPoles << QLineF(
            cx, top - roofHeight - unit * 1.1, cx, top - roofHeight + unit * 0.2);
    }
    // Window slots start 0.8 units below the top and stop 1.2 units above the base: a 6-unit tower
    // has slots at 0.8, 2.4 and 4.0. A skipped slot uses one random draw and a filled one two, so
    // changing the odds also alters the later towers.
    for (double y = top + unit * 0.8; y < base - unit * 1.2; y += unit * 1.6) {
        if (rng.uniform() < 0.55)
            castle.windows << QPointF(cx + rng.range(-0.2, 0.2) * width, y);
    }
}

} // namespace

Castle castle(const QPointF &baseCentre, double unit, quint64 seed)
{
    Rng rng(seed);
    Castle result;
    // Walls, towers and roofs overlap; the default odd-even rule would cut holes where two of them
    // meet.
    result.body.setFillRule(Qt::WindingFill);
    const double cx = baseCentre.x();
    const double base = baseCentre.y();
    const double wallTop = base - unit * 3.0;
    result.body.addRect(QRectF(cx - unit * 6.2, wallTop, unit * 12.4, unit * 3.0));
    addMerlons(result.body, cx - unit * 6.2, cx + unit * 6.2, wallTop, unit * 0.32);

    struct TowerShape
    {
        double offset, width, height;
        int roof;
    };
    // Offsets, widths and heights are in units. The outer towers stand centred on the two ends of
    // the wall.
    const TowerShape towers[] = {{-6.2, 1.7, 6.0, 1}, {-3.4, 1.3, 7.6, 2}, {-1.4, 1.2, 9.0, 0},
        {0.2, 2.4, 11.5, 2}, {2.0, 1.1, 8.2, 1}, {3.6, 1.4, 7.2, 0}, {6.2, 1.8, 5.6, 2}};
    for (const TowerShape &t : towers) {
        // Heights vary by up to 8 percent either way, so the 11.5-unit tower comes out between
        // 10.58 and 12.42.
        const double h = t.height * rng.range(0.92, 1.08);
        addTower(
            result, cx + t.offset * unit, t.width * unit, base - h * unit, base, t.roof, unit, rng);
    }
    // A thin spire beside the great tower.
    QPolygonF spire;
    // The foot lies 10 units up, within the great tower's width and below its lowest possible top,
    // so the spire never floats.
    spire << QPointF(cx + unit * 0.95, base - unit * 10.0)
          << QPointF(cx + unit * 1.15, base - unit * 15.5)
          << QPointF(cx + unit * 1.35, base - unit * 10.0);
    result.body.addPolygon(spire);
    result.body.closeSubpath();
    return result;
}

// Traces a flag along x from the pole. Wave and droop both grow from zero at the pole, so the
// attached edge stays put while the free end moves. The cloth loses a quarter of its width on the
// way, and a negative length makes it fly to the left.
QPainterPath banner(
    const QPointF &poleTop, double length, double width, double phase, bool swallowTail)
{
    const int samples = 24;
    QPolygonF top, bottom;
    for (int i = 0; i <= samples; ++i) {
        const double t = double(i) / samples;
        const double wave = std::sin(phase + t * 5.5) * width * 0.18 * t;
        const double droop = t * t * width * 0.25;
        const double narrowing = 1.0 - 0.25 * t;
        top << QPointF(poleTop.x() + length * t, poleTop.y() + wave + droop);
        bottom << QPointF(poleTop.x() + length * t, poleTop.y() + width * narrowing + wave + droop);
    }
    QPolygonF outline = top;
    // Pulls the middle of the free edge back by 16 percent of the length, which forms the two
    // tails.
    if (swallowTail) {
        const QPointF a = top.last();
        const QPointF b = bottom.last();
        outline << QPointF(a.x() - length * 0.16, (a.y() + b.y()) * 0.5);
    }
    // The lower edge is walked backwards so the outline goes round once instead of crossing
    // itself.
    for (int i = bottom.size() - 1; i >= 0; --i)
        outline << bottom[i];
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    return path;
}

QPainterPath pineForest(Rng &rng, double x0, double x1, double baseY, double minHeight,
    double maxHeight, int count, double depth)
{
    QPainterPath path;
    // Trees overlap each other and the ground; winding fill merges them into one silhouette.
    path.setFillRule(Qt::WindingFill);
    // The ground under the trees falls away at both ends along a cubic, so the wood
    // thins out over a gentle slope instead of ending at a cliff.
    const double ramp = (x1 - x0) * 0.2;
    const double top = baseY - minHeight * 0.25;
    // Level over the middle 60 percent and falling at each end. On a 1000-wide wood the ramp is
    // 200, so 100 in from an end t is 0.5 and the ground has dropped by an eighth of the full
    // fall.
    const auto groundAt = [&](double x) {
        const double t = 1.0 - std::clamp(std::min(x - x0, x1 - x) / ramp, 0.0, 1.0);
        return top + (depth + minHeight * 0.25) * t * t * t;
    };
    QPolygonF ground;
    ground << QPointF(x0, baseY + depth);
    for (int i = 0; i <= 80; ++i) {
        const double x = x0 + (x1 - x0) * i / 80.0;
        ground << QPointF(x, groundAt(x));
    }
    ground << QPointF(x1, baseY + depth);
    path.addPolygon(ground);
    path.closeSubpath();
    for (int i = 0; i < count; ++i) {
        const double x = rng.range(x0, x1);
        // Runs from 0 at the ends to 1 past the ramp, so trees at the very edge have half their
        // drawn height.
        const double edge = std::min(1.0, std::min(x - x0, x1 - x) / ramp);
        const double h = rng.range(minHeight, maxHeight) * (0.5 + 0.5 * edge);
        // Sinks the trunk a quarter of minHeight below the ground line so that no tree hangs above
        // the slope.
        const double base = groundAt(x) + minHeight * 0.25;
        const double w = h * rng.range(0.28, 0.36);
        QPolygonF tree;
        const int tiers = 4;
        tree << QPointF(x, base - h);
        // Goes down the right side, each tier stepping out to its full half-width and back to 45
        // percent of it. The lowest tier stops at 4 / 4.4 of the height, leaving a short trunk;
        // the second loop mirrors the steps upwards to close the tree.
        for (int k = 1; k <= tiers; ++k) {
            const double y = base - h + h * k / double(tiers + 0.4);
            const double half = w * 0.5 * k / tiers;
            tree << QPointF(x + half, y) << QPointF(x + half * 0.45, y - h * 0.04);
        }
        tree << QPointF(x + w * 0.06, base) << QPointF(x - w * 0.06, base);
        for (int k = tiers; k >= 1; --k) {
            const double y = base - h + h * k / double(tiers + 0.4);
            const double half = w * 0.5 * k / tiers;
            tree << QPointF(x - half * 0.45, y - h * 0.04) << QPointF(x - half, y);
        }
        path.addPolygon(tree);
        path.closeSubpath();
    }
    return path;
}

// Each bird is four curves: out along the upper edge of one wing, back underneath to just below
// the centre, then the same for the other wing. Lift raises both tips: with s 10 and lift 3 they
// sit 10 to each side and 2.5 above the centre.
QPainterPath birds(Rng &rng, const QRectF &area, int count, double size)
{
    QPainterPath path;
    for (int i = 0; i < count; ++i) {
        const QPointF c(rng.range(area.left(), area.right()), rng.range(area.top(), area.bottom()));
        const double s = size * rng.range(0.6, 1.2);
        const double lift = rng.range(0.1, 0.5) * s;
        QPainterPath bird;
        bird.moveTo(c);
        bird.quadTo(c + QPointF(-s * 0.45, -lift - s * 0.25), c + QPointF(-s, -lift + s * 0.05));
        bird.quadTo(c + QPointF(-s * 0.45, -lift - s * 0.05), c + QPointF(0, s * 0.12));
        bird.quadTo(c + QPointF(s * 0.45, -lift - s * 0.05), c + QPointF(s, -lift + s * 0.05));
        bird.quadTo(c + QPointF(s * 0.45, -lift - s * 0.25), c);
        path.addPath(bird);
    }
    return path;
}

// Packs a crowd into one body path and one spear path, so the two can be filled differently. Legs
// are not drawn, because the ground block hides everything below the torsos. facingRight mirrors
// the head offset, the crest's trailing point, the shields and the spears.
Army army(
    Rng &rng, double x0, double x1, double baseY, double figureHeight, int count, bool facingRight)
{
    Army result;
    result.bodies.setFillRule(Qt::WindingFill);
    result.spears.setFillRule(Qt::WindingFill);
    const double h = figureHeight;
    // Torsos start at most 0.12 + 0.3 * 1.1 = 0.45 figure heights above baseY, exactly the top of
    // this block, so raising those ranges would open gaps under the figures.
    result.bodies.addRect(QRectF(x0 - h, baseY - h * 0.45, x1 - x0 + 2 * h, h * 0.45 + 2000.0));
    const double lean = facingRight ? 1.0 : -1.0;
    for (int i = 0; i < count; ++i) {
        // Each figure stays within its own slot, which avoids clumps and bare patches: with 10
        // figures over 1000 units, the one at index 3 falls between 310 and 390.
        const double x = x0 + (x1 - x0) * (i + rng.range(0.1, 0.9)) / count;
        const double s = h * rng.range(0.85, 1.1);
        const double y = baseY - rng.range(0.0, 0.12) * h;
        // Shoulders and torso.
        QPolygonF torso;
        torso << QPointF(x - s * 0.17, y - s * 0.3) << QPointF(x - s * 0.19, y - s * 0.7)
              << QPointF(x - s * 0.08, y - s * 0.8) << QPointF(x + s * 0.08, y - s * 0.8)
              << QPointF(x + s * 0.19, y - s * 0.7) << QPointF(x + s * 0.17, y - s * 0.3);
        result.bodies.addPolygon(torso);
        result.bodies.closeSubpath();
        // Helmeted head, some with a crest.
        result.bodies.addEllipse(QPointF(x + lean * s * 0.02, y - s * 0.88), s * 0.085, s * 0.1);
        if (rng.uniform() < 0.3) {
            QPolygonF crest;
            crest << QPointF(x - s * 0.02, y - s * 0.95)
                  << QPointF(x - lean * s * 0.12, y - s * 1.06)
                  << QPointF(x + s * 0.04, y - s * 0.98);
            result.bodies.addPolygon(crest);
            result.bodies.closeSubpath();
        }
        if (rng.uniform() < 0.35) {
            // Round shield carried in front.
            result.bodies.addEllipse(QPointF(x + lean * s * 0.17, y - s * 0.5), s * 0.14, s * 0.17);
        }
        // One draw decides two things: below 0.7 the figure carries a spear, and below 0.08 its
        // tip is also recorded as a standard. A standard therefore has a shaft under it in the
        // spear path.
        const double r = rng.uniform();
        if (r < 0.7) {
            const double tilt = lean * rng.range(0.05, 0.45);
            const QPointF hand(x + lean * s * 0.14, y - s * 0.55);
            const QPointF tip = hand + QPointF(tilt * s * 1.1, -s * 1.15);
            const QPointF butt = hand - QPointF(tilt * s * 0.25, -s * 0.25);
            QLineF shaft(butt, tip);
            const QLineF normal = shaft.normalVector().unitVector();
            // Half the shaft's thickness, measured across its direction so that tilted spears are
            // as thick as upright ones.
            const QPointF n(normal.dx() * s * 0.018, normal.dy() * s * 0.018);
            QPolygonF spear;
            spear << butt + n << tip + n << tip - n << butt - n;
            result.spears.addPolygon(spear);
            result.spears.closeSubpath();
            const QPointF dir(shaft.unitVector().dx(), shaft.unitVector().dy());
            QPolygonF head;
            head << tip + n * 2.6 << tip + dir * s * 0.14 << tip - n * 2.6;
            result.spears.addPolygon(head);
            result.spears.closeSubpath();
            if (r < 0.08)
                result.standardTops << tip;
        }
    }
    return result;
}

// Lays the parts out along a straight axis in multiples of the blade width, then maps each into
// place. The distance from pommel to tip should exceed 5.7 widths, since the guard sits at 4.1 and
// the point takes up the last 1.6.
Sword sword(const QPointF &pommel, const QPointF &tip, double bladeWidth)
{
    const QLineF axis(pommel, tip);
    const double length = axis.length();
    // Build along +x from the pommel, then rotate into place.
    QTransform t;
    t.translate(pommel.x(), pommel.y());
    // QLineF measures angles counter-clockwise on screen while rotate turns clockwise, hence the
    // minus. A tip straight below the pommel has angle 270, and turning by -270 points +x
    // downwards.
    t.rotate(-axis.angle());
    const double w = bladeWidth;
    const double gripLength = w * 3.2;
    const double guardAt = gripLength + w * 0.9;
    const double guardHalf = w * 2.3;
    Sword s;
    QPainterPath blade;
    blade.moveTo(guardAt, -w * 0.5);
    blade.lineTo(length - w * 1.6, -w * 0.42);
    blade.lineTo(length, 0);
    blade.lineTo(length - w * 1.6, w * 0.42);
    blade.lineTo(guardAt, w * 0.5);
    blade.closeSubpath();
    s.blade = t.map(blade);
    QPainterPath light;
    // Covers one side of the blade, from its edge to near the centre line, and shares the blade's
    // corner points so the two outlines coincide there.
    light.moveTo(guardAt, -w * 0.5);
    light.lineTo(length - w * 1.6, -w * 0.42);
    light.lineTo(length, 0);
    light.lineTo(guardAt + w * 0.5, -w * 0.04);
    light.closeSubpath();
    s.edgeLight = t.map(light);
    // Cross-guard: a bar curving slightly towards the blade, knobbed ends, a diamond
    // boss at the centre.
    QPainterPath guard;
    guard.setFillRule(Qt::WindingFill);
    guard.moveTo(guardAt - w * 0.22, -guardHalf);
    guard.quadTo(guardAt - w * 0.05, 0, guardAt - w * 0.22, guardHalf);
    guard.lineTo(guardAt + w * 0.38, guardHalf);
    guard.quadTo(guardAt + w * 0.2, 0, guardAt + w * 0.38, -guardHalf);
    guard.closeSubpath();
    guard.addEllipse(QPointF(guardAt + w * 0.09, -guardHalf), w * 0.3, w * 0.3);
    guard.addEllipse(QPointF(guardAt + w * 0.09, guardHalf), w * 0.3, w * 0.3);
    QPolygonF boss;
    boss << QPointF(guardAt - w * 0.6, 0) << QPointF(guardAt + w * 0.1, -w * 0.7)
         << QPointF(guardAt + w * 0.9, 0) << QPointF(guardAt + w * 0.1, w * 0.7);
    guard.addPolygon(boss);
    guard.closeSubpath();
    s.guard = t.map(guard);
    QPainterPath grip;
    grip.addRoundedRect(QRectF(w * 0.55, -w * 0.3, gripLength, w * 0.6), w * 0.2, w * 0.2);
    s.grip = t.map(grip);
    QPainterPath pommelShape;
    // The circle reaches to 1.02 widths and the grip starts at 0.55, so they join without a gap.
    pommelShape.addEllipse(QPointF(w * 0.5, 0), w * 0.52, w * 0.52);
    s.pommel = t.map(pommelShape);
    return s;
}

// Draws a mountain with separate slopes on each side of the apex, which has to lie strictly
// between baseLeft and baseRight. The line is sampled at 161 positions, so the exact apex appears
// only if one of them falls on it.
QPainterPath peak(const Noise &noise, const QPointF &apex, double baseLeft, double baseRight,
    double baseY, double roughness)
{
    QPolygonF outline;
    outline << QPointF(baseLeft, baseY + 2);
    const int n = 160;
    for (int i = 0; i <= n; ++i) {
        const double x = baseLeft + (baseRight - baseLeft) * i / n;
        // Measured to the foot on the same side, so e runs from 0 at the apex to 1 at either foot
        // even when the sides differ in width.
        const double half = x < apex.x() ? apex.x() - baseLeft : baseRight - apex.x();
        const double e = std::min(1.0, std::abs(x - apex.x()) / half);
        // Shoulders and crags along the flanks, none at the very top or the foot.
        const double crag = noise.fbm1d(x / 140.0, 5) - 0.5;
        // The exponent below 1 makes the flanks steepest near the top: halfway out the line has
        // dropped about 0.555 of the height, so from 100 to 500 it stands near 322 before crags.
        // The sine removes the crags at both ends.
        const double y = apex.y() + (baseY - apex.y()) * std::pow(e, 0.85)
            + crag * roughness * std::sin(e * 3.14159265);
        // Keeps a deep crag from dipping below the foot line.
        outline << QPointF(x, std::min(baseY, y));
    }
    outline << QPointF(baseRight, baseY + 2);
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    return path;
}

// Sixteen points at 22.5 degree steps: every fourth is a long ray, the even ones between are short
// diagonal rays, and the odd ones pinch inwards. Radius 10 gives 10, 1.2, 4.5, 1.2 and so on round
// the star.
QPainterPath sparkle(const QPointF &centre, double radius)
{
    QPolygonF star;
    for (int i = 0; i < 16; ++i) {
        const double angle = i * 3.141592653589793 / 8.0;
        const double r = (i % 4 == 0) ? radius : (i % 2 == 0 ? radius * 0.45 : radius * 0.12);
        star << centre + QPointF(std::cos(angle) * r, std::sin(angle) * r);
    }
    QPainterPath path;
    path.addPolygon(star);
    path.closeSubpath();
    return path;
}

} // namespace artgen
