/*
 * Checks the compensation filter three ways: its latency figures, its frequency response and its
 * running output. The latency tests compare a design with a real JUCE oversampler and with the
 * latency a StageChain reports. The response test evaluates the stored coefficients directly,
 * without running audio. The last two tests feed samples through filter instances, first an
 * impulse to locate the delay, then noise to hold the block path to the sample path.
 */
#include "dsp/AdaaCompensationFir.h"
#include "dsp/ExactlyEqual.h"
#include "dsp/StageChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Zero-phase amplitude of the symmetric FIR at w (radians per oversampled sample).
double firAmplitude (const AdaaCompensationFir::Design& d, double w)
{
    double a = 0.0;
    // Each stored coefficient stands for two mirrored taps, hence the factor 2. With halfLength
    // 32, m = 0 lies 31.5 samples from the centre and m = 31 lies 0.5 from it.
    for (int m = 0; m < d.halfLength; ++m)
        a += d.h[static_cast<size_t> (m)] * 2.0 * std::cos ((d.halfLength - 0.5 - m) * w);
    return a;
}
} // namespace

TEST (PathLatency, OneTimesHasNoLatencyAndNoFilter)
{
    const auto d = AdaaCompensationFir::design (0, 512);
    EXPECT_EQ (d.latency, 0);
    EXPECT_EQ (d.taps, 0);
    EXPECT_EQ (d.pad, 0);
}

TEST (PathLatency, BudgetIsOversamplerPlusThreeHalfFiltersRoundedToHostSamples)
{
    struct Case
    {
        int index, factor, taps, budget;
    };
    // The budget is three times half the taps, in oversampled samples: 3 * 32 = 96 at 2x and 3 *
    // 16 = 48 at 4x.
    for (const auto c : { Case { 1, 2, 64, 96 }, Case { 2, 4, 32, 48 } })
    {
        for (int blockSize : { 64, 512, 4096 })
        {
            const auto d = AdaaCompensationFir::design (c.index, blockSize);
            // JUCE takes the factor as a power of two, so index 2 means 4x. The final false leaves
            // the latency fractional, which is why it is scaled to the oversampled rate and
            // rounded below.
            juce::dsp::Oversampling<float> os (2, static_cast<size_t> (c.index), juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
            os.initProcessing (static_cast<size_t> (blockSize));
            const int l = static_cast<int> (std::lround (static_cast<float> (c.factor) * os.getLatencyInSamples()));
            EXPECT_EQ (d.taps, c.taps);
            EXPECT_EQ (d.halfLength, c.taps / 2);
            EXPECT_GE (d.pad, 0);
            EXPECT_LT (d.pad, c.factor);
            // The pad fills the path up to whole host samples. At 4x, if l were 50, then 50 + 48 =
            // 98 needs a pad of 2, giving 100 / 4 = 25.
            EXPECT_EQ ((l + c.budget + d.pad) % c.factor, 0);
            EXPECT_EQ (d.latency, (l + c.budget + d.pad) / c.factor);
            EXPECT_TRUE (d.designed);

            StageChain chain;
            EXPECT_EQ (chain.pathLatency (c.index, blockSize), d.latency);
        }
    }
}

TEST (CompensationFilter, UndoesTheAdaaDroopInTheAudioBandAndStaysQuietAbove)
{
    struct Case
    {
        int index, factor;
        double stopStart;
    };
    for (const auto c : { Case { 1, 2, 0.7 * pi }, Case { 2, 4, 0.5 * pi } })
    {
        const auto d = AdaaCompensationFir::design (c.index, 512);
        // ADAA averaging times the filter, up to 20 kHz at 48 kHz host rate.
        double worstDb = 0.0;
        // 20 kHz is about 0.417 pi at 2x and 0.208 pi at 4x, so the droop to undo is larger at 2x:
        // cos (w / 2) is roughly -2 dB there against -0.5 dB.
        const double top = 2.0 * pi * 20000.0 / (48000.0 * c.factor);
        for (int i = 0; i <= 400; ++i)
        {
            const double w = top * i / 400.0;
            const double total = std::cos (w / 2.0) * firAmplitude (d, w);
            worstDb = std::max (worstDb, std::abs (20.0 * std::log10 (std::abs (total))));
        }
        double stopPeak = 0.0;
        for (int i = 0; i <= 400; ++i)
        {
            // This sweep measures the filter alone, without the averaging. It starts at 33.6 kHz
            // for 2x and 48 kHz for 4x with a 48 kHz host.
            const double w = c.stopStart + (pi - c.stopStart) * i / 400.0;
            stopPeak = std::max (stopPeak, std::abs (firAmplitude (d, w)));
        }
        RecordProperty ("passband_deviation_db_" + std::to_string (c.factor) + "x", std::to_string (worstDb));
        EXPECT_LT (worstDb, 0.05) << c.factor << "x";
        EXPECT_LT (stopPeak, 0.5) << c.factor << "x";
    }
}

TEST (CompensationFilter, ImpulseThroughAdaaAndFilterPeaksAtHalfTheTaps)
{
    for (int index : { 1, 2 })
    {
        AdaaCompensationFir fir;
        fir.setDesign (AdaaCompensationFir::design (index, 512));
        const int half = fir.getDesign().halfLength;
        // First-order ADAA of a linear curve is the two-sample average: half a sample of delay.
        double previous = 0.0, largest = 0.0;
        int where = -1;
        std::vector<double> out;
        // The averaged impulse response is taps + 1 samples long, 65 for 64 taps, so 96 samples
        // capture it whole.
        for (int n = 0; n < 3 * half; ++n)
        {
            const double x = n == 0 ? 1.0 : 0.0;
            const double y = fir.process (0, 0.5 * (x + previous));
            previous = x;
            out.push_back (y);
        }
        // Symmetric around n = N/2 - 0.5 + 0.5: the sum's centre of mass sits at N/2.
        double mass = 0.0, moment = 0.0;
        for (size_t n = 0; n < out.size(); ++n)
        {
            mass += out[n];
            moment += out[n] * static_cast<double> (n);
            if (std::abs (out[n]) > largest)
            {
                largest = std::abs (out[n]);
                where = static_cast<int> (n);
            }
        }
        EXPECT_NEAR (moment / mass, half, 1.0e-9) << index;
        EXPECT_NEAR (mass, 1.0, 1.0e-3) << index; // unity at DC
        // The strict comparison above keeps the earlier of two equal peaks, so the sample just
        // before the centre is accepted too.
        EXPECT_TRUE (where == half || where == half - 1) << where;
    }
}

// The block form against process() sample by sample, bit for bit, at both factors' designs:
// both channels, blocks from 1 to 4096 (below and above the vector path's four outputs, and
// across its 64-sample windows) with the history carried across them and single samples
// through process() between.
TEST (CompensationFilter, BlockFormMatchesTheSampleForm)
{
    // The 0 checks that an empty block leaves the history untouched, since later sizes would
    // otherwise diverge.
    const int sizes[] = { 1, 2, 3, 4, 5, 64, 65, 511, 4096, 0, 7, 1000, 4095, 33 };
    for (int index : { 1, 2 })
    {
        AdaaCompensationFir reference, block;
        for (auto* f : { &reference, &block })
            f->setDesign (AdaaCompensationFir::design (index, 512));
        juce::Random rng (13);
        int mismatches = 0;
        for (const int n : sizes)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                std::vector<double> x ((size_t) n), expected ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    x[(size_t) i] = rng.nextDouble() * 2.0 - 1.0;
                    expected[(size_t) i] = reference.process (ch, x[(size_t) i]);
                }
                // Overwrites x with the output, so expected had to be computed from the input
                // beforehand.
                block.processBlock (ch, x.data(), n);
                // Counts the positions where the two outputs differ, with no tolerance.
                mismatches += (int) std::inner_product (x.begin(), x.end(), expected.begin(), 0, std::plus<>(), std::not_equal_to<>());
                const double between = rng.nextDouble() - 0.5;
                mismatches += ! exactlyEqual (block.process (ch, between), reference.process (ch, between));
            }
        }
        EXPECT_EQ (mismatches, 0) << index;
    }
}
