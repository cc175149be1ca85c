#include "ModelTestDocuments.h"

#include "dsp/ExactlyEqual.h"
#include "models/LstmModelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
std::vector<KernelPath> supportedPaths()
{
    std::vector<KernelPath> paths;
    for (auto p : { KernelPath::portable, KernelPath::avx2, KernelPath::avx512 })
        if (LstmKernels::isSupported (p))
            paths.push_back (p);
    return paths;
}

// Pattern B's recurrent rows span two decades from gate unit to gate unit, and every seventh
// unit has none (nothing to scale a 16-bit copy by): the integer kernels must hold the
// tolerance on small units and stay finite on empty ones.
testdocs::Json withUnevenRecurrentRows (testdocs::Json doc)
{
    auto& rows = doc["lstm.weight_hh_l0"];
    for (size_t q = 0; q < rows.size(); ++q)
        for (auto& weight : rows[q])
            weight = q % 7 == 0 ? 0.0 : weight.get<double>() * std::pow (10.0, -static_cast<double> (q % 3));
    return doc;
}

// Several blocks with a new conditioning value each, state carried across them: every
// supported kernel against the double reference, on both channels of a transformer pair,
// stepped one network at a time and as a stereo pair.
template <int H>
void expectKernelsMatchReference()
{
    const auto docA = testdocs::lstmDocument (H, 2, 100 + H);
    const auto docB = withUnevenRecurrentRows (testdocs::lstmDocument (H, 2, 200 + H));

    for (const auto path : supportedPaths())
    {
        SCOPED_TRACE (LstmKernels::name (path));
        auto set = std::make_unique<LstmModelSet<H>>();
        ASSERT_TRUE (set->loadPair (docA, docB));
        set->setKernel (path);

        testdocs::ReferenceLstm reference[2][2] = { { testdocs::ReferenceLstm (docA), testdocs::ReferenceLstm (docA) },
                                                    { testdocs::ReferenceLstm (docB), testdocs::ReferenceLstm (docB) } };
        testdocs::Random random (7);
        double maxError = 0.0, scale = 0.0;
        for (int block = 0; block < 4; ++block)
        {
            const float cond = static_cast<float> (random.uniform (0.0, 1.0));
            // Pattern A one network at a time, pattern B through the stereo pair step.
            for (int i = 0; i < 150; ++i)
                for (int pattern = 0; pattern < 2; ++pattern)
                {
                    const float u[2] = { static_cast<float> (random.uniform (-1.5, 1.5)), static_cast<float> (random.uniform (-1.5, 1.5)) };
                    float got[2];
                    if (pattern == 0)
                        for (int ch = 0; ch < 2; ++ch)
                            got[ch] = set->process (0, ch, u[ch], cond);
                    else
                        set->processPair (1, u[0], u[1], cond, got);

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const double expected = reference[pattern][ch].step (u[ch], cond);
                        maxError = std::max (maxError, std::abs (got[ch] - expected));
                        scale = std::max (scale, std::abs (expected));
                    }
                }
        }
        EXPECT_GT (scale, 0.05); // the weights give an output worth comparing
        EXPECT_LT (maxError, 1.0e-4 * scale);
    }
}
} // namespace

TEST (LstmEngine, EveryKernelPathMatchesTheDoubleReference)
{
    expectKernelsMatchReference<32>();
    expectKernelsMatchReference<64>();
    expectKernelsMatchReference<96>();
}

TEST (LstmEngine, StageWrapperScalesByReferenceGainAndNormFactorAndAddsResidual)
{
    const double nf = 0.8, V = 1.2589254;
    const auto doc = testdocs::lstmDocument (32, 2, 5, nf, true);
    auto set = std::make_unique<LstmModelSet<32>>();
    ASSERT_TRUE (set->loadSingle (doc));
    EXPECT_TRUE (set->residual);
    EXPECT_FLOAT_EQ (set->normFactor[0], static_cast<float> (nf));

    testdocs::ReferenceLstm reference (doc);
    testdocs::Random random (3);
    for (int i = 0; i < 200; ++i)
    {
        const double x = random.uniform (-1.0, 1.0);
        const double s = V * nf;
        const double expected = s * reference.step (x / s, 0.25) + x;
        EXPECT_NEAR (set->apply (0, 0, x, 0.25f, static_cast<float> (V)), expected, 2.0e-5) << i;
    }
}

TEST (LstmEngine, ChannelsAndPatternsKeepSeparateStateAndResetClearsIt)
{
    const auto doc = testdocs::lstmDocument (32, 2, 11);
    auto set = std::make_unique<LstmModelSet<32>>();
    ASSERT_TRUE (set->loadPair (doc, doc));

    // Drive channel 0 of pattern A only; the other three networks must still answer as fresh ones.
    for (int i = 0; i < 50; ++i)
        set->process (0, 0, 0.9f, 0.5f);
    const double fresh = testdocs::ReferenceLstm (doc).step (0.3, 0.5);
    EXPECT_NEAR (set->process (0, 1, 0.3f, 0.5f), fresh, 1e-5);
    EXPECT_NEAR (set->process (1, 0, 0.3f, 0.5f), fresh, 1e-5);
    EXPECT_NEAR (set->process (1, 1, 0.3f, 0.5f), fresh, 1e-5);
    EXPECT_GT (std::abs (set->process (0, 0, 0.3f, 0.5f) - fresh), 1e-4);

    set->reset();
    EXPECT_NEAR (set->process (0, 0, 0.3f, 0.5f), fresh, 1e-5);
}

// The double reference with its state taken from `delay` steps back (linear between the two
// kept steps around it), kept steps starting as the state it had when the delay was set.
struct DelayedReference
{
    using State = std::pair<std::vector<double>, std::vector<double>>;

    DelayedReference (testdocs::ReferenceLstm& r, double d) : net (r), delay (d), kept (10, State (r.h, r.c)) {}

    double step (double u, double cond)
    {
        const int whole = static_cast<int> (std::floor (delay));
        const double f = delay - whole;
        const State& later = kept[kept.size() - static_cast<size_t> (whole)];
        const State& earlier = kept[kept.size() - static_cast<size_t> (whole) - 1];
        for (size_t j = 0; j < net.hidden; ++j)
        {
            net.h[j] = later.first[j] + f * (earlier.first[j] - later.first[j]);
            net.c[j] = later.second[j] + f * (earlier.second[j] - later.second[j]);
        }
        const double y = net.step (u, cond);
        kept.erase (kept.begin());
        kept.emplace_back (net.h, net.c);
        return y;
    }

    testdocs::ReferenceLstm& net;
    double delay;
    std::vector<State> kept; // oldest first
};

// Steps of a pattern pair set on random inputs at one conditioning value: pattern A one network
// at a time, pattern B as a stereo pair. expected (n, u) gives network n's reference output.
// Returns the largest error and the largest expected output.
template <typename Expected>
std::pair<double, double> stepFourNetworks (LstmModelSet<32>& set, testdocs::Random& random, int steps, float cond, Expected expected)
{
    double maxError = 0.0, scale = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const float u[2] = { static_cast<float> (random.uniform (-1.0, 1.0)), static_cast<float> (random.uniform (-1.0, 1.0)) };
        float got[4];
        got[0] = set.process (0, 0, u[0], cond);
        got[1] = set.process (0, 1, u[1], cond);
        set.processPair (1, u[0], u[1], cond, got + 2);
        for (size_t n = 0; n < 4; ++n)
        {
            const double e = expected (n, static_cast<double> (u[n % 2]));
            maxError = std::max (maxError, std::abs (got[n] - e));
            scale = std::max (scale, std::abs (e));
        }
    }
    return { maxError, scale };
}

// A set running faster than its training rate: each case runs plain steps first, then the delay
// (the state must carry on, not restart), single steps on pattern A and pair steps on pattern B.
TEST (LstmEngine, StateDelayTakesTheStateFromThatManyStepsBack)
{
    const auto doc = testdocs::lstmDocument (32, 2, 31);
    for (const double delay : { 2.0, 1.5, 2.75, 4.0 })
    {
        SCOPED_TRACE (delay);
        auto set = std::make_unique<LstmModelSet<32>>();
        ASSERT_TRUE (set->loadPair (doc, doc));
        std::vector<testdocs::ReferenceLstm> nets (4, testdocs::ReferenceLstm (doc));
        testdocs::Random random (5);
        auto run = [&] (int steps, std::vector<DelayedReference>* delayed) {
            return stepFourNetworks (*set, random, steps, 0.4f, [&] (size_t n, double u) {
                       return delayed != nullptr ? (*delayed)[n].step (u, 0.4) : nets[n].step (u, 0.4);
                   })
                .first;
        };
        EXPECT_LT (run (20, nullptr), 1.0e-5);

        // Then another delay, and back to the plain step: each change carries the state on.
        const double next = exactlyEqual (delay, 1.5) ? 3.0 : 1.5;
        for (const double d : { delay, next })
        {
            set->setStateDelay (d);
            EXPECT_DOUBLE_EQ (set->getStateDelay(), d);
            std::vector<DelayedReference> delayed;
            for (auto& net : nets)
                delayed.emplace_back (net, d);
            EXPECT_LT (run (300, &delayed), 1.0e-5) << d;
        }
        set->setStateDelay (1.0);
        EXPECT_LT (run (20, nullptr), 1.0e-5);
    }
}

TEST (LstmEngine, StateDelayFarBelowOneStepOrNotFiniteIsThePlainStep)
{
    auto set = std::make_unique<LstmModelSet<32>>();
    // 0.2: even four substeps stay out of the stretched step's reach.
    for (const double steps : { 0.2, 1.0, std::numeric_limits<double>::quiet_NaN(), 100.0 })
    {
        set->setStateDelay (steps);
        EXPECT_DOUBLE_EQ (set->getStateDelay(), exactlyEqual (steps, 100.0) ? LstmModelSet<32>::maxStateDelay : 1.0) << steps;
        EXPECT_EQ (set->getStepStretch(), 1.0f) << steps;
        EXPECT_EQ (set->getSubsteps(), 1) << steps;
    }
}

// The reference stepped plainly, then moved 1/d of the way from where the step started.
struct StretchedReference
{
    double step (double u, double cond)
    {
        const auto h0 = net.h, c0 = net.c;
        net.step (u, cond);
        double y = net.headBias;
        for (size_t j = 0; j < net.hidden; ++j)
        {
            net.h[j] = h0[j] + (net.h[j] - h0[j]) / d;
            net.c[j] = c0[j] + (net.c[j] - c0[j]) / d;
            y += net.head[j] * net.h[j];
        }
        return y;
    }

    testdocs::ReferenceLstm& net;
    double d;
};

// Slightly below the training rate (88.2 kHz is 0.91875 of it) each step goes 1/d of the way,
// single steps on pattern A and pair steps on pattern B, the state carried on into and out of it.
TEST (LstmEngine, SlightlyBelowTheTrainingRateEachStepIsStretched)
{
    const auto doc = testdocs::lstmDocument (32, 2, 37);
    for (const double d : { 88200.0 / 96000.0, LstmModelSet<32>::shortestStretchedStep })
    {
        SCOPED_TRACE (d);
        auto set = std::make_unique<LstmModelSet<32>>();
        ASSERT_TRUE (set->loadPair (doc, doc));
        std::vector<testdocs::ReferenceLstm> nets (4, testdocs::ReferenceLstm (doc));
        testdocs::Random random (6);
        auto run = [&] (int steps, bool stretched) {
            const auto [maxError, scale] = stepFourNetworks (*set, random, steps, 0.6f, [&] (size_t n, double u) {
                return stretched ? StretchedReference { nets[n], d }.step (u, 0.6) : nets[n].step (u, 0.6);
            });
            EXPECT_GT (scale, 0.05);
            return maxError;
        };
        EXPECT_LT (run (20, false), 1.0e-5);
        set->setStateDelay (d);
        EXPECT_DOUBLE_EQ (set->getStateDelay(), 1.0);
        EXPECT_FLOAT_EQ (set->getStepStretch(), static_cast<float> (1.0 / d));
        EXPECT_LT (run (300, true), 1.0e-5);
        set->setStateDelay (1.0);
        EXPECT_EQ (set->getStepStretch(), 1.0f);
        EXPECT_LT (run (20, false), 1.0e-5);
    }
}

// Far below the training rate (1x on 44.1 and 48 kHz hosts, 22.05 kHz) each sample takes
// several plain steps on the input interpolated from the sample before; the state carries on
// into the substeps and out of them.
TEST (LstmEngine, FarBelowTheTrainingRateEachSampleTakesSubstepsOnTheInterpolatedInput)
{
    struct Case
    {
        double perSample;
        int substeps;
    };
    const auto doc = testdocs::lstmDocument (32, 2, 41);
    for (const auto c : { Case { 44100.0 / 96000.0, 2 }, Case { 48000.0 / 96000.0, 2 }, Case { 22050.0 / 96000.0, 4 } })
    {
        SCOPED_TRACE (c.perSample);
        auto set = std::make_unique<LstmModelSet<32>>();
        ASSERT_TRUE (set->loadPair (doc, doc));
        std::vector<testdocs::ReferenceLstm> nets (4, testdocs::ReferenceLstm (doc));
        std::vector<double> last (4, 0.0);
        testdocs::Random random (8);
        auto run = [&] (int samples, bool divided) {
            const auto [maxError, scale] = stepFourNetworks (*set, random, samples, 0.5f, [&] (size_t n, double u) {
                const double from = last[n];
                last[n] = u;
                if (! divided)
                    return nets[n].step (u, 0.5);
                double y = 0.0;
                for (int i = 1; i <= c.substeps; ++i)
                {
                    const double x = from + (u - from) * i / c.substeps;
                    y = nets[n].step (x, 0.5);
                }
                return y;
            });
            EXPECT_GT (scale, 0.05);
            return maxError;
        };
        EXPECT_LT (run (20, false), 1.0e-5);
        set->setStateDelay (c.perSample);
        EXPECT_EQ (set->getSubsteps(), c.substeps);
        EXPECT_DOUBLE_EQ (set->getStateDelay(), 1.0);
        EXPECT_EQ (set->getStepStretch(), 1.0f);
        EXPECT_LT (run (300, true), 1.0e-5);
        set->setStateDelay (1.0);
        EXPECT_EQ (set->getSubsteps(), 1);
        EXPECT_LT (run (20, false), 1.0e-5);

        // A reset starts the interpolation from silence again.
        set->setStateDelay (c.perSample);
        set->reset();
        for (auto& net : nets)
            net = testdocs::ReferenceLstm (doc);
        std::fill (last.begin(), last.end(), 0.0);
        EXPECT_LT (run (50, true), 1.0e-5);
    }
}
