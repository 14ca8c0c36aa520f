#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <functional>

class QPainter;

namespace artgen {

class Noise;
class Rng;

// Every picture is painted in premultiplied ARGB32; the writer converts at the end.
QImage newCanvas(int width, int height, const QColor &fill = Qt::transparent);

// Multiplies the colour (never the alpha) of each pixel by factor(x, y), clamped so the
// premultiplied pixel stays valid. factor 1 leaves a pixel as it is.
template <typename Factor>
void modulate(QImage &image, Factor factor)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            const double f = factor(x, y);
            const auto scale = [&](int c) { return std::clamp(int(c * f + 0.5), 0, a); };
            line[x] = qRgba(scale(qRed(p)), scale(qGreen(p)), scale(qBlue(p)), a);
        }
    }
}

// Lays colour over each pixel with coverage amount(x, y) in [0, 1], only where the
// picture already has alpha (source-atop): tints never widen a silhouette.
template <typename Amount>
void tint(QImage &image, const QColor &colour, Amount amount)
{
    const double cr = colour.redF(), cg = colour.greenF(), cb = colour.blueF();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            const double t = std::clamp(amount(x, y), 0.0, 1.0);
            if (t <= 0.0)
                continue;
            const auto blend = [&](int c, double target) {
                return std::clamp(int(c + (target * a - c) * t + 0.5), 0, a);
            };
            line[x] = qRgba(blend(qRed(p), cr), blend(qGreen(p), cg), blend(qBlue(p), cb), a);
        }
    }
}

// Fine surface texture: brightness varies by +-strength with fractal noise of the given
// feature size in pixels.
void textureNoise(
    QImage &image, const Noise &noise, double featureSize, double strength, int octaves = 4);

// Darkens towards the corners; strength 1 makes the far corners black.
void vignette(QImage &image, double strength, double reach = 0.75);

// Separable box blur, three passes (close to a Gaussian of sigma about radius / 1.2).
void blur(QImage &image, int radius);

// Soft light: a radial gradient from colour at the centre to transparent at radius.
void glow(QPainter &painter, const QPointF &centre, double radius, const QColor &colour,
    double core = 0.0);

// Fills shape with body and leaves a bright rim of width |shift| on the side the light
// comes from (the body is the shape moved away from the light, clipped to the shape).
void fillRimLit(QPainter &painter, const QPainterPath &shape, const QBrush &body, const QBrush &rim,
    const QPointF &towardsLight);

// Pin-point stars, denser and brighter towards the top of area.
void stars(QPainter &painter, Rng &rng, const QRectF &area, int count, double brightness);

// Drifting sparks: small warm dots with a faint halo.
void embers(QPainter &painter, Rng &rng, const QRectF &area, int count, const QColor &colour,
    double maxRadius);

// Layers colour over the picture with alpha density x fbm inside band, fading out at the
// band's top and bottom: mist, smoke, low cloud.
void fog(QImage &image, const Noise &noise, const QRectF &band, const QColor &colour,
    double density, double featureSize);

// Converts to the stored format: opaque pictures lose their alpha channel.
QImage finished(const QImage &image, bool keepAlpha);

// Stretched cloud banks inside band, shaded by density: edges that face the light take
// the lit colour, strongest near sun (falling off over sunReach pixels), the rest the
// shadow colour. coverage in [0, 1] is the share of sky they fill.
struct CloudLight
{
    QPointF sun;
    double sunReach;
    QPointF towardsLight; // in pixels, the step used to find lit edges
};
void clouds(QImage &image, const Noise &noise, const QRectF &band, const QColor &shadow,
    const QColor &lit, double coverage, double featureSize, const CloudLight &light);

// Two-light shading of a flat shape: a rim of key on the side keyShift points to, a
// thinner rim of fill on the side fillShift points to, body elsewhere. detail paints
// inside the shape only (the painter it gets composes source-atop), then trim strokes
// the outline, of which only the inner half shows.
struct RimLight
{
    QBrush key;
    QPointF keyShift;
    QBrush fill;
    QPointF fillShift;
};
void litShape(QPainter &painter, const QPainterPath &shape, const QBrush &body,
    const RimLight &light, const QPen &trim = QPen(Qt::NoPen),
    const std::function<void(QPainter &)> &detail = nullptr);

} // namespace artgen
