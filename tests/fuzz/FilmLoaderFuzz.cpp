/*
 * Parses each fuzz input once and offers the document to two model sets. In the fresh set, the
 * tube and pair loaders must agree on whether to accept it. The second set already holds reference
 * weights, and its output must stay identical after a refusal. Both sets are prepared before they
 * load or run anything.
 */
#include "FuzzSupport.h"
#include "models/FilmModelSet.h"
#include "models/ModelTestDocuments.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// FiLM documents, for a one-layer engine of 8 channels so that valid inputs stay small.
namespace
{
constexpr int channels = 8, layers = 1, block = 16;

std::vector<float> response (FilmModelSet& set, FilmModelSet::Stage stage, int pattern)
{
    // Clears what an earlier run left behind, so two calls differ only if the weights do; callers
    // compare the samples with exact equality.
    set.reset();
    float input[block];
    // A ramp from -0.25 at t = 0 through zero at t = 5 to 0.5 at t = 15, so both signs are
    // exercised.
    for (int t = 0; t < block; ++t)
        input[t] = 0.05f * static_cast<float> (t - 5);
    const float* channelsIn[2] = { input, input };
    set.runBlock (stage, pattern, channelsIn, 2, block, 0.5f, 1.0f);
    std::vector<float> out;
    for (int t = 0; t < block; ++t)
        out.push_back (set.output (stage, 0, t));
    return out;
}

const modeldoc::Json& good (unsigned seed)
{
    // Built on first use and kept across inputs; any nonzero seed selects b.
    static const auto a = testdocs::filmDocument (channels, layers, 21), b = testdocs::filmDocument (channels, layers, 22);
    return seed == 0 ? a : b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto doc = modeldoc::parseDocument (data, size);

    FilmModelSet fresh (channels, layers);
    fresh.prepare (block);
    const bool tube = fresh.loadTube (doc);
    FUZZ_CHECK (fresh.tubeLoaded == tube, "loadTube's answer and the loaded flag differ");
    // The first document is known to load, so the answer depends on doc alone.
    const bool pair = fresh.loadPair (good (0), doc);
    FUZZ_CHECK (fresh.transformerLoaded == pair, "loadPair's answer and the loaded flag differ");
    FUZZ_CHECK (pair == tube, "a document loads as the tube but not as pattern B, or the other way");
    if (tube)
        (void) response (fresh, FilmModelSet::tube, 0);

    // A refused document leaves the weights the set runs on as they were.
    FilmModelSet loaded (channels, layers);
    loaded.prepare (block);
    FUZZ_CHECK (loaded.loadTube (good (0)) && loaded.loadPair (good (0), good (1)), "the reference documents do not load");
    const auto tubeBefore = response (loaded, FilmModelSet::tube, 0);
    const auto transBefore = response (loaded, FilmModelSet::transformer, 1);
    if (! loaded.loadTube (doc))
    {
        FUZZ_CHECK (! loaded.tubeLoaded, "a refused tube document left the tube loaded");
        FUZZ_CHECK (response (loaded, FilmModelSet::tube, 0) == tubeBefore, "a refused tube document changed the weights");
    }
    // Pattern 1 held good (1), so a partial write from doc would show there.
    if (! loaded.loadPair (good (0), doc))
        FUZZ_CHECK (response (loaded, FilmModelSet::transformer, 1) == transBefore, "a refused pattern document changed the weights");
    return 0;
}
