#include "FuzzSupport.h"
#include "models/LstmModelSet.h"
#include "models/ModelTestDocuments.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// LSTM documents: one network (tube), a pattern pair (transformer), and one pattern replaced.
namespace
{
using Set = LstmModelSet<32>;

// What a set's networks answer to a fixed input, from a cleared state.
std::vector<float> response (Set& set)
{
    set.reset();
    std::vector<float> out;
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int t = 0; t < 8; ++t)
            out.push_back (set.process (pattern, 0, 0.1f * static_cast<float> (t - 3), 0.5f));
    return out;
}

const modeldoc::Json& goodA()
{
    static const auto doc = testdocs::lstmDocument (32, 2, 11);
    return doc;
}

const modeldoc::Json& goodB()
{
    static const auto doc = testdocs::lstmDocument (32, 2, 12);
    return doc;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto doc = modeldoc::parseDocument (data, size);

    Set single;
    const bool singleLoaded = single.loadSingle (doc);
    FUZZ_CHECK (single.loaded == singleLoaded, "loadSingle's answer and the loaded flag differ");

    Set pair;
    const bool pairLoaded = pair.loadPair (goodA(), doc);
    FUZZ_CHECK (pair.loaded == pairLoaded, "loadPair's answer and the loaded flag differ");
    FUZZ_CHECK (pairLoaded == singleLoaded, "a document loads alone but not as pattern B, or the other way");

    // A refused document leaves the pattern's weights exactly as they were.
    Set loaded;
    FUZZ_CHECK (loaded.loadPair (goodA(), goodB()), "the reference documents do not load");
    const auto before = response (loaded);
    for (int pattern = 0; pattern < 2; ++pattern)
        if (! loaded.loadDocument (pattern, doc))
            FUZZ_CHECK (response (loaded) == before, "a refused document changed the weights");
    return 0;
}
