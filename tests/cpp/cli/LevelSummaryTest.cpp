// The render summary's levels and counts, on buffers whose answers are known.

#include "cli/LevelSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// One table drives the measurement and its printed text together. Each row fills a stereo buffer,
// measures it once, then checks the four fields and the exact sentence, so a change in rounding or
// wording fails here too.
TEST (LevelSummary, LevelsCountOnlyFiniteSamplesAndCountTheRest)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        std::vector<float> left, right;
        float peak;
        double rms;
        juce::int64 nonFinite, overFullScale;
        const char* text;
    };
    // Non-finite samples leave both the sum and the divisor: the mixed row has four finite squares
    // of 0.25, so 1.0 / 4 gives an RMS of 0.5, where dividing by all eight would give about 0.354.
    // In the last row the squares add up to 11.5625, and the root of 11.5625 / 8 is about 1.202,
    // or 1.6 dBFS. Samples at exactly 1.0 do not count as over; only 1.25 and -2.0 do.
    const Case cases[] = {
        { "silence", { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, 0.0f, 0.0, 0, 0, "peak -144.0 dBFS, RMS -144.0 dBFS" },
        { "half scale", { 0.5f, -0.5f, 0.5f, -0.5f }, { 0.5f, -0.5f, 0.5f, -0.5f }, 0.5f, 0.5, 0, 0, "peak -6.0 dBFS, RMS -6.0 dBFS" },
        { "NaN and infinities among them", { 0.5f, nan, -0.5f, inf }, { -inf, 0.5f, nan, -0.5f }, 0.5f, 0.5, 4, 0, "peak -6.0 dBFS, RMS -6.0 dBFS, 4 non-finite samples" },
        { "nothing but NaN", { nan, nan }, { nan, nan }, 0.0f, 0.0, 4, 0, "peak -144.0 dBFS, RMS -144.0 dBFS, 4 non-finite samples" },
        { "beyond full scale", { 1.0f, -1.0f, 1.25f, -2.0f }, { 1.0f, 1.0f, 1.0f, 1.0f }, 2.0f, std::sqrt ((6.0 + 1.5625 + 4.0) / 8.0), 0, 2, "peak 6.0 dBFS, RMS 1.6 dBFS" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> b (2, static_cast<int> (c.left.size()));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            b.setSample (0, i, c.left[static_cast<size_t> (i)]);
            b.setSample (1, i, c.right[static_cast<size_t> (i)]);
        }
        const auto s = LevelSummary::measure (b);
        EXPECT_FLOAT_EQ (s.peak, c.peak);
        EXPECT_NEAR (s.rms, c.rms, 1.0e-9);
        EXPECT_EQ (s.nonFinite, c.nonFinite);
        EXPECT_EQ (s.overFullScale, c.overFullScale);
        EXPECT_EQ (s.describe(), c.text);
    }
}
