/*
 * Holds the biquad designs and the filter bank's coefficients against JUCE's IIR makers and
 * filter. A table of design cases feeds two parallel builders, one for each library, and
 * expectSameDesign compares the results; the same table drives the check of the block forms
 * against single-sample calls. The bank tests go through prepare and the update calls, read the
 * coefficients back and compare them with a JUCE design made from written-out corner values,
 * including moves small enough to be ignored.
 */
#include "dsp/ExactlyEqual.h"
#include "dsp/FilterBank.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iterator>
#include <vector>

namespace
{
using JuceCoeffs = juce::dsp::IIR::Coefficients<double>;

// The tolerance is absolute for coefficients up to 1 in size and relative above that: with 1e-14,
// a b0 of 0.3 may be off by 1e-14 and an a1 of -1.99 by 1.99e-14.
template <typename T>
void expectSameDesign (const typename Biquad<T>::Coefficients& ours, const juce::dsp::IIR::Coefficients<T>& theirs, double tolerance)
{
    const auto* raw = theirs.getRawCoefficients(); // b0 b1 b2 a1 a2, normalised by a0
    const T mine[] = { ours.b0, ours.b1, ours.b2, ours.a1, ours.a2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR ((double) mine[i], (double) raw[i], tolerance * std::max (1.0, std::abs ((double) raw[i]))) << "coefficient " << i;
}

double magnitudeAt (const Biquad<double>::Coefficients& c, double frequency, double rate)
{
    // Holds the one-sample delay, z to the power -1, so the coefficients multiply rising powers of
    // it. The bare 1.0 in the denominator below is a0, which normalisation has divided out.
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / rate);
    const auto num = c.b0 + c.b1 * z + c.b2 * z * z;
    const auto den = 1.0 + c.a1 * z + c.a2 * z * z;
    return std::abs (num / den);
}

struct DesignCase
{
    const char* kind;
    // gain is a linear amplitude, so 1.4125 is about +3 dB and 0.5012 about -6 dB; the low-pass
    // and high-pass branches don't use it.
    double rate, frequency, q, gain;
};

Biquad<double>::Coefficients ourDesign (const DesignCase& d)
{
    // A std::string makes the comparisons below go by content; == on two char pointers would
    // compare addresses.
    const std::string k = d.kind;
    if (k == "lp")
        return Biquad<double>::makeLowPass (d.rate, d.frequency, d.q);
    if (k == "hp")
        return Biquad<double>::makeHighPass (d.rate, d.frequency, d.q);
    if (k == "ls")
        return Biquad<double>::makeLowShelf (d.rate, d.frequency, d.q, d.gain);
    // Any kind not matched above lands here, and juceDesign falls through the same way, so the two
    // functions must branch alike.
    return Biquad<double>::makeHighShelf (d.rate, d.frequency, d.q, d.gain);
}

JuceCoeffs::Ptr juceDesign (const DesignCase& d)
{
    const std::string k = d.kind;
    if (k == "lp")
        return JuceCoeffs::makeLowPass (d.rate, d.frequency, d.q);
    if (k == "hp")
        return JuceCoeffs::makeHighPass (d.rate, d.frequency, d.q);
    if (k == "ls")
        return JuceCoeffs::makeLowShelf (d.rate, d.frequency, d.q, d.gain);
    return JuceCoeffs::makeHighShelf (d.rate, d.frequency, d.q, d.gain);
}
} // namespace

const DesignCase designCases[] = {
    { "lp", 44100.0, 18975.78, 0.9528, 1.0 },
    { "lp", 192000.0, 75903.14, 1.1986, 1.0 },
    { "hp", 96000.0, 5.0, 0.981, 1.0 },
    { "hp", 48000.0, 5.46875, 1.2223, 1.0 },
    { "ls", 96000.0, 62.9, 0.603, 1.4125 },
    { "ls", 384000.0, 1.0, 0.603, 0.5 }, // corner floored at 2 Hz
    { "hs", 96000.0, 8850.0, 0.352, 0.5012 },
    { "hs", 88200.0, 2212.5, 0.352, 1.0 },
};

TEST (Biquad, DesignsAndRunsLikeJuceMakers)
{
    for (const auto& d : designCases)
    {
        SCOPED_TRACE (std::string (d.kind) + " @ " + std::to_string (d.rate));
        const auto ours = ourDesign (d);
        const auto theirs = juceDesign (d);
        expectSameDesign<double> (ours, *theirs, 1e-14);

        // Same structure, too: a noise burst gives the same output sample for sample.
        Biquad<double> mine;
        mine.setCoefficients (ours);
        juce::dsp::IIR::Filter<double> reference (theirs);
        juce::Random rng (7);
        for (int i = 0; i < 2000; ++i)
        {
            const double x = rng.nextDouble() * 2.0 - 1.0;
            ASSERT_NEAR (mine.processSample (x), reference.processSample (x), 1e-12);
        }
    }

    // Single-precision band filters of the hysteresis core.
    expectSameDesign<float> (Biquad<float>::makeHighPass (96000.0, 31.5f),
                             *juce::dsp::IIR::Coefficients<float>::makeHighPass (96000.0, 31.5f), 1e-6);
    // Neither maker is given a Q here or in the pair above, so their defaults are compared too.
    // The wider tolerance allows for single-precision rounding.
    expectSameDesign<float> (Biquad<float>::makeLowPass (176400.0, 126.4f),
                             *juce::dsp::IIR::Coefficients<float>::makeLowPass (176400.0, 126.4f), 1e-6);
}

// The block forms against a processSample loop, bit for bit: one channel and a pair (the
// second channel on another design), blocks from 1 to 4096 with the state carried across
// them and single samples between, samples in both precisions.
TEST (Biquad, BlockFormsMatchTheSampleLoop)
{
    // The argument only carries the sample type; its value isn't used. The filters stay in double
    // for both types.
    auto check = [] (auto zero) {
        using Sample = decltype (zero);
        // The 0 checks that an empty block leaves the state alone, which the single sample after
        // it would reveal.
        const int sizes[] = { 1, 2, 3, 64, 511, 4096, 0, 7, 1000, 4095, 33 };
        for (size_t c = 0; c < std::size (designCases); ++c)
        {
            SCOPED_TRACE (std::string (designCases[c].kind) + " @ " + std::to_string (designCases[c].rate));
            Biquad<double> reference[2], mono, pair[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                // The second channel takes the next design and wraps at the end: for c = 7 it gets
                // entry 0, a low-pass beside a high shelf. Coefficients swapped or shared between
                // the channels would then show.
                const auto design = ourDesign (designCases[(c + (size_t) ch) % std::size (designCases)]);
                for (auto* f : { &reference[ch], &pair[ch] })
                    f->setCoefficients (design);
            }
            mono.setCoefficients (reference[0].getCoefficients());
            juce::Random rng (9);
            int mismatches = 0;
            for (const int n : sizes)
            {
                std::vector<Sample> x[2], expected[2];
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < n; ++i)
                        x[ch].push_back (static_cast<Sample> (rng.nextDouble() * 2.0 - 1.0));
                    // Widening to double and rounding back once per sample is what the block forms
                    // have to reproduce for float data to match bit for bit.
                    for (const auto v : x[ch])
                        expected[ch].push_back (static_cast<Sample> (reference[ch].processSample (static_cast<double> (v))));
                }
                // The copy has to come before processPair, which overwrites x[0] in place.
                auto alone = x[0];
                mono.process (alone.data(), n);
                Biquad<double>::processPair (pair[0], pair[1], x[0].data(), x[1].data(), n);
                for (int i = 0; i < n; ++i)
                    mismatches += ! exactlyEqual (alone[(size_t) i], expected[0][(size_t) i]) + ! exactlyEqual (x[0][(size_t) i], expected[0][(size_t) i])
                                  + ! exactlyEqual (x[1][(size_t) i], expected[1][(size_t) i]);
                // A single sample between blocks: the forms share one state.
                const double between = rng.nextDouble() - 0.5;
                const double want = reference[0].processSample (between);
                // Both second channels take the sample as well, to keep them in step; the outputs
                // aren't compared here, but a state difference would show in the next block.
                reference[1].processSample (between);
                pair[1].processSample (between);
                mismatches += ! exactlyEqual (mono.processSample (between), want) + ! exactlyEqual (pair[0].processSample (between), want);
            }
            EXPECT_EQ (mismatches, 0);
        }
    };
    check (0.0f);
    check (0.0);
}

TEST (FilterBank, LowPassCutoffTablePerHostRate)
{
    struct Row
    {
        double rate;
        double cutoff[3];
    };
    // No cutoff in the table lies above half the host rate: scale 1 doubles 18975.78 to 37951.57,
    // which fits under 48000 at 96 kHz but not under 24000 at 48 kHz, so the 48 kHz row keeps the
    // lower value.
    const Row rows[] = {
        { 44100.0, { 18975.78, 18975.78, 18975.78 } },
        { 48000.0, { 18975.78, 18975.78, 18975.78 } },
        { 96000.0, { 18975.78, 37951.57, 37951.57 } },
        { 176400.0, { 18975.78, 37951.57, 75903.14 } },
        { 192000.0, { 18975.78, 37951.57, 75903.14 } },
    };

    for (const auto& row : rows)
    {
        FilterBank bank;
        bank.prepare (row.rate, row.rate * 2.0);
        for (int scale = 0; scale < 3; ++scale)
        {
            SCOPED_TRACE (std::to_string (row.rate) + " Hz, scale " + std::to_string (scale));
            EXPECT_DOUBLE_EQ (FilterBank::lowPassCutoff (row.rate, scale), row.cutoff[scale]);

            // Resonance stays at 50 throughout, so a change of scale alone has to bring about the
            // new design.
            bank.updateLowPass (50.0f, scale);
            const float q = FilterBank::resonanceToQ (50.0f, 1.1986276677578838f);
            expectSameDesign<double> (bank.lowPassCoefficients(), *JuceCoeffs::makeLowPass (row.rate, row.cutoff[scale], q), 1e-14);
        }
    }
    // Out-of-range choice indices are clamped.
    EXPECT_DOUBLE_EQ (FilterBank::lowPassCutoff (192000.0, 7), 75903.14);
    EXPECT_DOUBLE_EQ (FilterBank::lowPassCutoff (192000.0, -1), 18975.78);
}

TEST (FilterBank, ResonanceMapsToQBetweenButterworthAndMeasured)
{
    const FilterCoefficientValues doc;
    EXPECT_FLOAT_EQ (FilterBank::resonanceToQ (0.0f, doc.lowPassQ), 0.707f);
    // Halfway along a linear map: (0.707 + 1.1986) / 2 = 0.9528.
    EXPECT_NEAR (FilterBank::resonanceToQ (50.0f, doc.lowPassQ), 0.9528, 1e-4);
    EXPECT_NEAR (FilterBank::resonanceToQ (50.0f, doc.transformerHighPassQ), 0.9810, 1e-4);
    EXPECT_FLOAT_EQ (FilterBank::resonanceToQ (100.0f, doc.tubeHighPassQ), doc.tubeHighPassQ);
    // Resonance is clamped to 0..100, so 250 acts as 100 and -5 as 0.
    EXPECT_FLOAT_EQ (FilterBank::resonanceToQ (250.0f, doc.tubeHighPassQ), doc.tubeHighPassQ);
    EXPECT_FLOAT_EQ (FilterBank::resonanceToQ (-5.0f, doc.tubeHighPassQ), 0.707f);
}

TEST (FilterBank, HighPassFollowsTightAndResonanceInBothSets)
{
    const double host = 48000.0, os = 192000.0;
    FilterBank bank;
    bank.prepare (host, os);

    bank.updateHighPass (50.0f, false);
    const float qX = FilterBank::resonanceToQ (50.0f, 1.2549249999999987f);
    expectSameDesign<double> (bank.chainHighPassCoefficients(), *JuceCoeffs::makeHighPass (os, 5.0, qX), 1e-14);
    expectSameDesign<double> (bank.fallbackHighPassCoefficients(), *JuceCoeffs::makeHighPass (host, 5.0, qX), 1e-14);

    // A move of 0.01 or less is ignored, the parameter's 0.1 step is not.
    const auto before = bank.chainHighPassCoefficients();
    bank.updateHighPass (50.008f, false);
    EXPECT_EQ (bank.chainHighPassCoefficients().a1, before.a1);
    bank.updateHighPass (50.1f, false);
    EXPECT_NE (bank.chainHighPassCoefficients().a1, before.a1);

    // Resonance is unchanged, so the flag alone must force the new corner, 5.46875 Hz in place of
    // 5 Hz, and the other Q.
    bank.updateHighPass (50.1f, true);
    const float qT = FilterBank::resonanceToQ (50.1f, 1.222336718749999f);
    expectSameDesign<double> (bank.chainHighPassCoefficients(), *JuceCoeffs::makeHighPass (os, 5.46875, qT), 1e-14);
    expectSameDesign<double> (bank.fallbackHighPassCoefficients(), *JuceCoeffs::makeHighPass (host, 5.46875, qT), 1e-14);

    // A factor change redesigns the chain set for the new rate, same kind and Q.
    bank.setOversampledRate (96000.0);
    expectSameDesign<double> (bank.chainHighPassCoefficients(), *JuceCoeffs::makeHighPass (96000.0, 5.46875, qT), 1e-14);
    // The fallback set belongs to the host rate and must come through the factor change untouched.
    expectSameDesign<double> (bank.fallbackHighPassCoefficients(), *JuceCoeffs::makeHighPass (host, 5.46875, qT), 1e-14);
}

TEST (FilterBank, ShelfCornersMoveAwayFromMidrangeWithGain)
{
    const double os = 96000.0;
    FilterBank bank;
    bank.prepare (48000.0, os);

    struct Case
    {
        float gain;
        double lowCorner, highCorner;
    };
    // The corners fit a factor of two for every 3 dB of gain in either direction: at -6 dB the low
    // one is 125.8 / 4 = 31.45 and the high one 2212.5 * 4 = 8850. The 0 dB case stays last
    // because the checks after the loop measure their small moves from it.
    for (const Case c : { Case { 3.0f, 62.9, 4425.0 }, Case { -6.0f, 31.45, 8850.0 }, Case { 0.0f, 125.8, 2212.5 } })
    {
        SCOPED_TRACE (c.gain);
        EXPECT_NEAR (FilterBank::lowShelfCorner (c.gain), c.lowCorner, 1e-9);
        EXPECT_NEAR (FilterBank::highShelfCorner (c.gain), c.highCorner, 1e-9);

        bank.updateShelves (c.gain, c.gain);
        // The bank takes dB but the JUCE makers take a linear gain: 3 dB gives 1.4125.
        const double a = std::pow (10.0, (double) c.gain / 20.0);
        expectSameDesign<double> (bank.lowShelfCoefficients(), *JuceCoeffs::makeLowShelf (os, c.lowCorner, 0.603, a), 1e-12);
        expectSameDesign<double> (bank.highShelfCoefficients(), *JuceCoeffs::makeHighShelf (os, c.highCorner, 0.352, a), 1e-12);

        // The shelf reaches its gain far from the corner.
        EXPECT_NEAR (magnitudeAt (bank.lowShelfCoefficients(), 2.0, os), a, 0.01 * a);
        EXPECT_NEAR (magnitudeAt (bank.highShelfCoefficients(), 40000.0, os), a, 0.03 * a);
    }

    // Within 0.05 dB of the last design nothing changes; forcing a redesign re-applies it.
    const auto before = bank.highShelfCoefficients();
    bank.updateShelves (0.0f, 0.04f);
    EXPECT_EQ (bank.highShelfCoefficients().b0, before.b0);
    // Differs by 0.06 from the last design but only 0.02 from the ignored request, so this passes
    // only if an ignored move doesn't become the new point of comparison.
    bank.updateShelves (0.0f, 0.06f);
    EXPECT_NE (bank.highShelfCoefficients().b0, before.b0);
}
