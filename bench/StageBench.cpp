// Single stages of the oversampled chain on a stereo pair at the 2x stage rate (96 kHz), in
// 1024-sample blocks: nanoseconds per block, and stereo samples per second.

#include "dsp/HysteresisCore.h"
#include "dsp/WowModulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double stageRate = 96000.0;
constexpr int stageBlock = 1024;

// A band tone with a little noise on both channels, the right one at another level and phase.
void fillStereo (std::vector<double>& left, std::vector<double>& right, double& phase)
{
    juce::Random random (3);
    for (size_t i = 0; i < left.size(); ++i, phase += 70.0 / stageRate)
    {
        const double tone = 0.4 * std::sin (6.283185307179586 * phase);
        left[i] = tone + 0.01 * (random.nextDouble() - 0.5);
        right[i] = 0.6 * std::cos (6.283185307179586 * phase) + 0.01 * (random.nextDouble() - 0.5);
    }
}

// The default setting: hysteresis 2.5, four-pole sub filter, no bloom (argument 1: bloom on).
HysteresisCore preparedCore (bool bloom)
{
    HysteresisCore core;
    core.prepare (stageRate, 2);
    core.retune (0.25f);
    core.setSubFilterOrder (2);
    core.setBloom (bloom ? 0.5f : 0.0f);
    return core;
}

void hysteresisPerSample (benchmark::State& state)
{
    auto core = preparedCore (state.range (0) != 0);
    std::vector<double> left (stageBlock), right (stageBlock);
    double phase = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        fillStereo (left, right, phase);
        state.ResumeTiming();
        for (int i = 0; i < stageBlock; ++i)
        {
            left[(size_t) i] = core.processSample (0, true, left[(size_t) i], 0.25f);
            right[(size_t) i] = core.processSample (1, true, right[(size_t) i], 0.25f);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    state.SetItemsProcessed (state.iterations() * stageBlock);
}

void hysteresisStereo (benchmark::State& state)
{
    auto core = preparedCore (state.range (0) != 0);
    std::vector<double> left (stageBlock), right (stageBlock);
    const std::vector<float> amounts (stageBlock, 0.25f);
    double phase = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        fillStereo (left, right, phase);
        state.ResumeTiming();
        core.processStereo (left.data(), right.data(), amounts.data(), stageBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    state.SetItemsProcessed (state.iterations() * stageBlock);
}

// The wow at the host rate (48 kHz), default depth, 512-sample stereo blocks in float.
void wow (benchmark::State& state)
{
    WowModulator w;
    w.setSeed (1);
    w.prepare (48000.0);
    constexpr int n = 512;
    std::vector<float> input (n), left (n), right (n);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = 0.5f * (float) std::sin (6.283185307179586 * 440.0 * i / 48000.0);
    float* channels[] = { left.data(), right.data() };
    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), left.begin());
        std::copy (input.begin(), input.end(), right.begin());
        w.process (channels, 2, n, 1.0f, true);
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
}
} // namespace

BENCHMARK (hysteresisPerSample)->ArgName ("bloom")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (hysteresisStereo)->ArgName ("bloom")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (wow)->Unit (benchmark::kMicrosecond);
