#include "dsp/ExactlyEqual.h"
#include "plugin/FrameDelay.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
template <typename Sample>
class FrameDelayTest : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FrameDelayTest, Precisions);
} // namespace

// Against the framework's delay line the frame used, at whole-sample delays: block sizes from
// 1 to 4096 with the state running across them, the block form (apart and in place) and the
// per-sample form taking turns, delays changed between blocks without a reset (0, the maximum
// and values between, so a longer delay reads history written under a shorter one), and one
// reset on the way.
TYPED_TEST (FrameDelayTest, MatchesTheFrameworkLineAtWholeSampleDelays)
{
    using Sample = TypeParam;
    constexpr int maximum = 300;
    juce::dsp::DelayLine<Sample, juce::dsp::DelayLineInterpolationTypes::Linear> reference (maximum);
    FrameDelay<Sample> line (maximum);
    const juce::dsp::ProcessSpec spec { 48000.0, 4096, 2 };
    reference.prepare (spec);
    line.prepare (spec);

    const int sizes[] = { 1, 2, 3, 64, 511, 4096, 1, 7, 1000, 4095, 33, 299, 301, 2 };
    const int delays[] = { 37, 0, maximum, 1, 150, 299, 37 };
    juce::Random random (5);
    int mismatches = 0, samples = 0, blockIndex = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const int n : sizes)
        {
            const int delay = delays[blockIndex % 7];
            reference.setDelay (static_cast<Sample> (delay));
            line.setDelay (delay);
            if (blockIndex == 17)
            {
                reference.reset();
                line.reset();
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                std::vector<Sample> input ((size_t) n), output ((size_t) n);
                for (auto& x : input)
                    x = static_cast<Sample> (random.nextDouble() * 2.0 - 1.0);
                switch (blockIndex % 3)
                {
                    case 0: line.process (ch, input.data(), output.data(), n); break;
                    case 1:
                        output = input; // in place, as the alignment delay runs
                        line.process (ch, output.data(), output.data(), n);
                        break;
                    default:
                        for (int i = 0; i < n; ++i)
                            output[(size_t) i] = line.process (ch, input[(size_t) i]);
                }
                for (int i = 0; i < n; ++i)
                {
                    reference.pushSample (ch, input[(size_t) i]);
                    mismatches += ! exactlyEqual (reference.popSample (ch), output[(size_t) i]);
                }
            }
            samples += n;
            ++blockIndex;
        }
    }
    EXPECT_EQ (mismatches, 0) << "of " << 2 * samples << " samples";
}
