// Up- and down-sampling of one 512-sample stereo host block, the framework's equiripple
// oversampler against the project's polyphase one over the same filters. Time per block.

#include "dsp/HalfBandOversampler.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One host block size serves both sides of the comparison: it sizes the preparation, the buffer
// and the item count.
constexpr int hostBlock = 512;

// Takes the oversampler by reference, so the callers' construction stays outside the timed loop
// and both implementations run identical steps.
template <typename Oversampler, typename Sample>
void roundTrip (benchmark::State& state, Oversampler& os)
{
    // Must precede the first processing call, since the framework's oversampler sizes its internal
    // buffers here.
    os.initProcessing (hostBlock);
    juce::AudioBuffer<Sample> buffer (2, hostBlock);
    for (int i = 0; i < hostBlock; ++i)
    {
        buffer.setSample (0, i, static_cast<Sample> (0.5 * std::sin (0.05 * i)));
        buffer.setSample (1, i, static_cast<Sample> (0.4 * std::sin (0.07 * i)));
    }
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<Sample> block (buffer);
        auto up = os.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        // Needs the up call first: no oversampled block is passed in, only the destination. The
        // result overwrites the buffer, which the next iteration upsamples again without a refill.
        os.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Counts sample frames at the host rate, 512 per iteration, whatever the channel count or
    // factor.
    state.SetItemsProcessed (state.iterations() * hostBlock);
}

template <typename Sample>
void frameworkOversampler (benchmark::State& state)
{
    using Framework = juce::dsp::Oversampling<Sample>;
    // The factor is an exponent of two: 1 gives 2x, 2 gives 4x. The flags select maximum quality
    // and leave latency fractional.
    Framework os (2, static_cast<size_t> (state.range (0)), Framework::filterHalfBandFIREquiripple, true, false);
    roundTrip<Framework, Sample> (state, os);
}

template <typename Sample>
void halfBandOversampler (benchmark::State& state)
{
    HalfBandOversampler<Sample> os (2, static_cast<size_t> (state.range (0)));
    roundTrip<HalfBandOversampler<Sample>, Sample> (state, os);
}
} // namespace

BENCHMARK_TEMPLATE (frameworkOversampler, float)->ArgName ("factor")->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (halfBandOversampler, float)->ArgName ("factor")->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (frameworkOversampler, double)->ArgName ("factor")->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (halfBandOversampler, double)->ArgName ("factor")->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
