#pragma once

#include "plugin/VeltraneProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace benchsupport
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Seconds of audio per CPU second: the counter every real-time-factor benchmark reports.
inline void reportRealtimeFactor (benchmark::State& state)
{
    state.counters["realtime_factor"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

// The whole processor at 48 kHz stereo in 512-sample blocks, fed a steady sine, with the
// given parameters (real units) set before preparation.
inline void runProcessor (benchmark::State& state, int factorIndex, std::initializer_list<std::pair<const char*, float>> settings,
                          double frequency = 440.0, float amplitude = 0.5f)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    VeltraneProcessor processor;
    auto set = [&processor] (const char* id, float value) {
        auto* param = processor.getParameters().getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    };
    set ("oversample", static_cast<float> (factorIndex));
    for (const auto& [id, value] : settings)
        set (id, value);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto fill = [&] {
        for (int i = 0; i < block; ++i, phase += frequency / rate)
        {
            const float s = amplitude * static_cast<float> (std::sin (6.283185307179586 * phase));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s * 0.8f);
        }
    };
    for (int i = 0; i < 8; ++i) // past the muted blocks after preparation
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
    reportRealtimeFactor (state);
}
} // namespace benchsupport
