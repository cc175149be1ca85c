// What the switching tests measure around a switch and in steady playback: the largest
// sample-to-sample step, and the loudest 20 ms of the band above 5 kHz.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace switching
{
constexpr double toneGain = 0.25; // about -12 dBFS
// How far a switch may go beyond steady playback.
constexpr double stepAllowance = 1.5;
// The input of a nonlinear stage fades too, and at the levels passed on the way its harmonics
// may sit a little higher than at full level (the static curves: up to 3.9 dB).
constexpr double bandAllowanceDb = 4.0;
constexpr double bandEdgeHz = 5000.0;
constexpr double bandWindowSeconds = 0.02;

// A 16th-order Butterworth high-pass at the band edge: a 1 kHz tone leaves it 220 dB down, so
// what remains is what the processing puts above the edge.
class BandAboveEdge
{
public:
    explicit BandAboveEdge (double rate)
    {
        constexpr int sections = 8;
        const double k = std::tan (juce::MathConstants<double>::pi * bandEdgeHz / rate);
        for (int s = 0; s < sections; ++s)
        {
            const double q = 1.0 / (2.0 * std::cos (juce::MathConstants<double>::pi * (2.0 * s + 1.0) / (4.0 * sections)));
            const double norm = 1.0 / (1.0 + k / q + k * k);
            stages.push_back ({ norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm });
        }
    }

    std::vector<double> run (const std::vector<float>& x)
    {
        std::vector<double> y (x.begin(), x.end());
        for (auto& s : stages)
        {
            double z1 = 0.0, z2 = 0.0;
            for (auto& v : y)
            {
                const double out = s.b0 * v + z1;
                z1 = s.b1 * v - s.a1 * out + z2;
                z2 = s.b2 * v - s.a2 * out;
                v = out;
            }
        }
        return y;
    }

private:
    struct Section
    {
        double b0, b1, b2, a1, a2;
    };
    std::vector<Section> stages;
};

struct Span
{
    long from, to;
};

struct Figures
{
    double step = 0.0;      // largest sample-to-sample step
    double bandDb = -300.0; // loudest 20 ms of the band above the edge, as the RMS of a sine in dBFS
};

inline Figures measure (const std::vector<float>& y, const std::vector<double>& band, const std::vector<Span>& spans, double rate)
{
    const long window = static_cast<long> (bandWindowSeconds * rate);
    std::vector<double> energy (band.size() + 1, 0.0);
    for (size_t i = 0; i < band.size(); ++i)
        energy[i + 1] = energy[i] + band[i] * band[i];
    Figures f;
    double loudest = 0.0;
    for (const auto& s : spans)
    {
        for (long i = s.from + 1; i < s.to; ++i)
            f.step = std::max (f.step, static_cast<double> (std::abs (y[static_cast<size_t> (i)] - y[static_cast<size_t> (i - 1)])));
        for (long i = s.from; i + window <= s.to; i += window / 8)
            loudest = std::max (loudest, energy[static_cast<size_t> (i + window)] - energy[static_cast<size_t> (i)]);
    }
    f.bandDb = 10.0 * std::log10 (std::max (1.0e-30, 2.0 * loudest / static_cast<double> (window)));
    return f;
}

} // namespace switching
