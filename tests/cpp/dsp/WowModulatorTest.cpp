#include "dsp/WowModulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

TEST (WowModulator, RunsOnlyWhenAllFiveConditionsHold)
{
    struct Case
    {
        bool mute, delta;
        float dryWet, lfo;
        bool tubeBypass, runs;
    };
    const Case cases[] = {
        { false, false, 100.0f, 1.0f, false, true },
        { true, false, 100.0f, 1.0f, false, false },   // muted from the settings
        { false, true, 100.0f, 1.0f, false, false },   // delta monitoring
        { false, false, 99.9f, 1.0f, false, false },   // any dry in the mix
        { false, false, 100.0f, 0.01f, false, false }, // knob at its floor
        { false, false, 100.0f, 0.011f, false, true },
        { false, false, 100.0f, 10.0f, true, false }, // tube switched out
    };
    for (const auto& c : cases)
        EXPECT_EQ (WowModulator::shouldRun (c.mute, c.delta, c.dryWet, c.lfo, c.tubeBypass), c.runs)
            << c.mute << c.delta << " " << c.dryWet << " " << c.lfo << " " << c.tubeBypass;
}

// Third-order Lagrange interpolation is exact on a ramp, so input minus output over the slope
// is the delay each sample actually got. The ramp restarts every 1000 samples to stay small
// (float rounding); samples just after a restart are skipped.
TEST (WowModulator, DelayWandersWithinZeroToDepth)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        for (const float knob : { 1.0f, 10.0f })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, knob " << knob);
            WowModulator wow;
            wow.prepare (rate);
            const double depth = wow.depthInSamples (knob);
            EXPECT_NEAR (depth, (double) knob * 0.1 * rate * 0.00012259191, 1e-4);

            const double slope = 1e-3;
            const long period = 1000;
            // Ten seconds: eight random targets, so the walk covers a good part of its range.
            const int blockSize = 480, blocks = (int) (10.0 * rate) / blockSize;
            std::vector<float> left (blockSize), right (blockSize);
            double lo[2] = { 1e9, 1e9 }, hi[2] = { -1e9, -1e9 };
            bool channelsDiffer = false;
            long n = 0;

            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                    left[(size_t) i] = right[(size_t) i] = (float) (slope * (double) ((n + i) % period));
                float* chans[] = { left.data(), right.data() };
                wow.process (chans, 2, blockSize, knob);

                for (int i = 0; i < blockSize; ++i, ++n)
                {
                    if (n % period < 16)
                        continue; // the interpolator still sees the restart
                    const double in = slope * (double) (n % period);
                    const double dl = (in - (double) left[(size_t) i]) / slope;
                    const double dr = (in - (double) right[(size_t) i]) / slope;
                    lo[0] = std::min (lo[0], dl);
                    hi[0] = std::max (hi[0], dl);
                    lo[1] = std::min (lo[1], dr);
                    hi[1] = std::max (hi[1], dr);
                    channelsDiffer = channelsDiffer || std::abs (dl - dr) > 0.05 * depth;
                }
            }

            const double tolerance = 0.005;
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_GE (lo[ch], -tolerance);
                EXPECT_LE (hi[ch], depth + tolerance);
                EXPECT_GT (hi[ch] - lo[ch], 0.25 * depth) << "the delay hardly moved";
            }
            EXPECT_TRUE (channelsDiffer) << "left and right should wobble independently";
        }
    }
}

// Starting and stopping the wow mid-stream (a knob crossing its threshold, the mix reaching
// 100 %) glides: no stale audio from the last time it ran, no jump in time. A slow sine's
// sample-to-sample step stays near its own size across both switches, and once stopped and
// settled the audio passes untouched.
TEST (WowModulator, StartsAndStopsWithoutAJump)
{
    constexpr double rate = 48000.0;
    WowModulator wow;
    wow.setSeed (3);
    wow.prepare (rate);
    const double w = 2.0 * M_PI * 50.0 / rate;
    const double maxStep = 0.5 * w; // the sine's own steepest step
    std::vector<double> block (480);
    long n = 0;
    double previous = 0.0, worst = 0.0;
    auto run = [&] (bool active, int blocks, bool check) {
        for (int b = 0; b < blocks; ++b)
        {
            for (auto& x : block)
                x = 0.5 * std::sin (w * (double) n++);
            double* chans[] = { block.data() };
            wow.process (chans, 1, (int) block.size(), 10.0f, active);
            for (const double y : block)
            {
                if (check)
                    worst = std::max (worst, std::abs (y - previous));
                previous = y;
            }
        }
    };
    run (true, 20, false);  // it ran once: the line holds that audio
    run (false, 50, false); // a second off
    const long offFrom = n;
    run (false, 1, false);
    for (size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ (block[i], 0.5 * std::sin (w * (double) (offFrom + (long) i))) << "settled out, the audio is untouched";
    run (true, 50, true);
    run (false, 50, true);
    EXPECT_LT (worst, 1.5 * maxStep);
    EXPECT_EQ (wow.lastDelay (0), 0.0f);
}

TEST (WowModulator, FlushesTinyOutputToZero)
{
    WowModulator wow;
    wow.prepare (48000.0);
    std::vector<double> x (256, 1e-16);
    double* chans[] = { x.data() };
    wow.process (chans, 1, 256, 5.0f);
    for (const double v : x)
        EXPECT_EQ (v, 0.0);
}

// Instances seed themselves randomly; a fixed seed repeats the walk exactly, and a neighbouring
// seed (whose first draw the generator would make nearly the same) wanders elsewhere.
TEST (WowModulator, AFixedSeedRepeatsTheWalk)
{
    auto delays = [] (juce::int64 seed) {
        WowModulator wow;
        wow.setSeed (seed);
        wow.prepare (48000.0);
        std::vector<float> block (480, 0.0f), out;
        for (int b = 0; b < 200; ++b) // two seconds: two targets per channel
        {
            float* channels[] = { block.data(), block.data() };
            wow.process (channels, 2, 480, 10.0f);
            out.push_back (wow.lastDelay (0));
            out.push_back (wow.lastDelay (1));
        }
        return out;
    };
    const auto a = delays (1);
    EXPECT_EQ (delays (1), a);
    const auto b = delays (2);
    float apart = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        apart = std::max (apart, std::abs (a[i] - b[i]));
    EXPECT_GT (apart, 0.5f); // samples of delay, out of a swing of about six
}

// Each channel keeps to its own walk, line and draws whatever runs beside it, and the state
// carries across blocks: the left channel of a stereo run is a mono run of the same seed (with
// the swing faded out for one block and back in), and a run over block sizes from 1 to 4096 is
// a run in 512-sample blocks; in both precisions.
TEST (WowModulator, ChannelsAndBlocksDoNotChangeTheOutput)
{
    auto check = [] (auto zero) {
        using Sample = decltype (zero);
        const std::vector<int> sizes { 1, 2, 3, 64, 511, 4096, 1, 7, 1000, 4095, 33, 6000 };
        constexpr int pausedBlock = 8; // the 1000-sample one
        const int total = std::accumulate (sizes.begin(), sizes.end(), 0);
        std::vector<Sample> input ((size_t) total);
        for (int i = 0; i < total; ++i)
            input[(size_t) i] = static_cast<Sample> (0.5 * std::sin (0.031 * i));
        auto run = [&] (int channels, const std::vector<int>& blocks, bool pause) {
            WowModulator wow;
            wow.setSeed (3);
            wow.prepare (48000.0);
            auto l = input, r = input;
            for (size_t b = 0, start = 0; start < (size_t) total; ++b)
            {
                const int n = std::min (blocks[b % blocks.size()], total - (int) start);
                Sample* chans[] = { l.data() + start, r.data() + start };
                wow.process (chans, channels, n, 10.0f, ! (pause && b == pausedBlock));
                start += (size_t) n;
            }
            return std::make_pair (l, r);
        };
        const auto stereo = run (2, sizes, true);
        EXPECT_NE (stereo.first, input);
        EXPECT_EQ (run (1, sizes, true).first, stereo.first);
        EXPECT_EQ (run (2, sizes, false), run (2, { 512 }, false));
    };
    check (0.0f);
    check (0.0);
}
