#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The levels a render reports, measured over the finite samples only, with counts of the
// samples a file would not hold as they are: non-finite ones (NaN, infinity), and those beyond
// full scale, which a fixed-point file clips.
struct LevelSummary
{
    float peak = 0.0f;             // largest finite magnitude
    double rms = 0.0;              // over the finite samples
    juce::int64 nonFinite = 0;     // NaN or infinite
    juce::int64 overFullScale = 0; // finite, magnitude above 1

    static LevelSummary measure (const juce::AudioBuffer<float>& audio);

    // "peak -3.0 dBFS, RMS -18.2 dBFS", with the non-finite count when there are any.
    juce::String describe() const;
};
