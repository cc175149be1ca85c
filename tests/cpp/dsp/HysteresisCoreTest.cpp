#include "dsp/ExactlyEqual.h"
#include "dsp/HysteresisCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 96000.0;
constexpr double pi = juce::MathConstants<double>::pi;

double amplitudeAt (const std::vector<double>& x, double frequency)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * pi * frequency / rate;
    for (size_t n = 0; n < x.size(); ++n)
    {
        re += x[n] * std::cos (w * (double) n);
        im -= x[n] * std::sin (w * (double) n);
    }
    return 2.0 * std::hypot (re, im) / (double) x.size();
}

struct Run
{
    std::vector<double> input, output;
};

// Feeds `seconds` of a sine to channel 0 and keeps the last `keepSeconds` of input and output.
Run runSine (HysteresisCore& core, double frequency, double amplitude, double seconds, double keepSeconds, float amount = 1.0f)
{
    Run r;
    const int total = (int) (seconds * rate), keep = (int) (keepSeconds * rate);
    for (int i = 0; i < total; ++i)
    {
        const double x = amplitude * std::sin (2.0 * pi * frequency * i / rate);
        const double y = core.processSample (0, false, x, amount);
        if (i >= total - keep)
        {
            r.input.push_back (x);
            r.output.push_back (y);
        }
    }
    return r;
}

HysteresisCore preparedCore (float h, int subOrder = 0, float bloom = 0.0f)
{
    HysteresisCore core;
    core.prepare (rate, 2);
    core.retune (h);
    core.setSubFilterOrder (subOrder);
    core.setBloom (bloom);
    return core;
}
} // namespace

TEST (HysteresisCore, AddsAComponentOneOctaveBelowABandSignal)
{
    for (const int order : { 0, 1, 2 })
    {
        SCOPED_TRACE (order);
        auto core = preparedCore (1.0f, order);
        const auto r = runSine (core, 100.0, 0.5, 3.0, 2.0);

        EXPECT_LT (amplitudeAt (r.input, 50.0), 1e-9);
        const double sub = amplitudeAt (r.output, 50.0);
        EXPECT_GT (sub, 0.02) << "no octave-down component";
        // The octave-down sits at 50 Hz itself, not smeared across neighbours.
        EXPECT_GT (sub, 10.0 * amplitudeAt (r.output, 40.0));
        EXPECT_GT (sub, 10.0 * amplitudeAt (r.output, 60.0));
    }

    // The sub filter smooths the component: four poles leave less at 250 Hz than none.
    auto raw = preparedCore (1.0f, 0);
    auto smooth = preparedCore (1.0f, 2);
    const auto a = runSine (raw, 100.0, 0.5, 3.0, 2.0);
    const auto b = runSine (smooth, 100.0, 0.5, 3.0, 2.0);
    EXPECT_LT (amplitudeAt (b.output, 250.0), amplitudeAt (a.output, 250.0));
}

TEST (HysteresisCore, RightChannelFlipsWithTheLeft)
{
    auto core = preparedCore (1.0f);
    // Right channel in antiphase: on its own its crossings would fall half a cycle apart.
    double maxDiff = 0.0;
    for (int i = 0; i < (int) (2.0 * rate); ++i)
    {
        const double x = 0.5 * std::sin (2.0 * pi * 100.0 * i / rate);
        const double left = core.processSample (0, true, x, 1.0f) - x;
        const double right = core.processSample (1, true, -x, 1.0f) + x;
        if (i > (int) rate)
            maxDiff = std::max (maxDiff, std::abs (left - right));
    }
    // |v| is the same on both channels, so with a shared direction the added parts agree.
    EXPECT_LT (maxDiff, 1e-6);
}

TEST (HysteresisCore, GateOpensAboveAndClosesBelowWithMemoryBetween)
{
    // Out of band the envelope stays below the gate once the onset has passed: bit for bit.
    {
        auto core = preparedCore (1.0f);
        const auto r = runSine (core, 1000.0, 0.5, 1.0, 0.5);
        EXPECT_EQ (r.output, r.input);
        EXPECT_FALSE (core.isGateOpen (0));
    }

    // A quiet band tone, a loud one, then silence: the envelope sweeps through the band
    // between the close and open levels many times, rising and falling.
    auto core = preparedCore (1.0f);
    bool wasOpen = false;
    int heldOpen = 0, heldClosed = 0;
    for (int i = 0; i < (int) (1.0 * rate); ++i)
    {
        const double amplitude = i < (int) (0.4 * rate) ? 0.004 : (i < (int) (0.6 * rate) ? 0.3 : 0.0);
        const double x = amplitude * std::sin (2.0 * pi * 100.0 * i / rate);
        const double y = core.processSample (0, false, x, 1.0f);
        const double env = core.getEnvelope (0);
        const bool open = core.isGateOpen (0);

        if (env > 0.001)
        {
            ASSERT_TRUE (open) << i;
        }
        else if (env < 0.0005)
        {
            ASSERT_FALSE (open) << i;
        }
        else
        {
            ASSERT_EQ (open, wasOpen) << i;
            (open ? heldOpen : heldClosed)++;
        }
        if (! open)
        {
            ASSERT_EQ (y, x) << i; // a closed gate adds nothing
        }
        wasOpen = open;
    }
    EXPECT_GT (heldOpen, 0);
    EXPECT_GT (heldClosed, 0);
}

TEST (HysteresisCore, UncompensableMixForcesHysteresisAndBloomOff)
{
    struct Case
    {
        bool muted, uncompensable;
        float expected;
    };
    for (const Case c : { Case { false, false, 0.7f }, Case { true, false, 0.0f }, Case { false, true, 0.0f } })
        EXPECT_FLOAT_EQ (HysteresisCore::targetAmount (7.0f, c.muted, c.uncompensable), c.expected);

    struct BloomCase
    {
        bool muted, uncompensable, hystBypass, transBypass;
        float expected;
    };
    for (const BloomCase c : { BloomCase { false, false, false, false, 0.4f }, BloomCase { true, false, false, false, 0.0f },
                               BloomCase { false, true, false, false, 0.0f }, BloomCase { false, false, true, false, 0.0f },
                               BloomCase { false, false, false, true, 0.0f } })
        EXPECT_FLOAT_EQ (HysteresisCore::bloomAmount (4.0f, c.muted, c.uncompensable, c.hystBypass, c.transBypass), c.expected);

    // With the ramp at 0 the sample passes and nothing in the core moves.
    auto core = preparedCore (1.0f, 0, 1.0f);
    const auto r = runSine (core, 100.0, 0.5, 0.5, 0.5, 0.0f);
    EXPECT_EQ (r.output, r.input);
    EXPECT_EQ (core.getEnvelope (0), 0.0);
    EXPECT_FALSE (core.isGateOpen (0));
}

TEST (HysteresisCore, BloomShiftsPhaseWithoutChangingLevel)
{
    // Bloom runs on a running core (its ramp heading above 0).
    auto plain = preparedCore (0.3f, 0, 0.0f);
    auto bloom = preparedCore (0.3f, 0, 1.0f);
    const auto a = runSine (plain, 60.0, 0.5, 3.0, 1.0);
    const auto b = runSine (bloom, 60.0, 0.5, 3.0, 1.0);

    const double levelA = amplitudeAt (a.output, 60.0), levelB = amplitudeAt (b.output, 60.0);
    EXPECT_NEAR (levelB, levelA, 0.01 * levelA);
    double maxDiff = 0.0;
    for (size_t i = 0; i < a.output.size(); ++i)
        maxDiff = std::max (maxDiff, std::abs (a.output[i] - b.output[i]));
    EXPECT_GT (maxDiff, 0.05);
}

// Well above its corner the bloom all-pass inverts the signal. Switching it in or out within
// one sample would turn a tone at its peak into its opposite: a click on every engage and
// release. Driven as the chain drives it (bloom and the core's target per block, the core's
// 5 ms amount ramp, no call while that ramp is at 0), no switch may leave a step larger than
// the tone's own: bloom up and down, and the core ramping away and back with bloom up.
TEST (HysteresisCore, BloomEngagesAndReleasesWithoutAStep)
{
    constexpr double amplitude = 0.5, frequency = 1000.0;
    constexpr float h = 0.5f;
    const double ownStep = amplitude * 2.0 * pi * frequency / rate;
    const int quarterPeriod = (int) (rate / frequency / 4.0);
    auto core = preparedCore (h);

    juce::SmoothedValue<float> amount;
    amount.reset (rate, 0.005);
    amount.setCurrentAndTargetValue (h);
    float bloom = 0.0f, target = h;

    long n = 0;
    double previous = 0.0, largest = 0.0;
    auto run = [&] (int samples) {
        for (int i = 0; i < samples; ++i, ++n)
        {
            if (n % 512 == 0)
            {
                core.setBloom (bloom);
                if (bloom <= 0.0f)
                    core.resetBloom();
                core.retune (target);
                amount.setTargetValue (target);
            }
            const double x = amplitude * std::sin (2.0 * pi * frequency * (double) n / rate);
            const float a = amount.getNextValue();
            const double y = a > 0.0f ? core.processSample (0, false, x, a) : x;
            if (n > 0)
                largest = std::max (largest, std::abs (y - previous));
            previous = y;
        }
    };
    struct Step
    {
        const char* what;
        float bloom, target;
    };
    const Step steps[] = { { "bloom up", 0.6f, h }, { "bloom down", 0.0f, h }, { "bloom up again", 0.6f, h }, { "core ramps away", 0.6f, 0.0f }, { "core comes back", 0.6f, h } };
    run (20 * 512 + quarterPeriod); // each switch lands at the tone's peak
    for (const auto& step : steps)
    {
        largest = 0.0;
        bloom = step.bloom;
        target = step.target;
        run (20 * 512);
        EXPECT_LT (largest, 1.2 * ownStep) << step.what;
    }
}

namespace
{
// Feeds `seconds` of a band tone (0 Hz: silence) to both channels of a stereo core and returns
// channel 0's output.
std::vector<double> feed (HysteresisCore& core, double frequency, double seconds, double coreRate = rate, float amount = 1.0f)
{
    std::vector<double> out;
    const int n = (int) (seconds * coreRate);
    for (int i = 0; i < n; ++i)
    {
        const double x = frequency > 0.0 ? 0.4 * std::sin (2.0 * pi * frequency * i / coreRate) : 0.0;
        out.push_back (core.processSample (0, true, x, amount));
        core.processSample (1, true, x, amount);
    }
    return out;
}

double largestDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}
} // namespace

// The direction is a flip-flop: one crossing more in what came before would flip the
// octave-down of everything after it. Once the band has been quiet, two cores that heard
// different things (one crossing apart, or a different tone) render the same tone the same.
TEST (HysteresisCore, AQuietBandRestartsTheDirectionWhateverCameBefore)
{
    struct History
    {
        const char* what;
        double hz, seconds;
    };
    for (const auto bloom : { 0.0f, 0.8f })
        for (const History h : { History { "one period more", 55.0, 0.5 + 1.0 / 55.0 }, History { "another tone", 73.0, 0.37 } })
        {
            SCOPED_TRACE (h.what);
            auto a = preparedCore (0.5f, 2, bloom);
            auto b = preparedCore (0.5f, 2, bloom);
            feed (a, 55.0, 0.5);
            feed (b, h.hz, h.seconds);
            feed (a, 0.0, 1.0);
            feed (b, 0.0, 1.0);
            const auto ya = feed (a, 41.0, 1.0), yb = feed (b, 41.0, 1.0);
            EXPECT_LT (largestDifference (ya, yb), 1e-9) << "bloom " << bloom;
            EXPECT_EQ (a.getDirection (0), b.getDirection (0));
        }
}

// A core that stops (its amount at 0) comes back from rest: the same as a core just prepared.
TEST (HysteresisCore, StoppedCoreStartsAgainFromRest)
{
    auto used = preparedCore (0.5f, 2, 0.8f);
    feed (used, 55.0, 0.6);
    feed (used, 55.0, 0.001, rate, 0.0f);
    auto fresh = preparedCore (0.5f, 2, 0.8f);
    EXPECT_EQ (feed (used, 41.0, 0.5), feed (fresh, 41.0, 0.5));

    // Switched out (rest()) does the same.
    feed (used, 55.0, 0.6);
    used.rest();
    auto another = preparedCore (0.5f, 2, 0.8f);
    EXPECT_EQ (feed (used, 41.0, 0.5), feed (another, 41.0, 0.5));
}

// The band sits four to five decades below the highest stage rates (384 kHz at 4x). The
// octave-down a tone gains must not depend on the rate the core runs at, and nothing may grow.
TEST (HysteresisCore, OctaveDownIsTheSameAtEveryStageRate)
{
    auto subLevel = [] (double coreRate) {
        HysteresisCore core;
        core.prepare (coreRate, 2);
        core.retune (1.0f);
        core.setSubFilterOrder (2);
        core.setBloom (1.0f);
        const auto y = feed (core, 50.0, 2.0, coreRate);
        double re = 0.0, im = 0.0, peak = 0.0;
        const size_t from = y.size() / 2; // the last second: 25 whole periods of the sub
        for (size_t n = from; n < y.size(); ++n)
        {
            re += y[n] * std::cos (2.0 * pi * 25.0 * (double) n / coreRate);
            im += y[n] * std::sin (2.0 * pi * 25.0 * (double) n / coreRate);
            peak = std::max (peak, std::abs (y[n]));
        }
        EXPECT_LT (peak, 1.0) << coreRate;
        return 2.0 * std::hypot (re, im) / (double) (y.size() - from);
    };
    const double reference = subLevel (96000.0);
    EXPECT_GT (reference, 0.01);
    for (const double coreRate : { 44100.0, 192000.0, 705600.0, 768000.0, 1411200.0, 1536000.0 })
        EXPECT_NEAR (juce::Decibels::gainToDecibels (subLevel (coreRate) / reference), 0.0, 0.5) << coreRate;
}

// The stereo block form against two per-sample calls, bit for bit: band tones that come and go
// (the gate opens and closes, the direction restarts), an amount ramp that reaches 0 inside a
// block (the core rests and starts again), retunes and bloom between blocks, block sizes from
// 1 to 4096 with state carried across them.
TEST (HysteresisCore, StereoBlocksMatchThePerSampleCore)
{
    // Over all the runs together: openings and closings inside a block, and the gate glide on
    // its way in.
    bool sawOpening = false, sawClosing = false, sawGlideIn = false;
    struct Case
    {
        double rate;
        int subOrder;
        float bloom;
    };
    for (const Case c : { Case { 96000.0, 0, 0.0f }, Case { 96000.0, 2, 0.6f }, Case { 192000.0, 1, 0.0f }, Case { 1536000.0, 2, 0.3f } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, sub " << c.subOrder << ", bloom " << c.bloom);
        HysteresisCore reference, block;
        for (auto* core : { &reference, &block })
        {
            core->prepare (c.rate, 2);
            core->setSubFilterOrder (c.subOrder);
        }

        juce::Random random (7);
        bool sawOpen = false, sawClosed = false;
        const int sizes[] = { 1, 2, 3, 7, 64, 65, 511, 4096, 1, 130, 1000, 4096, 5 };
        double phase = 0.0;
        int sample = 0;
        for (int pass = 0; pass < 3; ++pass)
        {
            for (const int n : sizes)
            {
                // Bursts of a 70 Hz tone with silence between them, different on each side.
                std::vector<double> left ((size_t) n), right ((size_t) n);
                std::vector<float> amounts ((size_t) n);
                for (int i = 0; i < n; ++i, ++sample)
                {
                    phase += 70.0 / c.rate;
                    const bool burst = (sample / (int) (0.05 * c.rate)) % 3 != 2;
                    const double tone = burst ? 0.4 * std::sin (2.0 * pi * phase) : 0.0;
                    left[(size_t) i] = tone + 0.001 * (random.nextDouble() - 0.5);
                    right[(size_t) i] = -0.7 * tone + 0.001 * (random.nextDouble() - 0.5);
                    // Down to 0 (and held there a while) once per pass, then back up.
                    const int cycle = sample % 20000;
                    amounts[(size_t) i] = cycle < 300 ? (float) std::max (0, cycle - 100) / 200.0f : 0.8f;
                }
                const float h = (float) random.nextInt (4) / 3.0f;
                const float bloom = random.nextBool() ? c.bloom : 0.0f;
                for (auto* core : { &reference, &block })
                {
                    core->retune (h);
                    core->setBloom (bloom);
                    if (bloom <= 0.0f)
                        core->resetBloom();
                }

                auto expectedLeft = left, expectedRight = right;
                for (int i = 0; i < n; ++i)
                {
                    const bool wasOpen = reference.isGateOpen (0);
                    expectedLeft[(size_t) i] = reference.processSample (0, true, left[(size_t) i], amounts[(size_t) i]);
                    expectedRight[(size_t) i] = reference.processSample (1, true, right[(size_t) i], amounts[(size_t) i]);
                    const bool open = reference.isGateOpen (0);
                    (open ? sawOpen : sawClosed) = true;
                    // Openings and closings inside a block, and the glide on its way in and out.
                    if (i > 0 && open != wasOpen)
                        (open ? sawOpening : sawClosing) = true;
                    const float glide = reference.getGateGlide (0);
                    sawGlideIn |= open && glide > 0.0f && glide < 1.0f;
                }
                block.processStereo (left.data(), right.data(), amounts.data(), n);

                int mismatches = 0;
                for (int i = 0; i < n; ++i)
                    mismatches += ! exactlyEqual (left[(size_t) i], expectedLeft[(size_t) i]) + ! exactlyEqual (right[(size_t) i], expectedRight[(size_t) i]);
                ASSERT_EQ (mismatches, 0) << "block of " << n << " at sample " << sample;
                for (int ch = 0; ch < 2; ++ch)
                {
                    ASSERT_EQ (block.getDirection (ch), reference.getDirection (ch));
                    ASSERT_EQ (block.isGateOpen (ch), reference.isGateOpen (ch));
                    ASSERT_EQ (block.getEnvelope (ch), reference.getEnvelope (ch));
                    ASSERT_EQ (block.getGateGlide (ch), reference.getGateGlide (ch));
                }
            }
        }
        // The run went through both gate states (and so through direction restarts).
        EXPECT_TRUE (sawOpen);
        EXPECT_TRUE (sawClosed);
    }
    EXPECT_TRUE (sawOpening);
    EXPECT_TRUE (sawClosing);
    EXPECT_TRUE (sawGlideIn);
}
