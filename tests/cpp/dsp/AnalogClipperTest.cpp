#include "dsp/AnalogClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
AnalogClipper::Shape shapeOf (const AnalogClipper::Targets& t)
{
    return { t.positiveThreshold, t.negativeThreshold, t.negativeCeiling };
}

// A clipper whose ramps have reached the targets.
AnalogClipper settledClipper (const AnalogClipper::Targets& t, double rate)
{
    AnalogClipper c;
    c.prepare (rate);
    c.setTargets (t);
    for (int i = 0; i < (int) rate; ++i)
        c.advanceRamps();
    return c;
}

// Amplitude of the component at `frequency` in a whole number of its periods.
double amplitudeAt (const std::vector<double>& x, double frequency, double rate)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    for (size_t n = 0; n < x.size(); ++n)
    {
        re += x[n] * std::cos (w * (double) n);
        im -= x[n] * std::sin (w * (double) n);
    }
    return 2.0 * std::hypot (re, im) / (double) x.size();
}
} // namespace

TEST (AnalogClipper, TargetsFollowTheKnobLaws)
{
    // Defaults: unity pre-gain, knees at -6 dB, negative ceiling 1/1.05.
    const auto d = AnalogClipper::computeTargets (100.0f, 0.0f, 0.0f, 50.0f, false);
    EXPECT_NEAR (d.preGain, 1.0, 1e-12);
    EXPECT_NEAR (d.positiveThreshold, 0.501187, 1e-6);
    EXPECT_NEAR (d.negativeCeiling, 1.0 / 1.05, 1e-6);
    EXPECT_NEAR (d.negativeThreshold, 0.501187, 1e-6);

    // Ceiling at -12 dB with 12 dB drive: the curve is driven by 24 dB and scaled back down.
    const auto c = AnalogClipper::computeTargets (0.0f, 12.0f, 0.0f, 0.0f, false);
    EXPECT_NEAR (c.positiveOutputGain, std::pow (10.0, -12.0 / 20.0), 1e-12);
    EXPECT_NEAR (c.preGain, std::pow (10.0, 24.0 / 20.0), 1e-9);
    EXPECT_NEAR (c.negativeCeiling, 1.0, 1e-12);

    // Symmetry 100: bias mode off lowers the negative ceiling (and the knee with it when the
    // knee would sit above it); bias mode on keeps the curve and lowers the negative gain.
    const auto off = AnalogClipper::computeTargets (100.0f, 0.0f, 10.0f, 100.0f, false);
    EXPECT_NEAR (off.negativeCeiling, 1.0 / 1.100000024, 1e-9);
    EXPECT_NEAR (off.negativeThreshold, 1.0 / 1.100000024, 1e-9);
    EXPECT_NEAR (off.negativeOutputGain, 1.0, 1e-12);
    const auto on = AnalogClipper::computeTargets (100.0f, 0.0f, 10.0f, 100.0f, true);
    EXPECT_NEAR (on.negativeCeiling, 1.0, 1e-12);
    EXPECT_NEAR (on.negativeThreshold, 1.0, 1e-12);
    EXPECT_NEAR (on.negativeOutputGain, 1.0 / 1.100000024, 1e-9);
}

TEST (AnalogClipper, AntiderivativeMatchesTransferAndIsContinuousAtKnees)
{
    const AnalogClipper::Targets cases[] = {
        AnalogClipper::computeTargets (100.0f, 0.0f, 0.0f, 50.0f, false),   // defaults
        AnalogClipper::computeTargets (100.0f, 0.0f, 9.5f, 100.0f, false),  // knee meets the lowered negative ceiling
        AnalogClipper::computeTargets (100.0f, 0.0f, 10.0f, 100.0f, false), // hard clip both sides
        AnalogClipper::computeTargets (100.0f, 0.0f, 3.0f, 100.0f, true),   // bias mode
    };

    for (const auto& t : cases)
    {
        const auto s = shapeOf (t);
        SCOPED_TRACE (testing::Message() << "Tp " << s.positiveThreshold << " Tn " << s.negativeThreshold << " Cn " << s.negativeCeiling);

        // F' = f away from the knees (central difference), over well into saturation.
        const double h = 1e-6;
        for (double x = -30.0; x <= 30.0; x += 0.0137)
        {
            const double slope = (AnalogClipper::antiderivative (x + h, s) - AnalogClipper::antiderivative (x - h, s)) / (2.0 * h);
            ASSERT_NEAR (slope, AnalogClipper::transfer (x, s), 1e-5) << "x = " << x;
        }

        // F(0) = 0, and F and f do not jump at 0 or at the knees.
        EXPECT_EQ (AnalogClipper::antiderivative (0.0, s), 0.0);
        for (const double knee : { 0.0, s.positiveThreshold, -s.negativeThreshold })
        {
            const double eps = 1e-9;
            EXPECT_NEAR (AnalogClipper::antiderivative (knee - eps, s), AnalogClipper::antiderivative (knee + eps, s), 1e-8) << "knee " << knee;
            EXPECT_NEAR (AnalogClipper::transfer (knee - eps, s), AnalogClipper::transfer (knee + eps, s), 1e-8) << "knee " << knee;
        }

        // The curve stays within its ceilings.
        EXPECT_LE (AnalogClipper::transfer (1e6, s), 1.0);
        EXPECT_GE (AnalogClipper::transfer (-1e6, s), -s.negativeCeiling - 1e-12);
        EXPECT_NEAR (AnalogClipper::transfer (-1e6, s), -s.negativeCeiling, 1e-9);
    }
}

TEST (AnalogClipper, CharacterTenIsAHardClipAtTheCeiling)
{
    const auto s = shapeOf (AnalogClipper::computeTargets (100.0f, 0.0f, 10.0f, 0.0f, false));
    EXPECT_EQ (s.positiveThreshold, 1.0);
    for (const double x : { 0.25, 0.999, 1.0 })
        EXPECT_EQ (AnalogClipper::transfer (x, s), x);
    for (const double x : { 1.0 + 1e-12, 1.3, 5.0, 1e9 })
        EXPECT_EQ (AnalogClipper::transfer (x, s), 1.0);
    EXPECT_EQ (AnalogClipper::transfer (-5.0, s), -1.0);
    // Above the ceiling F grows with slope 1 from its value at the knee.
    EXPECT_NEAR (AnalogClipper::antiderivative (3.0, s), 0.5 + 2.0, 1e-12);
}

TEST (AnalogClipper, OversampledPathUsesAdaaAndThePlainCurveForEqualInputs)
{
    auto clipper = settledClipper (AnalogClipper::computeTargets (100.0f, 6.0f, 0.0f, 50.0f, false), 96000.0);
    const auto s = clipper.currentShape();
    const double g = clipper.currentPreGain();
    using M = AnalogClipper::Memory;

    // Difference quotient of F between successive pre-gained inputs.
    clipper.shape (0, M::preOrPost, 0.2, true);
    const double y = clipper.shape (0, M::preOrPost, 0.6, true);
    EXPECT_NEAR (y, (AnalogClipper::antiderivative (0.6 * g, s) - AnalogClipper::antiderivative (0.2 * g, s)) / (0.4 * g), 1e-12);

    // Equal (and nearly equal) successive inputs take the plain curve at the midpoint: finite, exact.
    EXPECT_EQ (clipper.shape (0, M::preOrPost, 0.6, true), AnalogClipper::transfer (0.6 * g, s));
    const double nudged = clipper.shape (0, M::preOrPost, 0.6 + 1e-6, true);
    EXPECT_EQ (nudged, AnalogClipper::transfer ((0.6 * g + (0.6 + 1e-6) * g) * 0.5, s));

    // Each position and channel has its own memory: a fresh memory starts from 0.
    const double fresh = clipper.shape (1, M::postOutput, 0.6, true);
    EXPECT_NEAR (fresh, AnalogClipper::antiderivative (0.6 * g, s) / (0.6 * g), 1e-12);
    clipper.resetMemories();
    EXPECT_NEAR (clipper.shape (0, M::preOrPost, 0.6, true), fresh, 1e-12);

    // At 1x the plain curve runs.
    EXPECT_EQ (clipper.shape (0, M::preOrPost, 0.9, false), AnalogClipper::transfer (0.9 * g, s));
}

TEST (AnalogClipper, BiasModeScalesTheNegativeHalfInsteadOfLoweringItsCeiling)
{
    const double big = -50.0;
    auto plain = settledClipper (AnalogClipper::computeTargets (100.0f, 0.0f, 5.0f, 100.0f, false), 48000.0);
    auto bias = settledClipper (AnalogClipper::computeTargets (100.0f, 0.0f, 5.0f, 100.0f, true), 48000.0);

    const double a = plain.applyOutputGains (plain.shape (0, AnalogClipper::Memory::preOrPost, big, false));
    const double b = bias.applyOutputGains (bias.shape (0, AnalogClipper::Memory::preOrPost, big, false));
    EXPECT_NEAR (a, -1.0 / 1.100000024, 1e-9);
    EXPECT_NEAR (b, -1.0 / 1.100000024, 1e-9);

    // Small negative inputs pass linearly without bias mode, but are scaled with it.
    EXPECT_NEAR (plain.applyOutputGains (plain.shape (0, AnalogClipper::Memory::preOrPost, -0.1, false)), -0.1, 1e-12);
    EXPECT_NEAR (bias.applyOutputGains (bias.shape (0, AnalogClipper::Memory::preOrPost, -0.1, false)), -0.1 / 1.100000024, 1e-9);
    // The positive half is the same in both.
    EXPECT_EQ (plain.applyOutputGains (plain.shape (0, AnalogClipper::Memory::preOrPost, 0.7, false)),
               bias.applyOutputGains (bias.shape (0, AnalogClipper::Memory::preOrPost, 0.7, false)));
}

TEST (AnalogClipper, GainReductionIsTheBlockMaximumOfThePlainCurve)
{
    auto clipper = settledClipper (AnalogClipper::computeTargets (100.0f, 0.0f, 0.0f, 0.0f, false), 96000.0);
    const auto s = clipper.currentShape();
    for (const double x : { 0.3, 2.0, 0.9, 1e-7 })
        clipper.shape (0, AnalogClipper::Memory::preOrPost, x, true);
    EXPECT_NEAR (clipper.takeBlockReduction (0), (2.0 - AnalogClipper::transfer (2.0, s)) / 2.0, 1e-6);
    EXPECT_EQ (clipper.takeBlockReduction (0), 0.0f); // taken
    EXPECT_EQ (clipper.takeBlockReduction (1), 0.0f); // the other channel saw nothing
}

// A 5 kHz sine driven hard into the clipper at 2x (96 kHz). Its harmonics fold back onto
// multiples of 1 kHz that are not multiples of 5 kHz; measure them in the audible band.
TEST (AnalogClipper, AdaaLowersAliasingOfADrivenSine)
{
    const double rate = 96000.0;
    const int n = 9600; // 0.1 s: whole periods of 5 kHz and of every 1 kHz alias
    const auto targets = AnalogClipper::computeTargets (100.0f, 12.0f, 0.0f, 50.0f, false);

    auto aliasingDb = [&] (bool adaa) {
        auto clipper = settledClipper (targets, rate);
        std::vector<double> out;
        for (int i = -2000; i < n; ++i)
        {
            const double x = 0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 5000.0 * i / rate);
            const double y = clipper.applyOutputGains (clipper.shape (0, AnalogClipper::Memory::preOrPost, x, adaa));
            if (i >= 0)
                out.push_back (y);
        }
        const double fundamental = amplitudeAt (out, 5000.0, rate);
        double aliasPower = 0.0;
        for (int k = 1; k <= 20; ++k)
            if (k % 5 != 0)
                aliasPower += std::pow (amplitudeAt (out, 1000.0 * k, rate), 2.0);
        return 10.0 * std::log10 (aliasPower / (fundamental * fundamental));
    };

    const double withAdaa = aliasingDb (true);
    const double without = aliasingDb (false);
    RecordProperty ("aliasing_dB_adaa", std::to_string (withAdaa));
    RecordProperty ("aliasing_dB_plain", std::to_string (without));
    std::cout << "[ measured ] aliasing below 20 kHz re fundamental: ADAA " << withAdaa << " dB, plain " << without << " dB\n";
    EXPECT_LT (withAdaa, without - 10.0);
}
