// Cost of the FiLM forward pass per compiled path (portable, AVX2, AVX-512) and engine size,
// on stereo oversampled blocks of 1024 samples and of 128 (the short-block case, where the
// layer histories weigh most), at the training rate and at 88.2 kHz (where every dilated tap
// falls between two samples and is taken from both); and the whole plug-in's real-time factor in the three FiLM
// model modes at 2x, tube and transformer both switched in.

#include "bench/BenchSupport.h"
#include "models/FilmModelSet.h"
#include "tests/cpp/models/ModelTestDocuments.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
std::vector<float> filmNoise (int n, unsigned seed)
{
    testdocs::Random r (seed);
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = static_cast<float> (r.uniform (-0.8, 0.8));
    return v;
}

int layersOf (int channels) { return channels == 24 ? 20 : 10; }

// Time per sample and audio channel of one stereo block through the tube networks.
void filmKernel (benchmark::State& state)
{
    const int channels = static_cast<int> (state.range (0));
    const auto path = static_cast<KernelPath> (state.range (1));
    const int block = static_cast<int> (state.range (2));
    const double rateRatio = static_cast<double> (state.range (3)) / 96000.0;
    if (! LstmKernels::isSupported (path))
    {
        state.SkipWithError ("kernel path not supported by this CPU");
        return;
    }
    state.SetLabel (LstmKernels::name (path));
    FilmModelSet set (channels, layersOf (channels));
    set.loadTube (testdocs::filmDocument (channels, layersOf (channels), 1));
    set.setKernel (path);
    set.prepare (block, rateRatio);
    set.setRateRatio (rateRatio);
    const auto left = filmNoise (block, 3), right = filmNoise (block, 4);
    const float* x[2] = { left.data(), right.data() };
    for (auto _ : state)
    {
        set.runBlock (FilmModelSet::tube, 0, x, 2, block, 0.5f, 1.2589254f);
        benchmark::DoNotOptimize (set.output (FilmModelSet::tube, 1, block - 1));
    }
    state.counters["ns_per_sample_channel"] = benchmark::Counter (static_cast<double> (2 * block) * static_cast<double> (state.iterations()),
                                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void everyPathAndSize (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "channels", "path", "block", "rate" });
    for (int block : { 1024, 128 })
        for (int rate : { 96000, 88200 })
            for (int channels : { 8, 16, 24 })
                for (int path = 0; path < 3; ++path)
                    if (block == 1024 || rate == 96000)
                        b->Args ({ channels, path, block, rate });
}

// The processor at 2x in Hybrid- (6, 8 channels), Hybrid (1, 16) and Hybrid+ (5, 24).
void filmModePlugin (benchmark::State& state)
{
    benchsupport::runProcessor (state, 1,
                                { { "modelMode", static_cast<float> (state.range (0)) }, { "standardMode", 0.0f }, { "tubeBypass", 0.0f }, { "transBypass", 0.0f } });
}
} // namespace

BENCHMARK (filmKernel)->Apply (everyPathAndSize)->Unit (benchmark::kMicrosecond);
BENCHMARK (filmModePlugin)->ArgName ("mode")->Arg (6)->Arg (1)->Arg (5)->Unit (benchmark::kMicrosecond);
