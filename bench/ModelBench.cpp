// Cost of the model engines: one LSTM network stepped sample by sample and the stereo pair
// interleaved as the stages run it, per kernel path; the FiLM engines per sample and channel
// on 1024-sample oversampled blocks; the static curve with antialiasing per sample.
// Weights are random documents of the shipped shapes, so the figures hold before the
// trained documents exist.

#include "bench/BenchSupport.h"
#include "dsp/StageChain.h"
#include "models/FilmModelSet.h"
#include "models/ModelAssets.h"
#include "models/LstmModelSet.h"
#include "models/StaticCurveSet.h"
#include "tests/cpp/ChainDefaults.h"
#include "tests/cpp/models/ModelTestDocuments.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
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

namespace
{
// One stereo 1024-sample oversampled block through the tube networks: time per sample and channel.
void filmBlock (benchmark::State& state)
{
    const int channels = static_cast<int> (state.range (0)), layers = static_cast<int> (state.range (1));
    constexpr int block = 1024;
    FilmModelSet set (channels, layers);
    set.loadTube (testdocs::filmDocument (channels, layers, 1));
    set.prepare (block);
    std::vector<float> left = noise (block, 3), right = noise (block, 4);
    const float* x[2] = { left.data(), right.data() };
    for (auto _ : state)
    {
        set.runBlock (FilmModelSet::tube, 0, x, 2, block, 0.5f, 1.2589254f);
        benchmark::DoNotOptimize (set.output (FilmModelSet::tube, 1, block - 1));
    }
    state.counters["ns_per_sample_channel"] = benchmark::Counter (static_cast<double> (2 * block) * static_cast<double> (state.iterations()),
                                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The static curve path at 2x: antialiased lookup over ten 2048-point curves, per sample.
void staticCurveAdaa (benchmark::State& state)
{
    std::vector<std::pair<double, std::function<double (double)>>> shapes;
    for (int e = 0; e < 10; ++e)
        shapes.push_back ({ e / 9.0, [e] (double x) { return std::tanh ((1.0 + e) * x) / (1.0 + 0.1 * e); } });
    const auto doc = testdocs::curveDocument (2048, shapes);
    StaticCurveSet set;
    set.load (doc);
    const auto input = noise (4096, 5);
    StaticCurveSet::AdaaMemory memory;
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (set.apply (memory, static_cast<double> (input[i]), 0.63f, 1.2589254f, 1));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed (state.iterations());
}

// What a bypass release or a factor change costs the audio thread in one set: reset() on a set
// prepared as the plug-in prepares it at 48 kHz (512-sample blocks, factors up to 4x).
void filmReset (benchmark::State& state)
{
    const int channels = static_cast<int> (state.range (0)), layers = static_cast<int> (state.range (1));
    FilmModelSet set (channels, layers);
    set.loadTube (testdocs::filmDocument (channels, layers, 1));
    set.prepare (4 * 512, 4 * 48000.0 / 96000.0);
    for (auto _ : state)
    {
        set.reset();
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (filmBlock)->Args ({ 8, 10 })->Args ({ 16, 10 })->Args ({ 24, 20 })->Unit (benchmark::kMicrosecond);
BENCHMARK (filmReset)->Args ({ 8, 10 })->Args ({ 16, 10 })->Args ({ 24, 20 })->Unit (benchmark::kMicrosecond);
BENCHMARK (staticCurveAdaa);

// The whole plug-in's real-time factor in every model mode at 1x, 2x and 4x (factor 0, 1, 2), tube and
// transformer both switched in (48 kHz stereo, 512-sample blocks).

namespace
{
void modelMode (benchmark::State& state)
{
    const auto mode = static_cast<float> (state.range (0));
    const int factorIndex = static_cast<int> (state.range (1));
    const bool standard = state.range (2) != 0;
    benchsupport::runProcessor (state, factorIndex,
                                { { "modelMode", mode }, { "standardMode", standard ? 1.0f : 0.0f }, { "tubeBypass", 0.0f }, { "transBypass", 0.0f } });

    // Which engines the embedded documents gave this mode (missing ones fall back to 32 units).
    static const ModelAssets assets;
    EngineInputs in;
    in.mode = modelModeFromIndex (static_cast<int> (state.range (0)));
    in.standard = standard;
    in.tubeActive = in.transActive = true;
    in.loaded = assets.loadedEngines();
    const auto choice = resolveEngines (in);
    static const char* names[] = { "static", "lstm32", "lstm64", "lstm96", "film16", "film24", "film8" };
    // A stage without its 32-unit set never runs.
    state.SetLabel (std::string ("tube ") + (assets.tubeEnabled() ? names[static_cast<int> (tubeEngine (choice, in.loaded))] : "off")
                    + ", transformer " + (assets.transformerEnabled() ? names[static_cast<int> (transformerEngine (choice, in.loaded))] : "off"));
}

void everyMode (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "mode", "factor", "standard" });
    for (int factor : { 0, 1, 2 })
    {
        b->Args ({ 0, factor, 1 }); // Standard: static curves
        for (int mode = 1; mode <= 6; ++mode)
            b->Args ({ mode, factor, 0 });
    }
}
} // namespace

BENCHMARK (modelMode)->Apply (everyMode)->Unit (benchmark::kMicrosecond);

// The oversampled chain alone in every model mode, on random documents of the shipped shapes
// (so every engine exists whatever the embedded set holds): tube and transformer at their
// default amounts, 48 kHz host rate, 512-sample host blocks, real-time factor per host second.
namespace
{
const ModelAssets& syntheticAssets()
{
    static const ModelAssets assets ([] (const char* name) -> testdocs::Json {
        const std::string n (name);
        const unsigned seed = static_cast<unsigned> (n.size());
        auto endsWith = [&n] (const char* tail) { const std::string t (tail); return n.size() >= t.size() && n.compare (n.size() - t.size(), t.size(), t) == 0; };
        if (n.rfind ("model_", 0) == 0)
            return testdocs::lstmDocument (endsWith ("_96_json") ? 96 : (endsWith ("_64_json") ? 64 : 32), 2, seed, 1.0, true);
        if (n.rfind ("film_", 0) == 0)
            return endsWith ("_plus_json") ? testdocs::filmDocument (24, 20, seed) : testdocs::filmDocument (endsWith ("10L8ch_json") ? 8 : 16, 10, seed);
        if (n.rfind ("static_curves_", 0) == 0)
        {
            std::vector<std::pair<double, std::function<double (double)>>> shapes;
            for (int e = 0; e < 10; ++e)
                shapes.push_back ({ e / 9.0, [e] (double x) { return std::tanh ((1.0 + 0.3 * e) * x); } });
            return testdocs::curveDocument (2048, shapes);
        }
        return testdocs::Json::object();
    });
    return assets;
}

void chainModelMode (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0)), factorIndex = static_cast<int> (state.range (1));
    constexpr int hostBlock = 512;
    const int n = hostBlock << factorIndex;
    auto& assets = const_cast<ModelAssets&> (syntheticAssets());
    auto chain = std::make_unique<StageChain>();
    chain->setModels (&assets);
    chain->pathLatency (factorIndex, hostBlock);
    chain->prepareStages (48000.0, factorIndex, hostBlock);

    ChainBlockValues v = testsupport::chainAtDefaults();
    v.tubeAmount = v.transAmount = 0.2575f;
    v.modelMode = mode;
    v.standardMode = state.range (2) != 0;
    juce::AudioBuffer<float> buffer (2, n);
    const auto input = noise (n, 6);
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), n);
        juce::dsp::AudioBlock<float> block (buffer);
        chain->processOversampledBlock (block, v);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_factor"] = benchmark::Counter (static_cast<double> (state.iterations()) * hostBlock / 48000.0, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (chainModelMode)->Apply (everyMode)->Unit (benchmark::kMicrosecond);
