#include "plugin/LevelMeter.h"

#include <cmath>

void LevelMeter::prepare (double sampleRate) noexcept
{
    // An RMS time constant of 300 ms.
    coefficient = 1.0 - std::exp (-3.3333333 / sampleRate);
    meanSquare = {};
}

void LevelMeter::reset() noexcept
{
    meanSquare = {};
    showSilence();
}

void LevelMeter::showSilence() noexcept
{
    for (auto& v : rmsOut)
        v.store (0.0f, std::memory_order_relaxed);
}

template <typename Sample>
void LevelMeter::measure (const juce::AudioBuffer<Sample>& buffer, int channels) noexcept
{
    const int n = buffer.getNumSamples();
    const int nch = juce::jmin (channels, 2);
    if (nch <= 0)
        return;
    const double a = coefficient;
    // Both channels in one pass: each smoothing is a chain of dependent steps, and the two
    // chains overlap. A mono block runs its channel in both (the second result is dropped).
    const Sample* d[2] = { buffer.getReadPointer (0), buffer.getReadPointer (nch - 1) };
    double s[2] = { meanSquare[0], meanSquare[static_cast<size_t> (nch - 1)] };
    float blockPeak[2] {};
    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const double x = static_cast<double> (d[ch][i]);
            blockPeak[ch] = juce::jmax (blockPeak[ch], static_cast<float> (std::abs (x)));
            s[ch] = x * x * a + (1.0 - a) * s[ch];
        }
    }
    for (int ch = 0; ch < nch; ++ch)
    {
        meanSquare[static_cast<size_t> (ch)] = s[ch];
        auto& p = peakOut[static_cast<size_t> (ch)];
        p.store (juce::jmax (p.load (std::memory_order_relaxed), blockPeak[ch]), std::memory_order_relaxed);
        rmsOut[static_cast<size_t> (ch)].store (static_cast<float> (std::sqrt (s[ch]) * std::sqrt (2.0)), std::memory_order_relaxed);
    }
}

template void LevelMeter::measure (const juce::AudioBuffer<float>&, int) noexcept;
template void LevelMeter::measure (const juce::AudioBuffer<double>&, int) noexcept;
