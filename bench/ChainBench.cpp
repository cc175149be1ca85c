// Real-time factor of the processor with the stage chain working: clipper driven into its
// knee, both shelves in, hysteresis and bloom on. Seconds of audio per CPU second.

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
} // namespace

BENCHMARK_CAPTURE (runActiveChain, chain_active_1x, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runActiveChain, chain_active_2x, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runActiveChain, chain_active_4x, 2)->Unit (benchmark::kMicrosecond);
