#pragma once

#include <QtGlobal>

namespace artgen {

// SplitMix64: a fixed seed gives the same sequence on every platform and compiler,
// which the standard distributions do not promise.
class Rng
{
public:
    explicit Rng(quint64 seed) : state(seed) { }

    quint64 next();
    // Uniform in [0, 1).
    double uniform();
    double range(double lo, double hi);
    // Uniform integer in [0, n).
    int below(int n);

private:
    quint64 state;
};

// Hashed gradient noise on the integer lattice. Results are mapped to about [0, 1];
// fbm sums octaves of halving amplitude and doubling frequency.
class Noise
{
public:
    explicit Noise(quint32 seed) : seed(seed) { }

    double value(double x, double y) const;
    double fbm(double x, double y, int octaves, double gain = 0.5) const;
    // Sharp crests where the noise crosses its middle: ridges, cracks, veins.
    double ridged(double x, double y, int octaves) const;
    double value1d(double x) const;
    double fbm1d(double x, int octaves, double gain = 0.5) const;

private:
    double gradient(int ix, int iy, double dx, double dy) const;
    quint32 seed;
};

double smoothstep(double edge0, double edge1, double x);
double mix(double a, double b, double t);

} // namespace artgen
