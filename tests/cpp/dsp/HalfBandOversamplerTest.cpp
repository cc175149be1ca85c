/*
 * Runs HalfBandOversampler and JUCE's Oversampling side by side on the same input and requires
 * their outputs to agree within rounding. Source makes the signal one sample at a time; each block
 * goes up through both, is distorted at the higher rate and comes down again, and maxDifference
 * measures both stages. State carries over from block to block, so the reset and process calls of
 * the two have to be made in step.
 */
#include "dsp/HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Block sizes in the order they are fed, state running across them (one reset halfway).
const std::vector<int> blockSizes { 1, 2, 3, 5, 64, 127, 512, 4096, 0, 7, 1000, 1, 4095, 33 };
constexpr int maxBlock = 4096;
// An index into blockSizes, not a size: the reset comes after the empty block and before the one
// of 7 samples.
constexpr int resetBefore = 9;

enum class Signal
{
    noise,
    sweep
};

template <typename Sample>
struct Source
{
    Signal kind;
    juce::Random random { 0x5eed };
    double phase = 0.0, t = 0.0;

    // For each sample, channel 0 must be asked before channel 1: in the sweep only channel 0 moves
    // phase and t, and channel 1 reads the same phase at a lower level. With noise each call draws
    // a new value.
    Sample next (int channel)
    {
        if (kind == Signal::noise)
            return static_cast<Sample> (random.nextDouble() * 2.0 - 1.0);
        // Exponential sweep 20 Hz .. 20 kHz over two seconds at 44.1 kHz, right channel a bit lower.
        const double f = 20.0 * std::pow (1000.0, std::fmod (t, 2.0) / 2.0);
        if (channel == 0)
        {
            phase += f / 44100.0;
            t += 1.0 / 44100.0;
        }
        return static_cast<Sample> ((channel == 0 ? 0.9 : 0.7) * std::sin (6.283185307179586 * phase));
    }
};

// Sizes come from a alone, so b must be at least as large; the test asserts equal sizes before the
// first call. Empty blocks give 0.
template <typename Sample>
Sample maxDifference (const juce::dsp::AudioBlock<Sample>& a, const juce::dsp::AudioBlock<Sample>& b)
{
    Sample worst = 0;
    for (size_t ch = 0; ch < a.getNumChannels(); ++ch)
        for (size_t i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample ((int) ch, (int) i) - b.getSample ((int) ch, (int) i)));
    return worst;
}

template <typename Sample>
class HalfBandOversamplerTest : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (HalfBandOversamplerTest, Precisions);
} // namespace

// Against the framework's maximum-quality equiripple oversampler: the up-sampled block, the
// down-sampled result of a shaped copy of it, and the latency, for every factor, mono and
// stereo input, noise and a sweep, on the kernel the CPU check picks and on the baseline one.
TYPED_TEST (HalfBandOversamplerTest, MatchesTheFrameworkOversamplerAcrossBlockSizes)
{
    using Sample = TypeParam;
    using Framework = juce::dsp::Oversampling<Sample>;
    // A float's rounding on signals near full scale; the sums run in the framework's order.
    const Sample tolerance = std::is_same_v<Sample, float> ? Sample (2e-6) : Sample (4e-15);

    using Kernel = typename HalfBandOversampler<Sample>::Kernel;
    struct Case
    {
        // The factor as a power of two: 0, 1 and 2 stand for 1x, 2x and 4x.
        size_t index;
        int channels;
        Signal signal;
        Kernel kernel = Kernel::best;
    };
    for (const auto c : { Case { 1, 2, Signal::noise, Kernel::baseline }, Case { 2, 1, Signal::sweep, Kernel::baseline }, Case { 0, 2, Signal::noise }, Case { 1, 2, Signal::noise }, Case { 2, 2, Signal::noise },
                          Case { 1, 2, Signal::sweep }, Case { 2, 2, Signal::sweep }, Case { 1, 1, Signal::noise },
                          Case { 2, 1, Signal::sweep } })
    {
        // Both are built for two channels even when the case feeds one, so the mono cases also
        // cover a block narrower than the oversampler.
        HalfBandOversampler<Sample> ours (2, c.index, c.kernel);
        SCOPED_TRACE (::testing::Message() << "index " << c.index << ", channels " << c.channels << ", "
                                           << (c.signal == Signal::noise ? "noise" : "sweep") << (ours.runsAvx2() ? ", AVX2" : ", baseline"));
        // The last two flags ask for maximum quality and leave the latency fractional, not rounded
        // to whole samples.
        Framework reference (2, c.index, Framework::filterHalfBandFIREquiripple, true, false);
        EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());
        EXPECT_EQ (ours.getOversamplingFactor(), reference.getOversamplingFactor());
        reference.initProcessing (maxBlock);
        ours.initProcessing (maxBlock);

        Source<Sample> source { c.signal };
        juce::AudioBuffer<Sample> input (c.channels, maxBlock), outReference (c.channels, maxBlock), outOurs (c.channels, maxBlock);
        for (size_t b = 0; b < blockSizes.size(); ++b)
        {
            const int n = blockSizes[b];
            SCOPED_TRACE (::testing::Message() << "block " << b << " of " << n);
            if (b == resetBefore)
            {
                reference.reset();
                ours.reset();
            }
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < c.channels; ++ch)
                    input.setSample (ch, i, source.next (ch));
            const juce::dsp::AudioBlock<const Sample> in (input.getArrayOfReadPointers(), (size_t) c.channels, (size_t) n);

            // The returned blocks are views of each oversampler's own storage, which is why
            // writing to them below changes what processSamplesDown reads.
            auto upReference = reference.processSamplesUp (in);
            auto upOurs = ours.processSamplesUp (in);
            ASSERT_EQ (upOurs.getNumSamples(), upReference.getNumSamples());
            ASSERT_EQ (upOurs.getNumChannels(), upReference.getNumChannels());
            EXPECT_LE (maxDifference (upOurs, upReference), tolerance);

            // The same shaped signal into both down-samplers, the down-samplers alone are compared.
            for (size_t ch = 0; ch < upReference.getNumChannels(); ++ch)
                for (size_t i = 0; i < upReference.getNumSamples(); ++i)
                {
                    // The tanh adds new harmonics, which gives the down-sampling filters something
                    // to remove. It is computed once from the reference block and written to both,
                    // so small up-sampling differences don't reach this comparison.
                    const Sample shaped = std::tanh (Sample (1.5) * upReference.getSample ((int) ch, (int) i));
                    upReference.setSample ((int) ch, (int) i, shaped);
                    upOurs.setSample ((int) ch, (int) i, shaped);
                }

            juce::dsp::AudioBlock<Sample> downReference (outReference.getArrayOfWritePointers(), (size_t) c.channels, (size_t) n);
            juce::dsp::AudioBlock<Sample> downOurs (outOurs.getArrayOfWritePointers(), (size_t) c.channels, (size_t) n);
            reference.processSamplesDown (downReference);
            ours.processSamplesDown (downOurs);
            EXPECT_LE (maxDifference (downOurs, downReference), tolerance);
        }
    }
}

TYPED_TEST (HalfBandOversamplerTest, GivesAnEmptyBlockUntilPrepared)
{
    HalfBandOversampler<TypeParam> ours (2, 1);
    juce::AudioBuffer<TypeParam> input (2, 16);
    input.clear();
    const juce::dsp::AudioBlock<const TypeParam> in (input.getArrayOfReadPointers(), 2, 16);
    // Without initProcessing the call must return no samples at all; a prepared 2x oversampler
    // would give 32 for these 16.
    EXPECT_EQ (ours.processSamplesUp (in).getNumSamples(), 0u);
}
