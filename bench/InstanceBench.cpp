// What an instance costs a host: creation time and heap for 1 and for 16 instances prepared
// at 48 kHz, against parsing the embedded model documents (what every instance paid before
// the parsed data was shared).

#include "BenchSupport.h"

#include "models/ModelAssets.h"

#include <malloc.h>

#include <memory>
#include <vector>

namespace
{
double heapBytes()
{
    return static_cast<double> (mallinfo2().uordblks);
}

void createInstances (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto count = static_cast<size_t> (state.range (0));
    double heap = 0.0;
    for (auto _ : state)
    {
        const double before = heapBytes();
        std::vector<std::unique_ptr<VeltraneProcessor>> instances;
        for (size_t i = 0; i < count; ++i)
        {
            instances.push_back (std::make_unique<VeltraneProcessor>());
            instances.back()->prepareToPlay (benchsupport::rate, benchsupport::block);
        }
        heap = heapBytes() - before;
        state.PauseTiming();
        instances.clear(); // the last one frees the shared data: the next round parses again
        state.ResumeTiming();
    }
    state.counters["heap_MiB"] = heap / (1024.0 * 1024.0);
    state.counters["heap_MiB_per_instance"] = heap / (1024.0 * 1024.0) / static_cast<double> (count);
}

void parseEmbeddedDocuments (benchmark::State& state)
{
    double heap = 0.0;
    for (auto _ : state)
    {
        const double before = heapBytes();
        const ModelAssets assets ([] (const char* name) { return modeldoc::loadDocument (name); });
        heap = heapBytes() - before;
        benchmark::DoNotOptimize (&assets);
    }
    state.counters["heap_MiB"] = heap / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK (createInstances)->Arg (1)->Arg (16)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (parseEmbeddedDocuments)->Unit (benchmark::kMillisecond)->Iterations (3);
