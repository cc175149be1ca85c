#include "FuzzSupport.h"
#include "models/ModelAssets.h"

#include <cstddef>
#include <cstdint>

// Every document the plug-in embeds comes through one source; here each name gets the fuzzed
// document, so each loader, the fallback rules and the filter and expansion readers see it.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto doc = modeldoc::parseDocument (data, size);
    ModelAssets assets ([&doc] (const char*) { return doc; });

    // The flags the editor and the engine choice read agree with what the sets hold, and with
    // what the loaders say about the same document on their own.
    const auto engines = assets.loadedEngines();
    FUZZ_CHECK (engines.tubeLstm32 == assets.tubeLstm32->loaded && engines.transLstm32 == assets.transLstm32->loaded,
                "loaded engines disagree with the 32-unit sets");
    FUZZ_CHECK (engines.tubeFilm8 == assets.film8.tubeLoaded && engines.transFilm8 == assets.film8.transformerLoaded,
                "loaded engines disagree with the FiLM set");
    FUZZ_CHECK (assets.tubeEnabled() == LstmModelSet<32>().loadSingle (doc), "the tube stage's flag differs from its document");
    FUZZ_CHECK (assets.tubeCurves->loaded == StaticCurveSet().load (doc), "the curve set's flag differs from its document");
    if (modeldoc::isEmptyDocument (doc))
        FUZZ_CHECK (! assets.tubeEnabled() && ! assets.transformerEnabled() && ! assets.expansion.loaded,
                    "something loaded from no document");

    assets.prepare (64);
    assets.resetStageState();
    return 0;
}
