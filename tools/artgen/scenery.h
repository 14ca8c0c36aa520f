#pragma once

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace artgen {

class Noise;
class Rng;

// Mountain range from x0 to x1: crests between baseY and baseY - height, features about
// featureWidth pixels wide, closed down to bottom. sharpness 0 gives rolling hills,
// 1 jagged peaks.
QPainterPath ridgeLine(const Noise &noise, double x0, double x1, double baseY, double height,
    double featureWidth, double bottom, double sharpness);

struct Castle
{
    QPainterPath body;
    QList<QPointF> windows;
    QList<QLineF> flagPoles; // from the top of each pole down to its roof
};

// A walled castle standing on baseCentre; unit is roughly the width of a small tower.
Castle castle(const QPointF &baseCentre, double unit, quint64 seed);

// Waving cloth hanging from poleTop and blowing towards +x (towards -x with a negative
// length).
QPainterPath banner(
    const QPointF &poleTop, double length, double width, double phase, bool swallowTail);

// Pines standing on ground that reaches depth pixels below baseY and slopes away at
// both ends.
QPainterPath pineForest(Rng &rng, double x0, double x1, double baseY, double minHeight,
    double maxHeight, int count, double depth);

QPainterPath birds(Rng &rng, const QRectF &area, int count, double size);

// A crowd of soldiers facing along +x or -x, with raised spears and a few standards.
struct Army
{
    QPainterPath bodies;
    QPainterPath spears;
    QList<QPointF> standardTops;
};
Army army(
    Rng &rng, double x0, double x1, double baseY, double figureHeight, int count, bool facingRight);

// A straight sword from pommel to tip, split into parts so each gets its own material.
struct Sword
{
    QPainterPath blade;
    QPainterPath edgeLight; // the lit half of the blade, along the fuller
    QPainterPath guard;
    QPainterPath grip;
    QPainterPath pommel;
};
Sword sword(const QPointF &pommel, const QPointF &tip, double bladeWidth);

// A single mountain from its apex down to a base line, with noisy flanks.
QPainterPath peak(const Noise &noise, const QPointF &apex, double baseLeft, double baseRight,
    double baseY, double roughness);

// Regular star-shaped sparkle (four long and four short rays).
QPainterPath sparkle(const QPointF &centre, double radius);

} // namespace artgen
