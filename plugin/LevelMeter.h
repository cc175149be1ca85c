#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// One meter point (input or output) of the frame: a smoothed RMS and the peak since the
// editor last took it, per channel, written into atomics the editor's timer reads.
class LevelMeter
{
public:
    // Written by the audio thread, read (and peaks taken with exchange (0)) by the editor's
    // timer. Relaxed atomics: no ordering is needed, only whole values.
    using Pair = std::array<std::atomic<float>, 2>;

    LevelMeter (Pair& rms, Pair& peak) noexcept : rmsOut (rms), peakOut (peak) {}

    void prepare (double sampleRate) noexcept;
    // The RMS starts from silence again.
    void reset() noexcept;
    // Shows silence without touching the smoothing (the peaks stay for the editor to take).
    void showSilence() noexcept;

    template <typename Sample>
    void measure (const juce::AudioBuffer<Sample>& buffer, int channels) noexcept;

private:
    Pair& rmsOut;
    Pair& peakOut;
    double coefficient = 0.0;
    std::array<double, 2> meanSquare {};
};
