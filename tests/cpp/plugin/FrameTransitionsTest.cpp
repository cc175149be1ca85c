#include "dsp/ExactlyEqual.h"
#include "plugin/FrameTransitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The gains an envelope gives over `n` samples, moving on as it goes.
std::vector<double> trace (FadeEnvelope& e, int n)
{
    std::vector<double> g;
    for (int i = 0; i < n; ++i)
    {
        g.push_back (e.gain());
        e.advance();
    }
    return g;
}

double largestStep (const std::vector<double>& g)
{
    double worst = 0.0;
    for (size_t i = 1; i < g.size(); ++i)
        worst = std::max (worst, std::abs (g[i] - g[i - 1]));
    return worst;
}

// Consecutive zero gains from the start.
int leadingZeros (const std::vector<double>& g)
{
    int n = 0;
    while (n < static_cast<int> (g.size()) && exactlyEqual (g[static_cast<size_t> (n)], 0.0))
        ++n;
    return n;
}
} // namespace

TEST (FadeEnvelope, GlidesShutAndOpenInTheSamplesAskedWithoutAJump)
{
    constexpr int travel = 240;
    // Its curve is never steeper than twice a straight line over the same samples.
    const double smooth = 2.01 / travel;

    FadeEnvelope e;
    EXPECT_TRUE (e.isOpen());
    e.shut (travel);
    EXPECT_EQ (e.samplesUntilShut(), travel);
    const auto down = trace (e, travel + 5);
    EXPECT_EQ (down.front(), 1.0);
    EXPECT_GT (down[travel - 1], 0.0);
    EXPECT_EQ (down[travel], 0.0);
    EXPECT_LT (largestStep (down), smooth);
    EXPECT_TRUE (e.staysShut());

    struct Case
    {
        int silence, expectZeros;
    };
    for (const Case c : { Case { 0, 1 }, Case { 1, 1 }, Case { 100, 100 } })
    {
        FadeEnvelope f;
        f.setShut();
        f.open (c.silence, travel);
        const auto up = trace (f, c.silence + travel + 5);
        EXPECT_EQ (leadingZeros (up), c.expectZeros) << c.silence;
        EXPECT_EQ (up.back(), 1.0) << c.silence;
        EXPECT_LT (largestStep (up), smooth) << c.silence;
        EXPECT_TRUE (f.isOpen()) << c.silence;
    }

    // Turned round part way: from where it stands, at the same pace, no jump.
    FadeEnvelope g;
    g.shut (travel);
    auto both = trace (g, travel / 3);
    g.open (500, travel); // part way open: the silence does not apply
    const auto back = trace (g, travel);
    both.insert (both.end(), back.begin(), back.end());
    EXPECT_LT (largestStep (both), smooth);
    EXPECT_EQ (both.back(), 1.0);
    EXPECT_EQ (leadingZeros (back), 0);

    // Shut within fewer samples than a full glide: steeper, but shut on time.
    FadeEnvelope h;
    h.shutWithin (10);
    const auto quick = trace (h, 11);
    EXPECT_GT (quick[9], 0.0);
    EXPECT_EQ (quick[10], 0.0);
    h.shutWithin (0);
    EXPECT_TRUE (h.isShut());
}

TEST (FadeEnvelope, CrossfadeMovesFromOneSignalToTheOther)
{
    FadeEnvelope e;
    e.shut (4);
    float a[] = { 1, 1, 1, 1, 1, 1 };
    const float b[] = { 3, 3, 3, 3, 3, 3 };
    float* aa[] = { a };
    const float* bb[] = { b };
    e.crossfade (aa, bb, 1, 6);
    EXPECT_FLOAT_EQ (a[0], 1.0f);
    EXPECT_GT (a[2], 1.0f);
    EXPECT_LT (a[2], 3.0f);
    EXPECT_FLOAT_EQ (a[4], 3.0f);
    EXPECT_FLOAT_EQ (a[5], 3.0f);
}

TEST (FrameTransitions, TimesAreFixedAtTheHostRate)
{
    struct Case
    {
        double rate;
        int latency;
    };
    for (const Case c : { Case { 44100.0, 0 }, Case { 48000.0, 37 }, Case { 96000.0, 80 } })
    {
        FrameTransitions t;
        t.prepared (c.rate, c.latency);
        EXPECT_EQ (t.fadeSamples(), static_cast<int> (std::lround (FrameTransitions::fadeSeconds * c.rate)));
        EXPECT_EQ (t.silenceSamples(), static_cast<int> (std::lround (FrameTransitions::silenceSeconds * c.rate)));
        // Prepared: silent for the latency and the silence, then opening.
        EXPECT_EQ (leadingZeros (trace (t.output, 100000)), c.latency + t.silenceSamples()) << c.rate;
        EXPECT_EQ (t.restartSilence(), c.latency + t.silenceSamples());
    }
}

TEST (FrameTransitions, TopologyChangeRunsTheOldOneUntilShutThenTheNewOneAfterASilence)
{
    FrameTransitions t;
    t.prepared (48000.0, 0);
    t.bypass (false);
    EXPECT_TRUE (t.topology (0)); // the first block only records it
    EXPECT_TRUE (t.topology (0));

    EXPECT_FALSE (t.topology (4 | 16));
    EXPECT_EQ (t.beginStretch (100000), t.fadeSamples());
    EXPECT_FALSE (t.topology (16)); // changed again while fading out: still the old one runs
    trace (t.wet, t.fadeSamples());
    ASSERT_TRUE (t.topologyDue());
    EXPECT_EQ (t.adoptTopology(), 16); // measured from the topology that ran
    EXPECT_EQ (leadingZeros (trace (t.wet, 100000)), t.silenceSamples());
    EXPECT_TRUE (t.wet.isOpen());

    // Asked back before the old one has faded out: it fades in again from where it was.
    EXPECT_FALSE (t.topology (0));
    trace (t.wet, t.fadeSamples() / 2);
    EXPECT_TRUE (t.topology (16));
    EXPECT_FALSE (t.topologyDue());
    EXPECT_EQ (leadingZeros (trace (t.wet, 100000)), 0);
    EXPECT_TRUE (t.wet.isOpen());

    // A change while shut takes effect at once and starts the silence again.
    EXPECT_FALSE (t.topology (2));
    trace (t.wet, t.fadeSamples());
    t.adoptTopology();
    trace (t.wet, t.silenceSamples() / 2);
    EXPECT_TRUE (t.topology (2 | 1));
    EXPECT_EQ (t.changedAtOnce(), 1);
    EXPECT_EQ (leadingZeros (trace (t.wet, 100000)), t.silenceSamples());

    // With a latency, the old sound leaves the chain before the new topology is taken.
    FrameTransitions u;
    u.prepared (48000.0, 40);
    u.bypass (false);
    u.topology (0);
    u.topology (8);
    EXPECT_EQ (u.beginStretch (100000), u.fadeSamples());
    trace (u.wet, u.fadeSamples());
    u.ran (u.fadeSamples());
    EXPECT_FALSE (u.topologyDue());
    EXPECT_EQ (u.beginStretch (100000), 40);
    u.ran (40);
    EXPECT_TRUE (u.topologyDue());
}

TEST (FrameTransitions, BypassCrossfadesAndWaitsForTheRestartedChain)
{
    FrameTransitions t;
    t.prepared (48000.0, 40);
    EXPECT_FALSE (t.bypass (false));
    EXPECT_TRUE (t.wetMix.isOpen());

    EXPECT_FALSE (t.bypass (true));
    EXPECT_FALSE (t.bypassHeld()); // the crossfade to the bypassed signal runs the chain
    EXPECT_EQ (t.beginStretch (100000), t.fadeSamples());
    trace (t.wetMix, t.fadeSamples());
    EXPECT_TRUE (t.bypassHeld());

    // Released from held: the chain restarts and the crossfade back waits out its latency.
    EXPECT_TRUE (t.bypass (false));
    EXPECT_FALSE (t.bypassHeld());
    EXPECT_EQ (leadingZeros (trace (t.wetMix, 100000)), t.fadeSamples() + t.restartSilence());

    // Released during the crossfade: it turns round, nothing restarts.
    t.bypass (true);
    trace (t.wetMix, t.fadeSamples() / 4);
    EXPECT_FALSE (t.bypass (false));
    EXPECT_EQ (leadingZeros (trace (t.wetMix, 100000)), 0);
    EXPECT_TRUE (t.wetMix.isOpen());

    // A new instance bypassed from its first block holds at once (the output is shut anyway).
    FrameTransitions u;
    u.prepared (48000.0, 40);
    u.bypass (true);
    EXPECT_TRUE (u.bypassHeld());
}

TEST (FrameTransitions, FactorChangeShutsTheOutputFirstAndOpensAfterTheNewLatency)
{
    FrameTransitions t;
    t.prepared (48000.0, 40);
    trace (t.output, 100000);
    t.factorWanted (true);
    EXPECT_FALSE (t.factorDue());
    EXPECT_EQ (t.beginStretch (100000), t.fadeSamples());
    const auto down = trace (t.output, t.fadeSamples());
    EXPECT_EQ (down.front(), 1.0);
    ASSERT_TRUE (t.factorDue());
    t.factorChanged (0);
    EXPECT_EQ (leadingZeros (trace (t.output, 100000)), t.silenceSamples());

    // Asked back before it was made: the output opens again, nothing changes.
    t.factorWanted (true);
    trace (t.output, 10);
    t.factorWanted (false);
    EXPECT_FALSE (t.factorDue());
    EXPECT_EQ (leadingZeros (trace (t.output, 100000)), 0);
    EXPECT_TRUE (t.output.isOpen());
}
