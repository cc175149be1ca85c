#include "dsp/AdaaCompensationFir.h"
#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
}

bool AdaaCompensationFir::solveCoefficients (int factor, int halfTaps, std::array<double, maxHalf>& h)
{
    const int k = halfTaps;
    double a[maxHalf][maxHalf] {};
    double b[maxHalf] {};
    double g[maxHalf] {};

    auto basis = [k, &g] (double w)
    {
        for (int n = 0; n < k; ++n)
            g[n] = 2.0 * std::cos ((k - 0.5 - n) * w);
    };
    auto accumulate = [k, &a, &b, &g] (double weight, double desired)
    {
        for (int r = 0; r < k; ++r)
        {
            for (int c = 0; c < k; ++c)
                a[r][c] += weight * g[r] * g[c];
            b[r] += weight * g[r] * desired;
        }
    };

    // Passband: invert the ADAA droop up to the original Nyquist.
    for (int i = 0; i < 64; ++i)
    {
        const double w = (i + 0.5) * (pi / factor) / 64.0;
        basis (w);
        accumulate (1.0, 1.0 / std::cos (w / 2.0));
    }

    // Stopband: keep the boost out of the band the down-sampler removes anyway.
    const bool twoTimes = factor == 2;
    const double ws = twoTimes ? 0.7 * pi : pi / 2.0;
    const double dw = twoTimes ? pi / 64.0 - 0.03436116964863836 : pi / 128.0;
    for (int j = 0; j < 64; ++j)
    {
        basis (ws + (j + 0.5) * dw);
        accumulate (5.0, 0.0);
    }

    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < k; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < k; ++r)
            if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                pivot = r;
        if (std::abs (a[pivot][col]) < 1e-30)
            return false;
        if (pivot != col)
        {
            for (int c = 0; c < k; ++c)
                std::swap (a[col][c], a[pivot][c]);
            std::swap (b[col], b[pivot]);
        }
        for (int r = col + 1; r < k; ++r)
        {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < k; ++c)
                a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }

    h.fill (0.0);
    for (int r = k - 1; r >= 0; --r)
    {
        double s = b[r];
        for (int c = r + 1; c < k; ++c)
            s -= a[r][c] * h[static_cast<size_t> (c)];
        h[static_cast<size_t> (r)] = std::abs (a[r][r]) < 1e-30 ? 0.0 : s / a[r][r];
    }
    return true;
}

AdaaCompensationFir::Design AdaaCompensationFir::design (int factorIndex, int maxBlockSize)
{
    Design d;
    d.factorIndex = factorIndex;
    if (factorIndex < 1)
        return d;

    const int factor = 1 << factorIndex;
    const int k = factorIndex == 1 ? 32 : 16;
    d.taps = 2 * k;
    d.halfLength = k;

    // The latency of the oversampler the processor runs (it needs no buffers for that).
    juce::ignoreUnused (maxBlockSize);
    const HalfBandOversampler<float> probe (2, static_cast<size_t> (factorIndex));
    d.oversamplerLatency = static_cast<int> (std::round (factor * static_cast<double> (probe.getLatencyInSamples())));

    if (! solveCoefficients (factor, k, d.h))
    {
        d.h.fill (0.0);
        d.h[0] = 1.0;
        d.designed = false;
    }

    const int total = d.oversamplerLatency + d.taps + k;
    d.pad = (factor - total % factor) % factor;
    d.latency = (total + d.pad) / factor;
    return d;
}

void AdaaCompensationFir::setDesign (const Design& d) noexcept
{
    current = d;
    reset();
}

void AdaaCompensationFir::reset() noexcept
{
    for (auto& c : channels)
    {
        c.forward.fill (0.0);
        c.reversed.fill (0.0);
        c.pos = c.rpos = 0;
    }
}
