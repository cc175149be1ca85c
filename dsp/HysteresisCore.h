#pragma once

#include "dsp/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Low-end reinforcement in the way a transformer core's hysteresis behaves: the band between
// 31.5 Hz and the retuned corner is turned into a component one octave lower (a sign that flips
// on every negative-going zero crossing, times the band's magnitude), gated by the band's
// envelope and added to the signal. Bloom then runs the result through a first-order all-pass
// whose corner follows that envelope, so the low end's phase moves with its level.
//
// Everything runs in double precision. The band sits four to five decades below the stage
// rate (up to 1.536 MHz), where single-precision sections lose their poles (at 384 kHz and 4x
// they grew without bound) and their rounding noise, fed back through the flip-flop below,
// made the octave-down depend on the last bit of the input.
//
// The direction is a flip-flop with unbounded memory. It restarts from its defined state
// whenever the band's gate is closed, so the same input renders the same whatever the core
// heard before; and a core that stops (its amount at 0, or switched out) starts from rest
// when it runs again.
class HysteresisCore
{
public:
    static constexpr int maxChannels = 2;
    // The band's envelope opens the gate above gateOpen and closes it below gateClose.
    static constexpr double gateOpen = 0.001;
    static constexpr double gateClose = 0.0005;

    HysteresisCore();

    // The amount the hysteresis ramp heads for (0..1). A mix below 100 % or delta monitoring
    // would expose the added low end uncompensated, so both force it to 0.
    static float targetAmount (float hysteresisKnob, bool muted, bool uncompensable) noexcept
    {
        return muted || uncompensable ? 0.0f : hysteresisKnob / 10.0f;
    }

    // Bloom (0..1); it only exists on top of a running core and a switched-in transformer.
    static float bloomAmount (float bloomKnob, bool muted, bool uncompensable, bool hysteresisBypass, bool transBypass) noexcept
    {
        if (uncompensable || hysteresisBypass || transBypass || muted)
            return 0.0f;
        return bloomKnob / 10.0f;
    }

    void prepare (double sampleRate, int numChannels);

    // Per block. h in 0..1: the band's upper corner is 63.2 Hz × (1 + h). At 0 the core is on
    // its way out, and bloom fades out with it.
    void retune (float h) noexcept;
    // Per block when bloom is 0: once its fade-out has ended, the next bloom starts from rest.
    void resetBloom() noexcept;

    void setBloom (float bloomAmount) noexcept { bloom = bloomAmount; }
    // 0 "Off", 1 two poles, 2 four poles on the sub component.
    void setSubFilterOrder (int order) noexcept { subOrder = order; }

    // One sample of channel `channel`; `stereo` makes channel 1 follow channel 0's direction.
    // `amount` is the hysteresis ramp's value; at 0 the sample passes, and a core that was
    // running comes to rest (see rest()).
    double processSample (int channel, bool stereo, double x, float amount) noexcept;

    // The core is not running (switched out, or its transformer is): every state goes back to
    // where prepare leaves it, so it starts afresh when it runs again. Cheap once at rest.
    void rest() noexcept;

    bool isGateOpen (int channel) const noexcept { return state[channel].gate; }
    double getEnvelope (int channel) const noexcept { return state[channel].envelope; }
    float getLowPassCorner() const noexcept { return lastRetune; }
    // The direction the octave-down component currently has (+1 or -1).
    double getDirection (int channel) const noexcept { return state[channel].direction; }

private:
    struct ChannelState
    {
        Biquad<double> hp1, hp2, lp1, lp2;
        double direction = 1.0, smoothedDirection = 1.0, previousBand = 0.0, envelope = 0.0;
        bool gate = false;
        double sub[4] {};

        juce::SmoothedValue<double> bloomFrequency;
        double lastBloomFrequency = -1.0, allPassCoefficient = 0.0, apIn = 0.0, apOut = 0.0;
        float bloomMix = 0.0f; // share of the all-pass output, faded in and out
    };

    static void clearAllPass (ChannelState& s) noexcept;
    static void restChannel (ChannelState& s) noexcept;

    double fs = 44100.0, inverseFs = 1.0 / 44100.0;
    int channels = 2;
    double attack = 0.1, release = 0.01, directionSmoothing = 0.995, subCoefficient = 0.0;
    float lowPassCorner = 63.2f, lastRetune = -1.0f;
    float bloom = 0.0f, bloomFadeStep = 1.0f;
    bool coreHeadingOn = true; // the last retune's h is above 0
    bool running = false;      // state has moved since the core last came to rest
    int subOrder = 0;

    ChannelState state[maxChannels];
};
