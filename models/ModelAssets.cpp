/*
 * Fills a set of tube and transformer engines, curves and filter values, either by parsing
 * documents or by sharing what another object has parsed. The default constructor takes the second
 * way: embedded() hands out one parsed object for the process, and parsedSource keeps it
 * referenced. load() does the parsing and leaves defaults in place where a document lacks a value.
 * After that, prepare(), setStageRate(), setKernel() and the resets pass each setting on to the
 * engines this object owns, with rates first divided by trainingRate.
 */
#include "models/ModelAssets.h"

#include <mutex>

namespace
{
using modeldoc::isEmptyDocument;
using modeldoc::Json;

// The caller's fc and q already hold defaults, and each is overwritten only by a number. An entry
// with "fc" alone therefore changes the frequency and leaves Q at, say, 0.707.
void readFilter (const Json& doc, const char* key, float& fc, float& q)
{
    if (! doc.is_object())
        return;
    const auto entry = doc.find (key);
    if (entry == doc.end() || ! entry->is_object())
        return;
    if (const auto f = entry->find ("fc"); f != entry->end() && f->is_number())
        fc = f->get<float>();
    if (const auto v = entry->find ("Q"); v != entry->end() && v->is_number())
        q = v->get<float>();
}
} // namespace

// embedded() builds its object through the DocumentSource constructor, not this one, so the
// delegation does not recurse.
ModelAssets::ModelAssets() : ModelAssets (embedded(), ShareTag {})
{
}

// The LSTM sets have to exist before load() runs, since it dereferences them. parsedSource stays
// null here because this object does its own parsing.
ModelAssets::ModelAssets (const DocumentSource& source)
    : tubeLstm32 (std::make_unique<LstmModelSet<32>>()), transLstm32 (std::make_unique<LstmModelSet<32>>()),
      tubeLstm64 (std::make_unique<LstmModelSet<64>>()), transLstm64 (std::make_unique<LstmModelSet<64>>()),
      tubeLstm96 (std::make_unique<LstmModelSet<96>>()), transLstm96 (std::make_unique<LstmModelSet<96>>())
{
    load (source);
}

// Members are initialised in the order of their declaration, where parsedSource comes last. The
// copies from `parsed` are thus finished before it is moved away; declaring parsedSource earlier
// would make them read a null pointer. Curve sets are shared by pointer, expansion and filters
// copied by value.
ModelAssets::ModelAssets (std::shared_ptr<const ModelAssets> parsed, ShareTag)
    : tubeLstm32 (std::make_unique<LstmModelSet<32>>()), transLstm32 (std::make_unique<LstmModelSet<32>>()),
      tubeLstm64 (std::make_unique<LstmModelSet<64>>()), transLstm64 (std::make_unique<LstmModelSet<64>>()),
      tubeLstm96 (std::make_unique<LstmModelSet<96>>()), transLstm96 (std::make_unique<LstmModelSet<96>>()),
      tubeCurves (parsed->tubeCurves), transCurvesA (parsed->transCurvesA), transCurvesB (parsed->transCurvesB),
      expansion (parsed->expansion), filters (parsed->filters), parsedSource (std::move (parsed))
{
    // `parsed` is null after the move, so the body reads through the member.
    const auto& p = *parsedSource;
    tubeLstm32->shareWeightsFrom (*p.tubeLstm32);
    transLstm32->shareWeightsFrom (*p.transLstm32);
    tubeLstm64->shareWeightsFrom (*p.tubeLstm64);
    transLstm64->shareWeightsFrom (*p.transLstm64);
    tubeLstm96->shareWeightsFrom (*p.tubeLstm96);
    transLstm96->shareWeightsFrom (*p.transLstm96);
    film16.shareWeightsFrom (p.film16);
    film24.shareWeightsFrom (p.film24);
    film8.shareWeightsFrom (p.film8);
}

std::shared_ptr<const ModelAssets> ModelAssets::embedded()
{
    // Instances are created on the host's message thread, but nothing promises one thread.
    static std::mutex lock;
    // A weak reference does not keep the documents in memory by itself: once the last holder is
    // gone they are freed, and the next call parses them again.
    static std::weak_ptr<const ModelAssets> cache;
    const std::lock_guard<std::mutex> hold (lock);
    if (auto parsed = cache.lock())
        return parsed;
    // Parsing happens with the lock held, so a second thread arriving meanwhile waits and then
    // finds the finished object in the cache.
    auto parsed = std::make_shared<const ModelAssets> (DocumentSource ([] (const char* name) { return modeldoc::loadDocument (name); }));
    cache = parsed;
    return parsed;
}

void ModelAssets::load (const DocumentSource& source)
{
    // 32-unit LSTMs, with the single-input default document standing in for missing ones.
    {
        const Json fallback = source ("default_model_json");
        const Json tube = source ("model_tube_R_lstm_sd_json");
        // The fallback replaces the tube document only when that one is empty and the fallback is
        // not; with both empty, loadSingle() receives the empty document.
        tubeLstm32->loadSingle (isEmptyDocument (tube) && ! isEmptyDocument (fallback) ? fallback : tube);

        const Json a = source ("model_trans_A_lstm_sd_json");
        const Json b = source ("model_trans_B_lstm_sd_json");
        // One missing half replaces both: with A present and B empty, the fallback is loaded
        // twice, so a trained A is not paired with a fallback B.
        if ((isEmptyDocument (a) || isEmptyDocument (b)) && ! isEmptyDocument (fallback))
            transLstm32->loadPair (fallback, fallback);
        else
            transLstm32->loadPair (a, b);
    }

    {
        const Json doc = source ("filter_coefficients_json");
        readFilter (doc, "tube_lpf", filters.tubeLpfFc, filters.tubeLpfQ);
        readFilter (doc, "xfmr_hpf", filters.xfmrHpfFc, filters.xfmrHpfQ);
        readFilter (doc, "tube_hpf", filters.tubeHpfFc, filters.tubeHpfQ);
    }

    // Compensation is computed from the loaded entries, so it has to follow load(). The pointer is
    // non-null even when loading fails; callers tell the cases apart by the set's own state. The
    // set becomes const here because several instances may share it.
    auto loadCurves = [&source] (const char* name) {
        auto set = std::make_shared<StaticCurveSet>();
        set->load (source (name));
        set->buildLevelCompensation();
        return std::shared_ptr<const StaticCurveSet> (std::move (set));
    };
    tubeCurves = loadCurves ("static_curves_tube_R_json");
    transCurvesA = loadCurves ("static_curves_trans_A_json");
    transCurvesB = loadCurves ("static_curves_trans_B_json");

    film16.loadTube (source ("film_tube_R_json"));
    film16.loadPair (source ("film_trans_A_json"), source ("film_trans_B_json"));
    film24.loadTube (source ("film_tube_R_plus_json"));
    film24.loadPair (source ("film_trans_A_plus_json"), source ("film_trans_B_plus_json"));
    film8.loadTube (source ("film_tube_R_10L8ch_json"));
    film8.loadPair (source ("film_trans_A_10L8ch_json"), source ("film_trans_B_10L8ch_json"));

    // The 64- and 96-unit sets get their documents as they come, without the fallback used for the
    // 32-unit ones.
    tubeLstm64->loadSingle (source ("model_tube_R_lstm_sd_64_json"));
    transLstm64->loadPair (source ("model_trans_A_lstm_sd_64_json"), source ("model_trans_B_lstm_sd_64_json"));
    tubeLstm96->loadSingle (source ("model_tube_R_lstm_sd_96_json"));
    transLstm96->loadPair (source ("model_trans_A_lstm_sd_96_json"), source ("model_trans_B_lstm_sd_96_json"));

    {
        const Json doc = source ("expansion_diff_hardware_json");
        // Only the normaliser is used: the expansion term itself is a fixed polynomial, and the
        // measured curve beside it just tells the document is complete.
        if (doc.is_object())
        {
            const auto curve = doc.find ("diff_curve");
            if (curve != doc.end() && curve->is_array() && ! curve->empty())
            {
                // A document with a curve but no numeric factor still counts as loaded and keeps
                // the factor at 1.0.
                if (const auto nf = doc.find ("norm_factor_R"); nf != doc.end() && nf->is_number())
                    expansion.normFactorR = nf->get<float>();
                expansion.loaded = true;
            }
        }
    }
}

// The FiLM sets are sized by ratio: a maxStageRate of 192000 gives 2 steps per training step. This
// clears every history, so it belongs before processing starts.
void ModelAssets::prepare (int maxBlock, double maxStageRate)
{
    for (auto* film : { &film16, &film24, &film8 })
        film->prepare (maxBlock, maxStageRate / trainingRate);
    resetAllState();
}

// The ratio may be fractional: 192000 gives 2.0, 88200 gives 0.91875. The rate should not exceed
// the maxStageRate given to prepare(), which sized the FiLM buffers. No reset is called here; a
// caller who wants cleared histories asks for it separately.
void ModelAssets::setStageRate (double rate) noexcept
{
    const double steps = rate / trainingRate;
    for (auto* film : { &film16, &film24, &film8 })
        film->setRateRatio (steps);
    tubeLstm32->setStateDelay (steps);
    transLstm32->setStateDelay (steps);
    tubeLstm64->setStateDelay (steps);
    transLstm64->setStateDelay (steps);
    tubeLstm96->setStateDelay (steps);
    transLstm96->setStateDelay (steps);
}

// Builds on resetStageState(), so an engine added there is cleared here as well.
void ModelAssets::resetAllState() noexcept
{
    resetStageState();
    tubeLstm64->reset();
    transLstm64->reset();
    tubeLstm96->reset();
    transLstm96->reset();
}

void ModelAssets::resetStageState() noexcept
{
    tubeLstm32->reset();
    transLstm32->reset();
    for (auto* film : { &film16, &film24, &film8 })
        film->reset();
}

// Tube and transformer halves are reported separately, since each is loaded from its own documents
// and one can be there without the other.
LoadedEngines ModelAssets::loadedEngines() const noexcept
{
    LoadedEngines l;
    l.tubeLstm32 = tubeLstm32->loaded;
    l.transLstm32 = transLstm32->loaded;
    l.tubeLstm64 = tubeLstm64->loaded;
    l.transLstm64 = transLstm64->loaded;
    l.tubeLstm96 = tubeLstm96->loaded;
    l.transLstm96 = transLstm96->loaded;
    l.tubeFilm16 = film16.tubeLoaded;
    l.transFilm16 = film16.transformerLoaded;
    l.tubeFilm24 = film24.tubeLoaded;
    l.transFilm24 = film24.transformerLoaded;
    l.tubeFilm8 = film8.tubeLoaded;
    l.transFilm8 = film8.transformerLoaded;
    return l;
}

// Reaches only the engines owned by this object, not those of the shared object behind
// parsedSource.
void ModelAssets::setKernel (KernelPath path) noexcept
{
    tubeLstm32->setKernel (path);
    transLstm32->setKernel (path);
    tubeLstm64->setKernel (path);
    transLstm64->setKernel (path);
    tubeLstm96->setKernel (path);
    transLstm96->setKernel (path);
    for (auto* film : { &film16, &film24, &film8 })
        film->setKernel (path);
}

// The result points into this object and is valid only as long as it lives. Non-null does not mean
// loaded; loadedEngines() tells that.
FilmModelSet* ModelAssets::filmFor (StageEngine engine) noexcept
{
    switch (engine)
    {
        case StageEngine::film16: return &film16;
        case StageEngine::film24: return &film24;
        case StageEngine::film8: return &film8;
        // The remaining engines are listed instead of using a default, so that compilers can warn
        // when a new enumerator is not handled.
        case StageEngine::staticCurve:
        case StageEngine::lstm32:
        case StageEngine::lstm64:
        case StageEngine::lstm96: break;
    }
    return nullptr;
}
