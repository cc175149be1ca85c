#pragma once

#include "dsp/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Low-end reinforcement in the way a transformer core's hysteresis behaves: the band between
// 31.5 Hz and the retuned corner is turned into a component one octave lower (a sign that flips
// on every negative-going zero crossing, times the band's magnitude), gated by the band's
// envelope and added to the signal. Bloom then runs the result through a first-order all-pass
// whose corner follows that envelope, so the low end's phase moves with its level.
// Band filters and sub state are single precision; the added signal and the all-pass are double.
class HysteresisCore
{
public:
    static constexpr int maxChannels = 2;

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
    // `amount` is the hysteresis ramp's value; at 0 the sample passes and no state moves.
    double processSample (int channel, bool stereo, double x, float amount) noexcept;

    bool isGateOpen (int channel) const noexcept { return state[channel].gate; }
    float getEnvelope (int channel) const noexcept { return state[channel].envelope; }
    float getLowPassCorner() const noexcept { return lastRetune; }

private:
    struct ChannelState
    {
        Biquad<float> hp1, hp2, lp1, lp2;
        float direction = 1.0f, smoothedDirection = 1.0f, previousBand = 0.0f, envelope = 0.0f;
        bool gate = false;
        float sub[4] {};

        juce::SmoothedValue<double> bloomFrequency;
        double lastBloomFrequency = -1.0, allPassCoefficient = 0.0, apIn = 0.0, apOut = 0.0;
        float bloomMix = 0.0f; // share of the all-pass output, faded in and out
    };

    static void clearAllPass (ChannelState& s) noexcept;

    double fs = 44100.0, inverseFs = 1.0 / 44100.0;
    int channels = 2;
    float attack = 0.1f, release = 0.01f, directionSmoothing = 0.995f, subCoefficient = 0.0f;
    float lowPassCorner = 63.2f, lastRetune = -1.0f;
    float bloom = 0.0f, bloomFadeStep = 1.0f;
    bool coreHeadingOn = true; // the last retune's h is above 0
    int subOrder = 0;

    ChannelState state[maxChannels];
};
