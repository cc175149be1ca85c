// Real-time factor with the stage chain working: clipper driven into its knee, both shelves in,
// hysteresis and bloom on. Seconds of audio per CPU second, for the whole processor and for
// the chain alone.

#include "BenchSupport.h"
#include "tests/cpp/ChainDefaults.h"

#include <cmath>

namespace
{
void runActiveChain (benchmark::State& state, int factorIndex)
{
    benchsupport::runProcessor (state, factorIndex,
                                { { "clipBypass", 0.0f }, { "analogClipTone", 9.0f }, { "analogClipChar", 4.0f }, { "lowShelfBypass", 0.0f }, { "highShelfBypass", 0.0f }, { "lowShelfGain", 3.0f }, { "highShelfGain", -2.0f }, { "transBypass", 0.0f }, { "hysteresisBypass", 0.0f }, { "hysteresis", 6.0f }, { "hysteresisBloom", 5.0f }, { "hpfBypass", 0.0f } },
                                80.0, 0.6f);
}

// The chain on its own with the transformer seam switched in, so the hysteresis core and bloom
// run whether or not the transformer's model has loaded. Oversampling filters are not included.
void runChainOnly (benchmark::State& state, int factorIndex)
{
    using benchsupport::block;
    using benchsupport::rate;
    StageChain chain;
    chain.pathLatency (factorIndex, block);
    chain.prepareStages (rate, factorIndex, block);

    ChainBlockValues v = testsupport::chainAtDefaults();
    v.transAmount = 0.2575f;
    v.hysteresis = 6.0f;
    v.hysteresisBloom = 5.0f;
    v.clipBypass = false;
    v.analogClipTone = 9.0f;
    v.analogClipChar = 4.0f;
    v.lowShelfBypass = v.highShelfBypass = false;
    v.lowShelfGain = 3.0f;
    v.highShelfGain = -2.0f;

    const int n = block << factorIndex;
    juce::AudioBuffer<double> buffer (2, n);
    double phase = 0.0;
    const double step = 80.0 / (rate * (double) (1 << factorIndex));
    auto fill = [&] {
        for (int i = 0; i < n; ++i, phase += step)
        {
            const double s = 0.6 * std::sin (6.283185307179586 * phase);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, 0.8 * s);
        }
    };

    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        juce::dsp::AudioBlock<double> audio (buffer);
        chain.processOversampledBlock (audio, v);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    benchsupport::reportRealtimeFactor (state);
}
} // namespace

BENCHMARK_CAPTURE (runChainOnly, chain_only_1x, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runChainOnly, chain_only_2x, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runChainOnly, chain_only_4x, 2)->Unit (benchmark::kMicrosecond);

BENCHMARK_CAPTURE (runActiveChain, chain_active_1x, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runActiveChain, chain_active_2x, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runActiveChain, chain_active_4x, 2)->Unit (benchmark::kMicrosecond);
