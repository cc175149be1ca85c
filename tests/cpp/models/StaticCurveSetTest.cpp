#include "ModelTestDocuments.h"

#include "models/StaticCurveSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Curve = std::function<double (double)>;

using testdocs::curveDocument;

// y = a x + b x^3
Curve poly (double a, double b)
{
    return [a, b] (double x) { return a * x + b * x * x * x; };
}

StaticCurveSet loadSet (const testdocs::Json& doc)
{
    StaticCurveSet set;
    EXPECT_TRUE (set.load (doc));
    return set;
}
} // namespace

TEST (StaticCurveSet, BracketsOverDriveAndExtrapolatesBelowTheFirstEntry)
{
    // Linear curves make every interpolated value exact: slope 1 at 0.2, 2 at 0.5, 4 at 1.0.
    const auto set = loadSet (curveDocument (9, { { 0.2, poly (1, 0) }, { 0.5, poly (2, 0) }, { 1.0, poly (4, 0) } }));
    struct Case
    {
        float g, slope;
    };
    for (const auto c : {
             Case { 0.5f, 2.0f },               // on an entry
             Case { 0.35f, 1.5f },              // halfway between the first two
             Case { 0.75f, 3.0f },              // halfway between the last two
             Case { 1.0f, 4.0f },               // the last entry
             Case { 1.3f, 4.0f },               // above: the last curve, no extrapolation
             Case { 0.0f, 1.0f - 2.0f / 3.0f }, // below: extrapolates from the first two
         })
    {
        SCOPED_TRACE (c.g);
        EXPECT_NEAR (set.lookup (0.5f, c.g), 0.5f * c.slope, 1e-6f);
        EXPECT_NEAR (set.lookup (-0.25f, c.g), -0.25f * c.slope, 1e-6f);
    }
}

TEST (StaticCurveSet, TableEndsAndInputsBeyondThem)
{
    const auto set = loadSet (curveDocument (33, { { 0.0, poly (0.5, 0.2) }, { 1.0, poly (0.9, 0.05) } }));
    const float top = set.entries[0].curve.back(), bottom = set.entries[0].curve.front();
    EXPECT_FLOAT_EQ (set.lookup (1.0f, 0.0f), top);
    EXPECT_FLOAT_EQ (set.lookup (-1.0f, 0.0f), bottom);
    EXPECT_FLOAT_EQ (set.lookup (1.7f, 0.0f), top);
    EXPECT_FLOAT_EQ (set.lookup (-3.0f, 0.0f), bottom);

    // Antialiased, two steps beyond the same end give the end value, not a collapse to 0.
    EXPECT_NEAR (set.adaa (1.5f, 1.2f, 0.0f), top, 1e-5f);
    EXPECT_NEAR (set.adaa (-1.4f, -1.1f, 0.0f), bottom, 1e-5f);
}

TEST (StaticCurveSet, AntiderivativeStepIsTheMeanOfTheCurveOverTheStep)
{
    const auto set = loadSet (curveDocument (2048, { { 0.0, poly (1.2, -0.4) }, { 1.0, poly (0.7, 0.1) } }));
    ASSERT_TRUE (set.hasAntiderivative);

    for (const auto& [x, xPrev] : { std::pair { 0.3f, -0.2f }, std::pair { 0.9f, 0.85f }, std::pair { -0.5f, -0.49f }, std::pair { 0.01f, 0.0f } })
    {
        // Mean of the interpolated curve over [xPrev, x] by fine numeric integration.
        constexpr int steps = 20000;
        double sum = 0.0;
        for (int i = 0; i < steps; ++i)
            sum += set.lookup (static_cast<float> (xPrev + (x - xPrev) * (i + 0.5) / steps), 0.3f);
        EXPECT_NEAR (set.adaa (x, xPrev, 0.3f), sum / steps, 2e-5) << x << " from " << xPrev;
    }

    // Equal (and nearly equal) inputs: the curve value at the midpoint, not a difference quotient.
    EXPECT_FLOAT_EQ (set.adaa (0.4f, 0.4f, 0.3f), set.lookup (0.4f, 0.3f));
    EXPECT_FLOAT_EQ (set.adaa (0.4f, 0.400004f, 0.3f), set.lookup (0.5f * 0.4f + 0.5f * 0.400004f, 0.3f));
}

TEST (StaticCurveSet, StageApplyScalesByReferenceGainAndKeepsMemoryOnlyWhenOversampled)
{
    const auto set = loadSet (curveDocument (256, { { 0.0, poly (0.8, 0.3) }, { 1.0, poly (1.0, -0.2) } }));
    const float V = 1.2589254f;

    StaticCurveSet::AdaaMemory memory;
    memory.x = 0.25f;
    EXPECT_NEAR (set.apply (memory, 0.6, 0.5f, V, 0), V * set.lookup (0.6f / V, 0.5f), 1e-6);
    EXPECT_EQ (memory.x, 0.25f);

    // Oversampled: each step equals adaa() from the previous input, also when the drive
    // changes between steps and when two inputs are (nearly) equal.
    float previous = 0.25f;
    int i = 0;
    for (const auto& [x, g] : { std::pair { 0.6, 0.5f }, std::pair { -0.3, 0.5f }, std::pair { -0.3, 0.5f },
                                std::pair { 0.9, 0.7f }, std::pair { 0.1, 0.7f }, std::pair { 1.9, 0.2f } })
    {
        const float xs = static_cast<float> (x / V);
        EXPECT_NEAR (set.apply (memory, x, g, V, 1), V * set.adaa (xs, previous, g), 1e-6) << i++;
        EXPECT_FLOAT_EQ (memory.x, xs);
        previous = xs;
    }
}

TEST (StaticCurveSet, LevelCompensationIsTheReciprocalSmallSignalGainAtEachEnd)
{
    // Slopes 0.5 and 0.8: average gain at -18 dBFS is the slope, so the values are 2 and 1.25.
    auto set = loadSet (curveDocument (2048, { { 0.0, poly (0.5, 0) }, { 0.6, poly (0.65, 0) }, { 1.0, poly (0.8, 0) } }));
    set.buildLevelCompensation();
    ASSERT_EQ (set.compensation.size(), 3u);
    EXPECT_NEAR (set.levelCompensation (0.0f), 2.0f, 1e-3f);  // tolerance 0 %
    EXPECT_NEAR (set.levelCompensation (1.0f), 1.25f, 1e-3f); // tolerance 100 %
    EXPECT_NEAR (set.levelCompensation (0.3f), 0.5f * (2.0f + 1.0f / 0.65f), 1e-3f);

    StaticCurveSet empty;
    EXPECT_EQ (empty.levelCompensation (0.5f), 1.0f);
    EXPECT_EQ (empty.lookup (0.37f, 0.5f), 0.37f); // an empty set passes the input
}

TEST (StaticCurveSet, WithoutAntiderivativeTablesTheOversampledPathUsesThePlainLookup)
{
    const auto set = loadSet (curveDocument (64, { { 0.0, poly (0.9, 0.1) }, { 1.0, poly (0.6, 0.3) } }, false));
    EXPECT_FALSE (set.hasAntiderivative);
    EXPECT_FLOAT_EQ (set.adaa (0.7f, 0.1f, 0.4f), set.lookup (0.7f, 0.4f));
}

TEST (StaticCurveSet, NonFiniteInputReadsATableEndInsteadOfLeavingTheTable)
{
    // A NaN cast to an index lands far outside the table; it must read the first point.
    const auto set = loadSet (curveDocument (9, { { 0.2, poly (1, 0.5) }, { 1.0, poly (4, -1) } }));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float x, end;
    };
    for (const auto c : { Case { nan, -1.0f }, Case { inf, 1.0f }, Case { -inf, -1.0f } })
    {
        EXPECT_EQ (set.lookup (c.x, 0.6f), set.lookup (c.end, 0.6f)) << c.x;
        if (std::isnan (c.x))
        {
            EXPECT_EQ (set.lookupF1 (static_cast<double> (c.x), 0.6f), set.lookupF1 (-1.0, 0.6f));
        }
    }
}
