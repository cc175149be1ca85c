/*
 * Smooths the squared samples with a one-pole filter and gathers peaks alongside. prepare() has to
 * come before measure(), because the initial coefficient of 0 would leave the mean square
 * unchanged.
 */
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
    const double a = coefficient;
    for (int ch = 0; ch < juce::jmin (channels, 2); ++ch)
    {
        const auto* d = buffer.getReadPointer (ch);
        double s = meanSquare[static_cast<size_t> (ch)];
        float blockPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const double x = static_cast<double> (d[i]);
            blockPeak = juce::jmax (blockPeak, static_cast<float> (std::abs (x)));
            // At 48 kHz the coefficient is about 0.0000694, so a steady level is about 63 %
            // reached after 14400 samples.
            s = x * x * a + (1.0 - a) * s;
        }
        meanSquare[static_cast<size_t> (ch)] = s;
        auto& p = peakOut[static_cast<size_t> (ch)];
        // Merging with the stored value keeps a short peak from an earlier block until the reader
        // takes it.
        p.store (juce::jmax (p.load (std::memory_order_relaxed), blockPeak), std::memory_order_relaxed);
        // The factor sqrt (2) makes a sine read as its peak: amplitude 0.5 has a mean square of
        // 0.125 and shows 0.5.
        rmsOut[static_cast<size_t> (ch)].store (static_cast<float> (std::sqrt (s) * std::sqrt (2.0)), std::memory_order_relaxed);
    }
}

template void LevelMeter::measure (const juce::AudioBuffer<float>&, int) noexcept;
template void LevelMeter::measure (const juce::AudioBuffer<double>&, int) noexcept;
