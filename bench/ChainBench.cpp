// Real-time factor with the stage chain working: clipper driven into its knee, both shelves in,
// hysteresis and bloom on. Seconds of audio per CPU second, for the whole processor and for
// the chain alone.

#include "plugin/VeltraneProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void setChainParameter (VeltraneProcessor& p, const char* id, float realValue)
{
    auto* param = p.getParameters().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}

void runActiveChain (benchmark::State& state, int factorIndex)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    VeltraneProcessor processor;
    setChainParameter (processor, "oversample", static_cast<float> (factorIndex));
    setChainParameter (processor, "clipBypass", 0.0f);
    setChainParameter (processor, "analogClipTone", 9.0f);
    setChainParameter (processor, "analogClipChar", 4.0f);
    setChainParameter (processor, "lowShelfBypass", 0.0f);
    setChainParameter (processor, "highShelfBypass", 0.0f);
    setChainParameter (processor, "lowShelfGain", 3.0f);
    setChainParameter (processor, "highShelfGain", -2.0f);
    setChainParameter (processor, "transBypass", 0.0f);
    setChainParameter (processor, "hysteresisBypass", 0.0f);
    setChainParameter (processor, "hysteresis", 6.0f);
    setChainParameter (processor, "hysteresisBloom", 5.0f);
    setChainParameter (processor, "hpfBypass", 0.0f);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto fill = [&]
    {
        for (int i = 0; i < block; ++i, phase += 80.0 / rate)
        {
            const float s = 0.6f * static_cast<float> (std::sin (6.283185307179586 * phase));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s * 0.8f);
        }
    };
    for (int i = 0; i < 8; ++i)
    {
        fill();
        processor.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        fill();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_factor"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

// The chain on its own with the transformer seam switched in, so the hysteresis core and bloom
// run whether or not the transformer's model has loaded. Oversampling filters are not included.
void runChainOnly (benchmark::State& state, int factorIndex)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    StageChain chain;
    chain.pathLatency (factorIndex, block);
    chain.prepareStages (rate, factorIndex, block);

    ChainBlockValues v;
    v.transAmount = 0.2575f;
    v.hysteresis = 6.0f;
    v.hysteresisBloom = 5.0f;
    v.clipOn = true;
    v.clipDriveDb = 9.0f;
    v.clipCharacter = 4.0f;
    v.lowShelfOn = v.highShelfOn = true;
    v.lowShelfGainDb = 3.0f;
    v.highShelfGainDb = -2.0f;

    const int n = block << factorIndex;
    juce::AudioBuffer<double> buffer (2, n);
    double phase = 0.0;
    const double step = 80.0 / (rate * (double) (1 << factorIndex));
    auto fill = [&]
    {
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
    state.counters["realtime_factor"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (runChainOnly, chain_only_1x, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runChainOnly, chain_only_2x, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runChainOnly, chain_only_4x, 2)->Unit (benchmark::kMicrosecond);

BENCHMARK_CAPTURE (runActiveChain, chain_active_1x, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runActiveChain, chain_active_2x, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runActiveChain, chain_active_4x, 2)->Unit (benchmark::kMicrosecond);
