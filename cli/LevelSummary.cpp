/*
 * Measures a buffer in one pass and words the result in decibels. The channels share one sum and
 * one count, so a tone on one side of a stereo pair reads 3 dB lower in RMS than on both.
 */
#include "cli/LevelSummary.h"

#include <cmath>

namespace
{
// What silence reads as: the floor of a 24-bit file, well below it.
constexpr float silenceDb = -144.0f;

// Zero has no finite logarithm, so it reads as the floor; a gain of 0.5 gives about -6.0.
float levelDb (double gain) { return gain > 0.0 ? static_cast<float> (20.0 * std::log10 (gain)) : silenceDb; }
} // namespace

LevelSummary LevelSummary::measure (const juce::AudioBuffer<float>& audio)
{
    LevelSummary s;
    double sum = 0.0;
    juce::int64 finite = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* d = audio.getReadPointer (ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = d[i];
            // Tested before the sums, since a single NaN would turn the whole RMS into NaN.
            if (! std::isfinite (x))
            {
                ++s.nonFinite;
                continue;
            }
            const float magnitude = std::abs (x);
            s.peak = juce::jmax (s.peak, magnitude);
            if (magnitude > 1.0f)
                ++s.overFullScale;
            sum += static_cast<double> (x) * x;
            ++finite;
        }
    }
    s.rms = finite > 0 ? std::sqrt (sum / static_cast<double> (finite)) : 0.0;
    return s;
}

juce::String LevelSummary::describe() const
{
    auto text = "peak " + juce::String (levelDb (peak), 1) + " dBFS, RMS " + juce::String (levelDb (rms), 1) + " dBFS";
    if (nonFinite > 0)
        text << ", " << juce::String (nonFinite) << " non-finite samples";
    return text;
}
