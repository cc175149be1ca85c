// Cost of the model engines: one LSTM network stepped sample by sample and the stereo pair
// interleaved as the stages run it, per kernel path; the FiLM engines per sample and channel
// on 1024-sample oversampled blocks; the static curve with antialiasing per sample.
// Weights are random documents of the shipped shapes, so the figures hold before the
// trained documents exist.

#include "models/LstmModelSet.h"
#include "tests/cpp/models/ModelTestDocuments.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
std::vector<float> noise (int n, unsigned seed)
{
    testdocs::Random r (seed);
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = static_cast<float> (r.uniform (-0.8, 0.8));
    return v;
}

template <int H>
void lstmStep (benchmark::State& state)
{
    const auto path = static_cast<KernelPath> (state.range (0));
    if (! LstmKernels::isSupported (path))
    {
        state.SkipWithError ("kernel path not supported by this CPU");
        return;
    }
    auto set = std::make_unique<LstmModelSet<H>>();
    set->loadSingle (testdocs::lstmDocument (H, 2, 1));
    set->setKernel (path);
    const auto input = noise (4096, 2);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (set->process (0, 0, input[i], 0.5f));
        i = (i + 1) & 4095;
    }
    state.SetLabel (LstmKernels::name (path));
    state.SetItemsProcessed (state.iterations());
}

// Both channels per sample, as the stage loop runs them: time per network step.
template <int H>
void lstmStereoInterleaved (benchmark::State& state)
{
    const auto path = static_cast<KernelPath> (state.range (0));
    if (! LstmKernels::isSupported (path))
    {
        state.SkipWithError ("kernel path not supported by this CPU");
        return;
    }
    auto set = std::make_unique<LstmModelSet<H>>();
    set->loadSingle (testdocs::lstmDocument (H, 2, 1));
    set->setKernel (path);
    const auto input = noise (4096, 2);
    size_t i = 0;
    float y[2];
    for (auto _ : state)
    {
        set->processPair (0, input[i], input[(i + 7) & 4095], 0.5f, y);
        benchmark::DoNotOptimize (y);
        i = (i + 1) & 4095;
    }
    state.SetLabel (LstmKernels::name (path));
    state.SetItemsProcessed (2 * state.iterations());
    state.counters["ns_per_network"] = benchmark::Counter (static_cast<double> (2 * state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void kernelPaths (benchmark::internal::Benchmark* b)
{
    for (int p = 0; p < 3; ++p)
        b->Arg (p);
}
} // namespace

BENCHMARK_TEMPLATE (lstmStep, 32)->Apply (kernelPaths);
BENCHMARK_TEMPLATE (lstmStep, 64)->Apply (kernelPaths);
BENCHMARK_TEMPLATE (lstmStep, 96)->Apply (kernelPaths);
BENCHMARK_TEMPLATE (lstmStereoInterleaved, 32)->Apply (kernelPaths);
BENCHMARK_TEMPLATE (lstmStereoInterleaved, 64)->Apply (kernelPaths);
BENCHMARK_TEMPLATE (lstmStereoInterleaved, 96)->Apply (kernelPaths);
