#include "AllocationCounter.h"
#include "ModelTestDocuments.h"

#include "models/FilmModelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Size
{
    int channels, layers;
};

std::vector<double> signal (int n, unsigned seed)
{
    testdocs::Random r (seed);
    std::vector<double> x (static_cast<size_t> (n));
    double phase = 0.0;
    for (auto& v : x)
    {
        phase += 0.013;
        v = 0.6 * std::sin (phase) + r.uniform (-0.3, 0.3);
    }
    return x;
}

// Runs the tube networks over x in the given block lengths, conditioning per block.
std::vector<double> runBlocks (FilmModelSet& set, const std::vector<double>& x0, const std::vector<double>& x1,
                               const std::vector<int>& blocks, const std::vector<float>& conds, float V, std::vector<double>* out1 = nullptr)
{
    std::vector<double> y0;
    size_t start = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const double* ch[2] = { x0.data() + start, x1.data() + start };
        set.runBlock (FilmModelSet::tube, 0, ch, 2, blocks[b], conds[b], V);
        for (int t = 0; t < blocks[b]; ++t)
        {
            y0.push_back (set.output (FilmModelSet::tube, 0, t));
            if (out1 != nullptr)
                out1->push_back (set.output (FilmModelSet::tube, 1, t));
        }
        start += static_cast<size_t> (blocks[b]);
    }
    return y0;
}
} // namespace

// Every engine size and compiled path against the double reference: blocks of several lengths
// (longer than the 1024-sample work buffers too), a new conditioning value per block,
// histories carried across blocks well past the receptive field, and the norm factor and V
// scaling the input. At stage rates other than the training rate (44.1 kHz at 1x, 88.2 kHz,
// 192 kHz, 352.8 kHz) every layer looks back the times it learnt, between samples linearly.
TEST (FilmEngine, EverySizeAndPathMatchesTheDoubleReferenceAcrossBlocksAndStageRates)
{
    for (const auto size : { Size { 8, 10 }, Size { 16, 10 }, Size { 24, 20 } })
        for (const double ratio : { 1.0, 44100.0 / 96000.0, 88200.0 / 96000.0, 2.0, 352800.0 / 96000.0 })
        {
            SCOPED_TRACE (size.channels);
            SCOPED_TRACE (ratio);
            const double nf = 0.9, V = 1.2589254;
            const auto doc = testdocs::filmDocument (size.channels, size.layers, 40 + static_cast<unsigned> (size.channels), nf);
            const std::vector<int> blocks { 700, 3000, 64, 1700 };
            const std::vector<float> conds { 0.2f, 0.7f, 0.7f, 0.45f };
            const auto x = signal (5464, 9);
            std::vector<double> u, cond;
            for (size_t b = 0, t = 0; b < blocks.size(); ++b)
                for (int i = 0; i < blocks[b]; ++i, ++t)
                {
                    u.push_back (static_cast<double> (static_cast<float> (x[t]) / static_cast<float> (V * nf)));
                    cond.push_back (conds[b]);
                }
            const auto expected = testdocs::referenceFilm (doc, u, cond, ratio);

            for (const auto path : { KernelPath::portable, KernelPath::avx2, KernelPath::avx512 })
            {
                if (! LstmKernels::isSupported (path))
                    continue;
                SCOPED_TRACE (LstmKernels::name (path));
                FilmModelSet set (size.channels, size.layers);
                ASSERT_TRUE (set.loadTube (doc));
                set.setKernel (path);
                set.prepare (3000, 4.0);
                set.setRateRatio (ratio);
                const auto got = runBlocks (set, x, x, blocks, conds, static_cast<float> (V));
                double maxError = 0.0, scale = 0.0;
                for (size_t t = 0; t < got.size(); ++t)
                {
                    maxError = std::max (maxError, std::abs (got[t] - expected[t]));
                    scale = std::max (scale, std::abs (expected[t]));
                }
                EXPECT_GT (scale, 0.1);
                EXPECT_LT (maxError, 1.0e-4 * scale);
            }
        }
}

// A factor change moves the stage rate on the audio thread: the engine changes its taps
// without allocating and starts again from a silent past, as a set prepared at that rate does.
TEST (FilmEngine, ARateChangeAllocatesNothingAndRestartsAsAFreshSet)
{
    const auto doc = testdocs::filmDocument (8, 10, 11);
    FilmModelSet changed (8, 10), fresh (8, 10);
    ASSERT_TRUE (changed.loadTube (doc));
    ASSERT_TRUE (fresh.loadTube (doc));
    changed.prepare (2048, 4.0);
    fresh.prepare (2048, 4.0);
    fresh.setRateRatio (176400.0 / 96000.0);
    const auto x = signal (2048, 12);
    runBlocks (changed, x, x, { 2048 }, { 0.5f }, 1.0f);
    {
        AllocationCounter allocations;
        changed.setRateRatio (176400.0 / 96000.0);
        EXPECT_EQ (allocations.count(), 0);
    }
    EXPECT_DOUBLE_EQ (changed.getRateRatio(), 176400.0 / 96000.0);
    const auto expected = runBlocks (fresh, x, x, { 2048 }, { 0.5f }, 1.0f);
    const auto got = runBlocks (changed, x, x, { 2048 }, { 0.5f }, 1.0f);
    for (size_t t = 0; t < got.size(); ++t)
        ASSERT_EQ (got[t], expected[t]) << t;

    // Beyond what prepare sized for, the largest prepared rate runs.
    changed.setRateRatio (9.0);
    EXPECT_DOUBLE_EQ (changed.getRateRatio(), 4.0);
}

// Blocks shorter than a vector, than a register tile and than the longest history (2 x 512
// samples) carry the same state as one long block, on every compiled path.
TEST (FilmEngine, HistoryAcrossBlocksEqualsOneLongBlockAndRunBlockDoesNotAllocate)
{
    const auto doc = testdocs::filmDocument (16, 10, 3);
    for (const auto path : { KernelPath::portable, KernelPath::avx2, KernelPath::avx512 })
    {
        if (! LstmKernels::isSupported (path))
            continue;
        SCOPED_TRACE (LstmKernels::name (path));
        FilmModelSet whole (16, 10), pieces (16, 10);
        ASSERT_TRUE (whole.loadTube (doc));
        ASSERT_TRUE (pieces.loadTube (doc));
        whole.setKernel (path);
        pieces.setKernel (path);
        whole.prepare (4096);
        pieces.prepare (512);

        const auto x = signal (4096, 4);
        const auto expected = runBlocks (whole, x, x, { 4096 }, { 0.6f }, 1.0f);

        std::vector<double> got;
        {
            AllocationCounter allocations;
            got = runBlocks (pieces, x, x, { 1, 7, 33, 471, 512, 100, 412, 512, 512, 512, 512, 512 }, std::vector<float> (12, 0.6f), 1.0f);
            EXPECT_GT (allocations.count(), 0); // the counter does see the output vector grow
        }
        ASSERT_EQ (got.size(), expected.size());
        for (size_t t = 0; t < got.size(); ++t)
            ASSERT_NEAR (got[t], expected[t], 1e-5) << t;

        const double* ch[2] = { x.data(), x.data() };
        AllocationCounter allocations;
        pieces.runBlock (FilmModelSet::tube, 0, ch, 2, 512, 0.3f, 1.2589254f);
        EXPECT_EQ (allocations.count(), 0);
    }
}

// Zeroed histories would make the first milliseconds after a reset a thump; the engine
// starts from a silent past instead, whatever it ran before.
TEST (FilmEngine, AfterAResetSilenceGivesTheSteadyOutputFromTheFirstSample)
{
    const auto doc = testdocs::filmDocument (8, 10, 7);
    FilmModelSet set (8, 10);
    ASSERT_TRUE (set.loadTube (doc));
    set.prepare (4096);
    const auto x = signal (3000, 8);
    runBlocks (set, x, x, { 3000 }, { 0.4f }, 1.0f);
    set.reset();

    const std::vector<double> silence (4096, 0.0);
    const auto y = runBlocks (set, silence, silence, { 4096 }, { 0.4f }, 1.0f);
    ASSERT_GT (std::abs (y.back()), 1e-3);
    for (size_t t = 0; t < y.size(); ++t)
        ASSERT_NEAR (y[t], y.back(), 1e-5) << t;
}

// reset() and restart() leave the histories as they are and the next block primes them: a set
// that ran on noise (at the rate it then keeps, or at another, whose longer or shorter histories
// leave other samples behind) must answer exactly as a fresh set does after the same call.
TEST (FilmEngine, AfterResetOrRestartARunSetAnswersAsAFreshOne)
{
    struct Case
    {
        const char* name;
        double ranAt, runsAt;
        bool restart;
    };
    const Case cases[] = {
        { "reset", 1.0, 1.0, false },
        { "restart", 1.0, 1.0, true },
        { "reset from a faster rate", 4.0, 1.0, false },
        { "restart from a slower rate", 1.0, 3.3, true },
    };
    const auto doc = testdocs::filmDocument (8, 10, 13);
    const auto noise = signal (2048, 14), next = signal (1500, 15);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FilmModelSet ran (8, 10), fresh (8, 10);
        for (auto* set : { &ran, &fresh })
        {
            ASSERT_TRUE (set->loadTube (doc));
            set->prepare (2048, 4.0);
        }
        ran.setRateRatio (c.ranAt);
        runBlocks (ran, noise, noise, { 2048 }, { 0.7f }, 1.0f);
        for (auto* set : { &ran, &fresh })
        {
            set->setRateRatio (c.runsAt);
            if (c.restart)
                set->restart (FilmModelSet::tube, 0);
            else
                set->reset();
        }
        std::vector<double> got1, expected1;
        const auto got = runBlocks (ran, next, noise, { 1500 }, { 0.2f }, 1.0f, &got1);
        const auto expected = runBlocks (fresh, next, noise, { 1500 }, { 0.2f }, 1.0f, &expected1);
        for (size_t t = 0; t < got.size(); ++t)
        {
            ASSERT_EQ (got[t], expected[t]) << t;
            ASSERT_EQ (got1[t], expected1[t]) << t;
        }
    }
}

TEST (FilmEngine, MonoBlockRunsOnlyChannelZero)
{
    const auto doc = testdocs::filmDocument (8, 10, 5);
    FilmModelSet reference (8, 10), tested (8, 10);
    for (auto* s : { &reference, &tested })
    {
        ASSERT_TRUE (s->loadTube (doc));
        s->prepare (256);
    }
    const auto a = signal (256, 1), b = signal (256, 2), c = signal (256, 3);

    std::vector<double> refRight, testRight;
    runBlocks (reference, a, b, { 256 }, { 0.5f }, 1.0f);
    runBlocks (tested, a, b, { 256 }, { 0.5f }, 1.0f);

    // A mono block changes channel 0's history only.
    const double* mono[1] = { c.data() };
    tested.runBlock (FilmModelSet::tube, 0, mono, 1, 256, 0.5f, 1.0f);

    const auto refLeft = runBlocks (reference, a, b, { 256 }, { 0.5f }, 1.0f, &refRight);
    const auto testLeft = runBlocks (tested, a, b, { 256 }, { 0.5f }, 1.0f, &testRight);
    for (size_t t = 0; t < refRight.size(); ++t)
        ASSERT_EQ (testRight[t], refRight[t]) << t;
    EXPECT_GT (std::abs (testLeft[10] - refLeft[10]), 1e-6);
}

TEST (FilmEngine, PatternsKeepTheirOwnNetworksAndStageOutputAddsTheScaledHead)
{
    auto docA = testdocs::filmDocument (8, 10, 6, 1.3);
    auto docB = testdocs::filmDocument (8, 10, 7, 0.7);
    // Zero head weights: the stage output is x + s * b_out whatever the network does.
    docB["linear.weight"] = testdocs::Json::array ({ std::vector<double> (8, 0.0) });
    FilmModelSet set (8, 10);
    ASSERT_TRUE (set.loadPair (docA, docB));
    set.prepare (128);

    const auto x = signal (128, 8);
    const double* ch[2] = { x.data(), x.data() };
    const float V = 1.2589254f;
    set.runBlock (FilmModelSet::transformer, 1, ch, 2, 128, 0.4f, V);
    const double bOut = docB["linear.bias"][0].get<double>();
    for (int t : { 0, 50, 127 })
        EXPECT_NEAR (set.apply (FilmModelSet::transformer, 1, 1, t, x[static_cast<size_t> (t)], V), x[static_cast<size_t> (t)] + V * 0.7 * bOut, 1e-6);

    // Pattern A uses its own weights and norm factor.
    set.runBlock (FilmModelSet::transformer, 0, ch, 2, 128, 0.4f, V);
    std::vector<double> u (128), cond (128, 0.4);
    for (size_t t = 0; t < 128; ++t)
        u[t] = static_cast<double> (static_cast<float> (x[t]) / (V * 1.3f));
    const auto expected = testdocs::referenceFilm (docA, u, cond);
    EXPECT_NEAR (set.output (FilmModelSet::transformer, 0, 100), expected[100], 1e-4);
}
