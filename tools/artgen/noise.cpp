/*
 * Supplies repeatable random numbers and smooth noise for painting. Rng advances its state with
 * each draw, so its results depend on call order, whereas Noise holds only a seed and gives the
 * same value for the same point in any order. Its value method blends four hashed corner
 * gradients; the octave sums and one-dimensional forms are all built on that.
 */
#include "noise.h"

#include <algorithm>
#include <cmath>

namespace artgen {

quint64 Rng::next()
{
    state += 0x9E3779B97F4A7C15ull;
    quint64 z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Rng::uniform()
{
    // The top 53 bits fill a double's precision exactly, and scaling by 2^-53 keeps the largest
    // result just below 1.
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

double Rng::range(double lo, double hi)
{
    return lo + (hi - lo) * uniform();
}

int Rng::below(int n)
{
    // A non-positive n returns 0 without advancing the state.
    return n <= 0 ? 0 : int(next() % quint64(n));
}

namespace {

quint32 hash3(quint32 a, quint32 b, quint32 c)
{
    quint32 h = a * 0x27D4EB2Du ^ (b + 0x165667B1u) * 0x9E3779B1u ^ c * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Slope and curvature are zero at 0 and 1, which hides the joins between lattice cells.
double fade(double t)
{
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

} // namespace

double Noise::gradient(int ix, int iy, double dx, double dy) const
{
    const quint32 h = hash3(quint32(ix), quint32(iy), seed);
    const double angle = double(h & 0xFFFFu) * (6.283185307179586 / 65536.0);
    return std::cos(angle) * dx + std::sin(angle) * dy;
}

double Noise::value(double x, double y) const
{
    // Floor, not a plain cast, keeps negative coordinates continuous: -0.3 lies in cell -1 at
    // offset 0.7.
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = int(fx);
    const int iy = int(fy);
    const double dx = x - fx;
    const double dy = y - fy;
    const double u = fade(dx);
    const double v = fade(dy);
    const double n00 = gradient(ix, iy, dx, dy);
    const double n10 = gradient(ix + 1, iy, dx - 1.0, dy);
    const double n01 = gradient(ix, iy + 1, dx, dy - 1.0);
    const double n11 = gradient(ix + 1, iy + 1, dx - 1.0, dy - 1.0);
    const double n = mix(mix(n00, n10, u), mix(n01, n11, u), v);
    return std::clamp(n * 0.72 + 0.5, 0.0, 1.0);
}

double Noise::fbm(double x, double y, int octaves, double gain) const
{
    double sum = 0.0;
    double amplitude = 1.0;
    double norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        // Each octave is offset so lattice points of different octaves do not coincide.
        sum += amplitude * value(x + i * 17.31, y - i * 9.73);
        norm += amplitude;
        amplitude *= gain;
        x *= 2.03;
        y *= 2.03;
    }
    // Dividing by the summed amplitudes, 1.75 for three octaves at gain 0.5, keeps the result
    // within 0 to 1; octaves must be at least 1.
    return sum / norm;
}

double Noise::ridged(double x, double y, int octaves) const
{
    double sum = 0.0;
    double amplitude = 1.0;
    double norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        // A value of 0.5 gives 1, while 0.3 gives 0.6, squared to 0.36.
        const double n = 1.0 - std::abs(value(x + i * 5.17, y + i * 3.11) * 2.0 - 1.0);
        sum += amplitude * n * n;
        norm += amplitude;
        amplitude *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / norm;
}

double Noise::value1d(double x) const
{
    // Halfway between lattice rows; on a row, each whole x would give exactly 0.5.
    return value(x, 0.5);
}

double Noise::fbm1d(double x, int octaves, double gain) const
{
    return fbm(x, 0.37, octaves, gain);
}

double smoothstep(double edge0, double edge1, double x)
{
    // Edges given in descending order reverse the ramp, but they must differ.
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace artgen
