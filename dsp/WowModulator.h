#pragma once

#include "dsp/LagrangeDelay.h"
#include "dsp/NonBlocking.h"

#include <juce_core/juce_core.h>

// Slow, irregular pitch wobble: each channel runs through a short fractional delay whose length
// follows a smoothed random walk with a new random target every 1.25 s, between 0 and the depth
// (never a fixed extra sample the reported latency would not cover). It modulates time, not
// level. Runs at the host rate; the two channels draw independent random sequences.
class WowModulator
{
public:
    static constexpr int maxChannels = 2;

    WowModulator();

    // Replaces the random seeding with a fixed one (each channel still draws its own sequence).
    void setSeed (juce::int64 seed) noexcept;

    // The five conditions under which the frame runs the modulator for a block.
    static bool shouldRun (bool muteLfo, bool deltaMonitor, float dryWetPercent, float amplitudeLfo, bool tubeBypass) noexcept;

    // Sets the rate; resets the walk so the first sample draws a new target.
    void prepare (double hostRate);

    // Clears the delay lines and restarts the walk, keeping the rate and the random sequences.
    void reset() noexcept;

    // In place over up to two channels. amplitudeLfo is the knob value (0..10). Call it for
    // every block, with `active` false when the wow should not run: the delay lines keep
    // listening, and the swing glides in and out over the ramp time, so starting or stopping
    // never replays stale audio or jumps in time. Inactive and settled, the audio is untouched.
    void process (float* const* channels, int numChannels, int numSamples, float amplitudeLfo, bool active = true) noexcept VELTRANE_NONBLOCKING;
    void process (double* const* channels, int numChannels, int numSamples, float amplitudeLfo, bool active = true) noexcept VELTRANE_NONBLOCKING;

    // Delay swing in samples at a knob value.
    float depthInSamples (float amplitudeLfo) const noexcept { return amplitudeLfo * 0.1f * depthScale; }
    // The delay (samples) applied to the most recent sample of a channel.
    float lastDelay (int channel) const noexcept { return lastDelays[channel]; }

private:
    template <typename Sample>
    void processImpl (Sample* const* channels, int numChannels, int numSamples, float amplitudeLfo, bool active) noexcept;

    LagrangeDelay<128> lines[maxChannels];
    juce::Random random[maxChannels];

    float value[maxChannels] {}, target[maxChannels] {};
    int hold[maxChannels] {};
    float lastDelays[maxChannels] {};

    float depthScale = 0.0f, smoothing = 0.0f;
    int holdLength = 1;
    // How much of the swing is in (0..1), per channel, and its step per sample.
    float engaged[maxChannels] {};
    float engageStep = 1.0f;
};
