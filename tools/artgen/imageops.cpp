/*
 * Pixel and painter effects that the pictures are built from. Fog, clouds and blur work on scan
 * lines directly, so they need the 32-bit premultiplied format that newCanvas makes and no painter
 * still active on the image. The others that draw go through a caller's QPainter: glow, stars and
 * embers restore its state, and rim lighting composes each shape on a small layer in
 * paintClippedToShape before laying it down. finished converts out of the working format.
 */
#include "imageops.h"

#include "noise.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <functional>
#include <vector>

namespace artgen {

QImage newCanvas(int width, int height, const QColor &fill)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

void textureNoise(
    QImage &image, const Noise &noise, double featureSize, double strength, int octaves)
{
    modulate(image, [&](int x, int y) {
        const double n = noise.fbm(x / featureSize, y / featureSize, octaves);
        // Noise of 0.5 gives a factor of 1; at strength 0.06, noise of 0.8 gives 1.036.
        return 1.0 + (n - 0.5) * 2.0 * strength;
    });
}

void vignette(QImage &image, double strength, double reach)
{
    const double cx = image.width() * 0.5;
    const double cy = image.height() * 0.5;
    modulate(image, [&](int x, int y) {
        const double dx = (x - cx) / cx;
        const double dy = (y - cy) / cy;
        // d is 0 at the centre, 1 at the corners and 0.71 at the middle of an edge, whatever the
        // picture's proportions.
        const double d = std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0);
        return 1.0 - strength * smoothstep(1.0 - reach, 1.0, d);
    });
}

namespace {

// One horizontal box pass over premultiplied channels; transposed writes let the same
// code do the vertical pass.
void boxPass(const QImage &src, QImage &dst, int radius)
{
    const int w = src.width();
    const int h = src.height();
    const int span = radius * 2 + 1;
    for (int y = 0; y < h; ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](QRgb p, int sign) {
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        // Fills the window for x 0. Reads beyond the row repeat its border pixel, so the edges
        // don't fade out.
        for (int i = -radius; i <= radius; ++i)
            add(in[std::clamp(i, 0, w - 1)], 1);
        for (int x = 0; x < w; ++x) {
            // Source row y becomes destination column y, so dst must have src's width and height
            // swapped.
            auto *out = reinterpret_cast<QRgb *>(dst.scanLine(x));
            // Division rounds down, and as no colour sum exceeds the alpha sum, no colour ends up
            // above alpha, which premultiplied pixels require.
            out[y] = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
            // Slides the window at a cost that doesn't depend on radius: with radius 6, going from
            // x 10 to 11 adds pixel 17 and drops pixel 4.
            add(in[std::clamp(x + radius + 1, 0, w - 1)], 1);
            add(in[std::clamp(x - radius, 0, w - 1)], -1);
        }
    }
}

} // namespace

// Three rounds of box blur come close to a Gaussian. Each round transposes twice, so the image
// ends upright again; radius 6 spreads colour up to 18 pixels each way. A radius of zero or less
// changes nothing.
void blur(QImage &image, int radius)
{
    if (radius <= 0)
        return;
    QImage transposed(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, transposed, radius);
        boxPass(transposed, image, radius);
    }
}

void glow(
    QPainter &painter, const QPointF &centre, double radius, const QColor &colour, double core)
{
    QRadialGradient gradient(centre, radius);
    QColor mid = colour;
    mid.setAlphaF(colour.alphaF() * 0.35);
    QColor edge = colour;
    edge.setAlpha(0);
    gradient.setColorAt(0.0, colour);
    if (core > 0.0)
        gradient.setColorAt(core, colour);
    // The early drop to 35 percent of the alpha gives a bright heart and a long faint tail. Core
    // 0.2 puts this stop at 0.2 + 0.8 * 0.3 = 0.44, core 0 at 0.3.
    gradient.setColorAt(std::max(core, 0.0) + (1.0 - core) * 0.3, mid);
    gradient.setColorAt(1.0, edge);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

namespace {
// Paints `shape` filled with `base` into a layer of its own, lets `inside` paint over it only
// where the shape already is (source-atop), then draws the layer with `painter`.
void paintClippedToShape(QPainter &painter, const QPainterPath &shape, const QBrush &base,
    const std::function<void(QPainter &)> &inside)
{
    const QRect bounds = shape.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
    if (bounds.isEmpty())
        return;
    QImage layer = newCanvas(bounds.width(), bounds.height());
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        // Lets paths, gradients and inside keep the caller's coordinates although the layer starts
        // at bounds.
        lp.translate(-bounds.topLeft());
        lp.setPen(Qt::NoPen);
        lp.fillPath(shape, base);
        // From here on the layer's alpha is fixed, so what inside paints can't spill over the
        // antialiased outline.
        lp.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        inside(lp);
    }
    painter.drawImage(bounds.topLeft(), layer);
}
} // namespace

// The whole shape starts as rim, and the body goes over it moved away from the light. With
// towardsLight (2.5, -1.5) it moves 2.5 left and 1.5 down, which leaves rim along the right and
// top edges.
void fillRimLit(QPainter &painter, const QPainterPath &shape, const QBrush &body, const QBrush &rim,
    const QPointF &towardsLight)
{
    paintClippedToShape(painter, shape, rim,
        [&](QPainter &lp) { lp.fillPath(shape.translated(-towardsLight), body); });
}

void stars(QPainter &painter, Rng &rng, const QRectF &area, int count, double brightness)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double u = rng.uniform();
        const double v = std::pow(rng.uniform(), 1.6);
        const QPointF p(area.left() + u * area.width(), area.top() + v * area.height());
        // Cubing makes bright stars rare: a halo needs twinkle above 0.7, which takes a uniform
        // draw above about 0.89.
        const double twinkle = std::pow(rng.uniform(), 3.0);
        const double alpha = brightness * (0.25 + 0.75 * twinkle) * (1.0 - 0.7 * v);
        const double r = 0.6 + 1.3 * twinkle;
        const bool warm = rng.uniform() < 0.25;
        QColor c = warm ? QColor(255, 226, 170) : QColor(200, 220, 255);
        if (twinkle > 0.7) {
            QColor halo = c;
            halo.setAlphaF(std::clamp(alpha * 0.35, 0.0, 1.0));
            glow(painter, p, r * 5.0, halo);
        }
        c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
        painter.setBrush(c);
        painter.drawEllipse(p, r, r);
    }
    painter.restore();
}

void embers(QPainter &painter, Rng &rng, const QRectF &area, int count, const QColor &colour,
    double maxRadius)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF p(rng.range(area.left(), area.right()), rng.range(area.top(), area.bottom()));
        // Squaring favours small embers. With maxRadius 2.2, r runs from 0.7 to 2.9 and the halo
        // reaches six times as far.
        const double size = std::pow(rng.uniform(), 2.0);
        const double r = 0.7 + size * maxRadius;
        QColor halo = colour;
        halo.setAlphaF(colour.alphaF() * (0.15 + 0.25 * size));
        glow(painter, p, r * 6.0, halo);
        QColor dot = colour.lighter(130);
        dot.setAlphaF(std::min(1.0, colour.alphaF() * (0.6 + 0.4 * rng.uniform())));
        painter.setBrush(dot);
        painter.drawEllipse(p, r, r);
    }
    painter.restore();
}

void fog(QImage &image, const Noise &noise, const QRectF &band, const QColor &colour,
    double density, double featureSize)
{
    const int top = std::max(0, int(band.top()));
    const int bottom = std::min(image.height(), int(std::ceil(band.bottom())));
    const double cr = colour.red(), cg = colour.green(), cb = colour.blue();
    for (int y = top; y < bottom; ++y) {
        const double v = (y - band.top()) / band.height();
        // Full strength holds only from 35 to 65 percent of the band, so its borders don't show:
        // top 560 and height 120 give rows 602 to 638.
        const double profile = smoothstep(0.0, 0.35, v) * (1.0 - smoothstep(0.65, 1.0, v));
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = std::max(0, int(band.left())); x < std::min(image.width(), int(band.right()));
             ++x) {
            const double n = noise.fbm(x / featureSize, y / (featureSize * 0.45), 5);
            const double t = std::clamp(density * profile * smoothstep(0.35, 0.8, n), 0.0, 1.0);
            if (t <= 0.0)
                continue;
            const QRgb p = line[x];
            const int a = qAlpha(p);
            // Source-over onto a premultiplied pixel.
            const auto over = [&](int c, double s) { return int(c * (1.0 - t) + s * t + 0.5); };
            // The fog counts as opaque paint of weight t; the alpha of colour is not used, and a
            // clear pixel gains coverage t.
            line[x] = qRgba(std::min(over(qRed(p), cr), 255), std::min(over(qGreen(p), cg), 255),
                std::min(over(qBlue(p), cb), 255), int(a + (255 - a) * t + 0.5));
        }
    }
}

QImage finished(const QImage &image, bool keepAlpha)
{
    return image.convertToFormat(keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

void clouds(QImage &image, const Noise &noise, const QRectF &band, const QColor &shadow,
    const QColor &lit, double coverage, double featureSize, const CloudLight &light)
{
    // More coverage lowers the noise level at which cloud begins: 0.55 gives 0.45 * 0.62 = 0.279,
    // with full density at 0.499, while 0.4 gives 0.372 and 0.592.
    const double threshold = 1.0 - coverage;
    const auto density = [&](double x, double y) {
        const double v = (y - band.top()) / band.height();
        const double profile = smoothstep(0.0, 0.3, v) * (1.0 - smoothstep(0.6, 1.0, v));
        const double n = noise.fbm(x / featureSize, y / (featureSize * 0.32), 6);
        return smoothstep(threshold * 0.62, threshold * 0.62 + 0.22, n) * profile;
    };
    const int top = std::max(0, int(band.top()));
    const int bottom = std::min(image.height(), int(std::ceil(band.bottom())));
    for (int y = top; y < bottom; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The band limits rows only; its left and right are ignored and the clouds cross the whole
        // width.
        for (int x = 0; x < image.width(); ++x) {
            const double d = density(x, y);
            if (d <= 0.003)
                continue;
            const double toward = density(x + light.towardsLight.x(), y + light.towardsLight.y());
            // Thinner cloud on the light's side marks a lit edge: d 0.6 with toward 0.4 gives
            // 0.94, while toward 0.8 gives 0.06, the shaded side.
            const double edge = std::clamp(0.5 + (d - toward) * 2.2, 0.0, 1.0);
            const double dist = std::hypot(x - light.sun.x(), y - light.sun.y());
            const double near = std::exp(-dist / light.sunReach);
            const double l = edge * (0.25 + 0.75 * near);
            const double r = mix(shadow.red(), lit.red(), l);
            const double g = mix(shadow.green(), lit.green(), l);
            const double b = mix(shadow.blue(), lit.blue(), l);
            const double t = std::min(1.0, d * 0.92);
            const QRgb p = line[x];
            const auto over
                = [&](int c, double s) { return std::min(255, int(c * (1.0 - t) + s * t + 0.5)); };
            line[x] = qRgba(over(qRed(p), r), over(qGreen(p), g), over(qBlue(p), b),
                int(qAlpha(p) + (255 - qAlpha(p)) * t + 0.5));
        }
    }
}

// Stacks three fills: the key colour over the whole shape, the fill colour over a copy moved off
// the key side, and the body only where both moved copies overlap. Shifts of (-2, -3) and (2, 2)
// leave key strips 2 pixels wide at the left and 3 at the top, and fill strips of 2 at the right
// and bottom.
void litShape(QPainter &painter, const QPainterPath &shape, const QBrush &body,
    const RimLight &light, const QPen &trim, const std::function<void(QPainter &)> &detail)
{
    paintClippedToShape(painter, shape, light.key, [&](QPainter &lp) {
        const QPainterPath awayFromKey = shape.translated(-light.keyShift);
        lp.fillPath(awayFromKey, light.fill);
        lp.fillPath(awayFromKey.intersected(shape.translated(-light.fillShift)), body);
        if (detail)
            detail(lp);
        // The trim goes over the detail and is clipped as well, so only the inner half of its
        // width shows: 2 pixels of a 4 pixel pen.
        if (trim.style() != Qt::NoPen) {
            lp.setBrush(Qt::NoBrush);
            lp.setPen(trim);
            lp.drawPath(shape);
        }
    });
}

} // namespace artgen
