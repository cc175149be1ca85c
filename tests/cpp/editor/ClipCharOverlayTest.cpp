#include "dsp/AnalogClipper.h"
#include "editor/ClipCharOverlay.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double clipperRate = 48000.0;

// H2..H5 relative to H1 of one 256-sample cycle of the real clipper (plain curve, ramps
// settled, output gains applied), driven so that its pre-gained input is a sine of the
// display's test amplitude.
std::array<float, 4> clipperHarmonics (float character, float driveDb, float ceiling, float symmetry, bool biasMode)
{
    const auto targets = AnalogClipper::computeTargets (ceiling, driveDb, character, symmetry, biasMode);
    AnalogClipper clipper;
    clipper.prepare (clipperRate);
    clipper.setTargets (targets);
    for (int i = 0; i < (int) clipperRate; ++i)
        clipper.advanceRamps();

    // The display limits its test amplitude to 4; the pre-gain itself goes higher.
    const double testAmplitude = std::min (targets.preGain, 4.0);
    const double inputAmplitude = testAmplitude / targets.preGain;

    constexpr int order = 8;
    static_assert ((1 << order) == ClipCharOverlay::cycleLength);
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * ClipCharOverlay::cycleLength, 0.0f);
    for (int n = 0; n < ClipCharOverlay::cycleLength; ++n)
    {
        const double x = inputAmplitude * std::sin (juce::MathConstants<double>::twoPi * n / ClipCharOverlay::cycleLength);
        data[(size_t) n] = (float) clipper.applyOutputGains (clipper.shape (0, AnalogClipper::Memory::preOrPost, x, false));
    }
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    std::array<float, 4> levels {};
    for (size_t k = 2; k <= 5; ++k)
        levels[k - 2] = std::max (ClipCharOverlay::floorDb, (float) (20.0 * std::log10 (std::max ((double) data[k], 1e-30) / data[1])));
    return levels;
}
} // namespace

TEST (ClipCharOverlay, HarmonicsMatchTheRealClipper)
{
    // The display runs the clipper's own curve, so both agree to rounding in either bias mode;
    // the asymmetric cases are where a display with a curve of its own went wrong (5-6 dB on H2).
    constexpr float exact = 0.02f;
    struct Case
    {
        const char* name;
        float character, driveDb, ceiling, symmetry;
        bool biasMode;
        float toleranceDb;
    } const cases[] = {
        { "soft, light drive", 0.0f, 0.0f, 100.0f, 0.0f, false, exact },
        { "soft, 6 dB drive", 0.0f, 6.0f, 100.0f, 0.0f, false, exact },
        { "middle character, low ceiling", 5.0f, 3.0f, 50.0f, 0.0f, false, exact },
        { "hard, 12 dB drive", 10.0f, 12.0f, 100.0f, 0.0f, false, exact },
        { "hard, at the knee: no harmonics", 10.0f, 0.0f, 100.0f, 0.0f, false, exact },
        { "soft, test amplitude capped at 4", 2.0f, 24.0f, 0.0f, 0.0f, false, exact },
        { "soft, asymmetric, bias mode", 0.0f, 6.0f, 100.0f, 50.0f, true, exact },
        { "soft, asymmetric", 0.0f, 6.0f, 100.0f, 50.0f, false, exact },
        { "soft, asymmetric, light drive", 0.0f, 0.0f, 100.0f, 100.0f, false, exact },
        { "hard, fully asymmetric", 10.0f, 6.0f, 100.0f, 100.0f, false, exact },
        { "hard, fully asymmetric, bias mode", 10.0f, 6.0f, 100.0f, 100.0f, true, exact },
        { "middle, fully asymmetric, low ceiling", 5.0f, 3.0f, 50.0f, 100.0f, false, exact },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shown = ClipCharOverlay::harmonicLevels (c.character, c.driveDb, c.ceiling, c.symmetry, c.biasMode);
        const auto heard = clipperHarmonics (c.character, c.driveDb, c.ceiling, c.symmetry, c.biasMode);
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_NEAR (shown[i], heard[i], c.toleranceDb) << "H" << i + 2;
    }

    // A test amplitude below 0.01 shows nothing, not even the H2 of bias mode's asymmetric
    // output gains (about -40 dB just above that amplitude).
    EXPECT_GT (ClipCharOverlay::harmonicLevels (0.0f, -40.0f, 100.0f, 50.0f, true)[0], -45.0f);
    for (float level : ClipCharOverlay::harmonicLevels (0.0f, -50.0f, 100.0f, 50.0f, true))
        EXPECT_EQ (level, ClipCharOverlay::floorDb);
}

TEST (ClipCharOverlay, TransferCurveFollowsTheClipperKneeAndCeiling)
{
    // Symmetric, the display curve is the clipper's own transfer with its knee.
    for (float character : { 0.0f, 2.5f, 5.0f, 7.5f, 9.9f, 10.0f })
    {
        SCOPED_TRACE (character);
        const auto t = AnalogClipper::computeTargets (100.0f, 0.0f, character, 0.0f, false);
        EXPECT_NEAR (ClipCharOverlay::knee (character), t.positiveThreshold, 1e-6);
        const AnalogClipper::Shape shape { t.positiveThreshold, t.negativeThreshold, t.negativeCeiling };
        for (int i = 0; i < ClipCharOverlay::curvePoints; ++i)
        {
            const float v = -2.0f + (float) i / 32.0f;
            ASSERT_NEAR (ClipCharOverlay::transfer (v, character, 0.0f, false), AnalogClipper::transfer (v, shape), 1e-6) << v;
        }
    }

    // Soft end: unity up to the knee, then a bend without a corner, rising towards 1.
    const float softKnee = ClipCharOverlay::knee (0.0f);
    EXPECT_NEAR (softKnee, 0.501187f, 1e-5f);
    EXPECT_FLOAT_EQ (ClipCharOverlay::transfer (0.4f, 0.0f, 0.0f, false), 0.4f);
    const float h = 1e-3f;
    const float slopeAbove = (ClipCharOverlay::transfer (softKnee + h, 0.0f, 0.0f, false) - ClipCharOverlay::transfer (softKnee, 0.0f, 0.0f, false)) / h;
    EXPECT_NEAR (slopeAbove, 1.0f, 0.01f);
    float previous = ClipCharOverlay::transfer (softKnee, 0.0f, 0.0f, false);
    for (float v = softKnee + 0.05f; v <= 2.0f; v += 0.05f)
    {
        const float out = ClipCharOverlay::transfer (v, 0.0f, 0.0f, false);
        EXPECT_GT (out, previous) << v;
        EXPECT_LT (out, 1.0f) << v;
        previous = out;
    }
    EXPECT_GT (previous, 0.99f);

    // Hard end: unity up to 1, flat at the ceiling beyond it.
    EXPECT_EQ (ClipCharOverlay::knee (10.0f), 1.0f);
    EXPECT_FLOAT_EQ (ClipCharOverlay::transfer (0.999f, 10.0f, 0.0f, false), 0.999f);
    for (float v : { 1.01f, 1.5f, 2.0f })
    {
        EXPECT_EQ (ClipCharOverlay::transfer (v, 10.0f, 0.0f, false), 1.0f);
        EXPECT_EQ (ClipCharOverlay::transfer (-v, 10.0f, 0.0f, false), -1.0f);
    }

    // Asymmetry: bias mode scales the whole negative half by the output gain ratio (1 / 1.1 at
    // 100 %); without it the negative half clips at a lower ceiling and stays linear below it.
    const float a = 1.1f;
    EXPECT_NEAR (ClipCharOverlay::transfer (-0.3f, 0.0f, 100.0f, true), -0.3f / a, 1e-5f);
    EXPECT_NEAR (ClipCharOverlay::transfer (-2.0f, 0.0f, 100.0f, true), -ClipCharOverlay::transfer (2.0f, 0.0f, 100.0f, true) / a, 1e-5f);
    EXPECT_NEAR (ClipCharOverlay::transfer (-0.3f, 0.0f, 100.0f, false), -0.3f, 1e-6f);
    EXPECT_GT (ClipCharOverlay::transfer (-2.0f, 0.0f, 100.0f, false), -1.0f / a - 1e-5f);
    EXPECT_LT (ClipCharOverlay::transfer (-2.0f, 0.0f, 100.0f, false), -0.8f);
}

TEST (ClipCharOverlay, RecomputesOnlyBeyondThresholds)
{
    struct Case
    {
        const char* name;
        float ClipCharOverlay::Inputs::*field;
        float below, above;
    } const cases[] = {
        { "drive", &ClipCharOverlay::Inputs::driveDb, 0.0004f, 0.0015f },
        { "character", &ClipCharOverlay::Inputs::character, 0.004f, 0.015f },
        { "symmetry", &ClipCharOverlay::Inputs::symmetry, 0.004f, 0.015f },
        { "ceiling", &ClipCharOverlay::Inputs::ceiling, 0.004f, 0.015f },
        { "gain reduction", &ClipCharOverlay::Inputs::gainReductionDb, 0.04f, 0.15f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClipCharOverlay overlay;
        ClipCharOverlay::Inputs in;
        in.character = 3.0f;
        in.symmetry = 40.0f;
        in.ceiling = 80.0f;
        in.driveDb = 5.0f;
        in.gainReductionDb = 1.0f;
        EXPECT_TRUE (overlay.update (in)); // the first call always computes
        EXPECT_FALSE (overlay.update (in));

        auto moved = in;
        moved.*c.field += c.below;
        EXPECT_FALSE (overlay.update (moved));
        EXPECT_EQ (overlay.getLastInputs().*c.field, in.*c.field);

        // Small steps add up: the distance counts from the last computation, not the last call.
        moved.*c.field += c.below + c.below;
        EXPECT_TRUE (overlay.update (moved));
        EXPECT_EQ (overlay.getLastInputs().*c.field, moved.*c.field);

        moved.*c.field -= c.above;
        EXPECT_TRUE (overlay.update (moved));
        EXPECT_EQ (overlay.getHarmonics(), ClipCharOverlay::harmonicLevels (moved.character, moved.driveDb, moved.ceiling, moved.symmetry, moved.biasMode));
    }
}
