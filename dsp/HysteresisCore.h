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
    // running comes to rest (see rest()). The octave-down would step in and out where the
    // gate opens and closes (a note starting or ending, a stage or the bypass coming back, a
    // switch's fade), so each channel scales `amount` by its gate glide: in over the ramp
    // time from an opening, out as the band's envelope falls towards the closing level, both
    // along a curve with no corner at its ends; never below one ramp step.
    double processSample (int channel, bool stereo, double x, float amount) noexcept;

    // A stereo block in place, sample by sample as processSample (0, true, ...) then
    // processSample (1, true, ...) would run it, with the two channels in vector lanes.
    // amounts[i] is the hysteresis ramp's value for sample i.
    void processStereo (double* left, double* right, const float* amounts, int numSamples) noexcept;

    // The core is not running (switched out, or its transformer is): every state goes back to
    // where prepare leaves it, so it starts afresh when it runs again. Cheap once at rest.
    void rest() noexcept;

    bool isGateOpen (int channel) const noexcept { return lanes.gate[channel]; }
    double getEnvelope (int channel) const noexcept { return lanes.envelope[channel]; }
    float getGateGlide (int channel) const noexcept { return lanes.glide[channel]; }
    // The direction the octave-down component currently has (+1 or -1).
    double getDirection (int channel) const noexcept { return lanes.direction[channel]; }

private:
    // The band filter: two high-pass then two low-pass sections, the same design on both
    // channels (transposed direct form II, as Biquad runs it).
    static constexpr int bandSections = 4;
    static constexpr int subPoles = 4;

    // Per-sample state of both channels, indexed [...][channel] so that a pair of channels
    // loads as one vector.
    struct LaneState
    {
        alignas (16) double s1[bandSections][maxChannels] {};
        alignas (16) double s2[bandSections][maxChannels] {};
        alignas (16) double direction[maxChannels] { 1.0, 1.0 };
        alignas (16) double smoothedDirection[maxChannels] { 1.0, 1.0 };
        alignas (16) double previousBand[maxChannels] {};
        alignas (16) double envelope[maxChannels] {};
        alignas (16) double sub[subPoles][maxChannels] {};
        alignas (16) float glide[maxChannels] {}; // the gate glide's position since the opening, 0..1
        bool gate[maxChannels] {};
    };

    struct BloomState
    {
        juce::SmoothedValue<double> bloomFrequency;
        double lastBloomFrequency = -1.0, allPassCoefficient = 0.0, apIn = 0.0, apOut = 0.0;
        float bloomMix = 0.0f; // share of the all-pass output, faded in and out
    };

    static void clearAllPass (BloomState& s) noexcept;
    // The share of the amount channel `channel` adds this sample, from its gate and envelope
    // as the sample finds them; advanceGateGlide moves the glide on once the sample is done.
    float gateWeight (int channel) noexcept;
    void advanceGateGlide (int channel) noexcept;
    void restChannel (int channel) noexcept;
    bool bloomEngaged (const BloomState& s) const noexcept { return (bloom > 0.0f && coreHeadingOn) || s.bloomMix > 0.0f; }
    // Bloom's all-pass on one channel's output y, steered by that channel's envelope.
    double applyBloom (BloomState& s, double envelope, double y) noexcept;
    // A run of samples with the core running, both channels in SSE2 lanes; each sample's
    // envelopes go to `envelopes` (left, right) unless it is null.
    void processLanes (double* left, double* right, const float* amounts, int numSamples, double* envelopes) noexcept;
    // The lanes' loop, built twice: for the baseline, and for CPUs with AVX-512VL, whose 32
    // vector registers hold every state (the baseline's 16 spill some to the stack, onto the
    // recursions' paths). The same operations in both; processLanes picks one at run time.
    void runLanes (double* left, double* right, const float* amounts, int numSamples, double* envelopes) noexcept;
    void runLanesBaseline (double* left, double* right, const float* amounts, int numSamples, double* envelopes) noexcept;
    void runLanesAvx512 (double* left, double* right, const float* amounts, int numSamples, double* envelopes) noexcept;

    double fs = 44100.0, inverseFs = 1.0 / 44100.0;
    int channels = 2;
    double attack = 0.1, release = 0.01, directionSmoothing = 0.995, subCoefficient = 0.0;
    float lowPassCorner = 63.2f, lastRetune = -1.0f;
    float bloom = 0.0f;
    float rampStep = 1.0f;     // one step of the ramp time: bloom's fade and the gate glide
    bool coreHeadingOn = true; // the last retune's h is above 0
    bool running = false;      // state has moved since the core last came to rest
    int subOrder = 0;

    Biquad<double>::Coefficients band[bandSections];
    LaneState lanes;
    BloomState bloomState[maxChannels];
};
