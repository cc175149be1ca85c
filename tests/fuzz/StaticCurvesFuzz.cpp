/*
 * Checks that the curve loader's answer and flags agree for arbitrary bytes, then evaluates an
 * accepted set over a grid of gains, factor indexes and inputs, discarding the results.
 */
#include "FuzzSupport.h"
#include "models/StaticCurveSet.h"

#include <cstddef>
#include <cstdint>

// Static transfer-curve documents, then every way the stages read a loaded set.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto doc = modeldoc::parseDocument (data, size);
    StaticCurveSet set;
    const bool loaded = set.load (doc);
    FUZZ_CHECK (set.loaded == loaded, "load's answer and the loaded flag differ");
    FUZZ_CHECK (! set.hasAntiderivative || loaded, "a refused set claims an antiderivative");
    // Runs before the early return, so a refused set goes through it too.
    set.buildLevelCompensation();
    if (! loaded)
        return 0;

    for (float g : { -0.5f, 0.0f, 0.3f, 1.0f, 2.0f })
    {
        (void) set.levelCompensation (g);
        for (int factorIndex = 0; factorIndex < 3; ++factorIndex)
        {
            // Fresh for each gain and index, then carried across all nine inputs; the repeated 0.2
            // makes two consecutive inputs equal, a step of zero.
            StaticCurveSet::AdaaMemory memory;
            for (double x : { -1.5, -1.0, -0.2, 0.0, 0.2, 0.2, 0.9, 1.0, 3.0 })
                (void) set.apply (memory, x, g, 1.0f, factorIndex);
        }
    }
    return 0;
}
