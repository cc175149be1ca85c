#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Asymmetric soft clipper with a hard ceiling: linear up to a threshold, then a tanh knee that
// approaches the ceiling. Oversampled, it runs first-order antiderivative antialiasing; the
// half-sample averaging that brings is corrected by the chain's compensation FIR, which sits
// between shape() and applyOutputGains() and is not part of this class.
class AnalogClipper
{
public:
    static constexpr int maxChannels = 2;

    // Positions with their own ADAA memory: before/after the high-pass share one, the
    // post-output position has its own.
    enum class Memory
    {
        preOrPost = 0,
        postOutput = 1
    };

    struct Shape
    {
        double positiveThreshold = 0.501, negativeThreshold = 0.501, negativeCeiling = 1.0;
    };

    struct Targets
    {
        double preGain = 1.0, positiveOutputGain = 1.0, negativeOutputGain = 1.0;
        double negativeCeiling = 1.0, positiveThreshold = 0.501, negativeThreshold = 0.501;
    };

    // ceilingParam 0..100 (−12..0 dB), driveDb 0..24, character 0..10, symmetry 0..100.
    // The caller passes 0 for character or symmetry when their mute switch is set.
    static Targets computeTargets (float ceilingParam, float driveDb, float character, float symmetry, bool biasMode) noexcept;

    // The factor that takes the drive's gain back out of a clipped signal (for comparing it
    // with the unclipped one).
    static float driveCompensation (float driveDb) noexcept { return 1.0f / juce::Decibels::decibelsToGain (driveDb, -100.0f); }

    // Positive ceiling 1, negative ceiling Cn.
    static double transfer (double x, const Shape& s) noexcept;
    // The antiderivative of transfer() with F(0) = 0.
    static double antiderivative (double x, const Shape& s) noexcept;

    // Ramps start at their resting values with a 5 ms glide at the given rate; memories cleared.
    void prepare (double oversampledRate) noexcept;
    // Keeps current values and targets; glides over 5 ms at the new rate from now on.
    void retime (double oversampledRate) noexcept;
    // Idle values at once (the chain is not running).
    void setIdle() noexcept;
    void setTargets (const Targets& t) noexcept;
    // Once per oversampled sample, whether or not the clipper is in the signal path.
    void advanceRamps() noexcept;
    // Every ramp is at its target: advanceRamps changes nothing until new targets come.
    bool rampsAtRest() const noexcept { return rampsResting; }

    // Clears the ADAA memories (both positions).
    void resetMemories() noexcept;

    // Pre-gain and shaping; with `antialiased` the first-order ADAA output (half a sample late).
    // Also tracks the block's gain reduction of the channel.
    double shape (int channel, Memory memory, double input, bool antialiased) noexcept;
    // Separate output gains for the two half-waves (bias mode lowers the negative one).
    double applyOutputGains (double y) const noexcept { return y * (y >= 0.0 ? positiveOutputGain : negativeOutputGain); }

    // Largest (|x| − |f(x)|) / |x| since the last call, then restarts at 0.
    float takeBlockReduction (int channel) noexcept;

    Shape currentShape() const noexcept { return shapeNow; }
    double currentPreGain() const noexcept { return preGain; }

private:
    juce::SmoothedValue<double> preGainRamp, positiveGainRamp, negativeGainRamp;
    juce::SmoothedValue<double> negativeCeilingRamp, positiveThresholdRamp, negativeThresholdRamp;

    double preGain = 1.0, positiveOutputGain = 1.0, negativeOutputGain = 1.0;
    Shape shapeNow;
    double previous[2][maxChannels] {};
    // F at the previous input and the curve it was taken on, so a steady curve computes F
    // once per sample instead of twice. `curve` counts the shapes the clipper has had: it
    // moves whenever a shape ramp steps or the shape is set at once.
    static constexpr unsigned long long noCurve = 0;
    unsigned long long curve = 1;
    struct Antiderivative
    {
        double value = 0.0;
        unsigned long long curve = noCurve;
    };
    Antiderivative lastAntiderivative[2][maxChannels] {};
    // Every ramp has reached its target and the values above are those targets, so
    // advanceRamps has nothing to do until the targets, the values or the timing change.
    bool rampsResting = false;
    float blockReduction[maxChannels] {};

    void resetRamps (int steps) noexcept;
};
