// Real-time factor of the whole processor at its defaults: seconds of audio per CPU second.

#include "BenchSupport.h"

namespace
{
void runDefaults (benchmark::State& state, int factorIndex)
{
    benchsupport::runProcessor (state, factorIndex, {});
}
} // namespace

BENCHMARK_CAPTURE (runDefaults, defaults_1x, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runDefaults, defaults_2x, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (runDefaults, defaults_4x, 2)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
