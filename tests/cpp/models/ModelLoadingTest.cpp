/*
 * Checks how model documents become engines: parsing JSON text, loading LSTM, FiLM and curve sets
 * from it, and assembling all of them in ModelAssets. The early tests feed damaged documents
 * straight to the parser and the loaders, which must answer with an empty document, a default or a
 * refusal. The ModelAssets tests go one level up: a map of made documents takes the place of the
 * embedded resources, so each test decides which names exist and sees which engines come up. The
 * last test uses the embedded documents themselves, and there a single missing one is a failure.
 */
#include "ModelTestDocuments.h"

#include "models/ModelAssets.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <string>

namespace
{
using testdocs::Json;

std::string dump (const Json& doc) { return doc.dump(); }

Json parse (const std::string& text) { return modeldoc::parseDocument (text.data(), text.size()); }
} // namespace

// Parse faults and absent metadata must come back as values. No call here is wrapped in a try
// block, so an exception would fail the test by itself.
TEST (ModelDocuments, ParsingAndMetadataNeverThrow)
{
    EXPECT_TRUE (modeldoc::isEmptyDocument (parse ("{}")));
    EXPECT_TRUE (modeldoc::isEmptyDocument (parse ("[1")));            // 2 bytes: too short to count
    EXPECT_TRUE (modeldoc::isEmptyDocument (parse ("{\"a\": [1, 2"))); // broken
    EXPECT_TRUE (modeldoc::isEmptyDocument (modeldoc::parseDocument (nullptr, 0)));
    // A name that no resource has gives the same empty document as broken text, so a caller can
    // test for both in one way.
    EXPECT_TRUE (modeldoc::isEmptyDocument (modeldoc::loadDocument ("no_such_document_json")));

    // Exactly the byte count is parsed: what follows is never read.
    const std::string text = "{\"__metadata__\": {\"norm_factor\": 0.5}}garbage";
    // The 7 characters cut off are the word "garbage", so the length ends on the closing brace.
    // The expected 0.5 differs from the 1.0 given when nothing is found, so a failed parse could
    // not pass unnoticed.
    const auto doc = modeldoc::parseDocument (text.data(), text.size() - 7);
    EXPECT_FLOAT_EQ (modeldoc::metadataNumber (doc, "norm_factor"), 0.5f);

    // Four ways of not finding a number, each answered with 1.0: the key is absent, the document
    // is an array, there is no metadata object, or the value is text. The text "2" is not
    // converted to 2.
    EXPECT_FLOAT_EQ (modeldoc::metadataNumber (doc, "missing"), 1.0f);
    EXPECT_FLOAT_EQ (modeldoc::metadataNumber (Json::array ({ 1, 2 }), "norm_factor"), 1.0f);
    EXPECT_FLOAT_EQ (modeldoc::metadataNumber (parse ("{\"x\": 1}"), "norm_factor"), 1.0f);
    EXPECT_FLOAT_EQ (modeldoc::metadataNumber (parse ("{\"__metadata__\": {\"norm_factor\": \"2\"}}"), "norm_factor"), 1.0f);
}

// Every failure rule of the network loaders, one document change per row.
TEST (ModelDocuments, NetworkLoadersRefuseBrokenDocuments)
{
    // One change is applied to a document of each kind. The two expected results are kept apart
    // because an edit that stops a FiLM document may leave an LSTM document loadable, as removing
    // the layer count does.
    struct Case
    {
        const char* name;
        std::function<void (Json&)> change;
        bool lstmLoads, filmLoads;
    };
    // The unchanged first row is the control: without it, a base document that never loaded would
    // make every refusal below look right. The changes touch only keys both kinds of document
    // have, and index 3 exists in a row of 8 as well as in one of 32.
    const std::vector<Case> cases {
        { "valid", [] (Json&) {}, true, true },
        { "missing key", [] (Json& d) { d.erase ("linear.bias"); }, false, false },
        { "wrong type", [] (Json& d) { d["linear.weight"] = "weights"; }, false, false },
        { "number where a row belongs", [] (Json& d) { d["linear.weight"] = Json::array ({ 0.5 }); }, false, false },
        { "empty tensors", [] (Json& d) { d["linear.bias"] = Json::array(); }, false, false },
        { "row too short", [] (Json& d) { d["linear.weight"][0].erase (0); }, false, false },
        { "row too long", [] (Json& d) { d["linear.weight"][0].push_back (1.0); }, false, false },
        { "text inside a tensor", [] (Json& d) { d["linear.weight"][0][3] = "x"; }, false, false },
        // Metadata: LSTM documents fall back to defaults, FiLM documents need the object.
        { "missing metadata", [] (Json& d) { d.erase ("__metadata__"); }, true, false },
        { "not an object", [] (Json& d) { d = Json::array ({ 1, 2, 3 }); }, false, false },
        // The FiLM engine's layer count is never guessed from its channel count.
        { "no layer count", [] (Json& d) { d["__metadata__"].erase ("num_layers"); }, true, false },
        { "layer count as text", [] (Json& d) { d["__metadata__"]["num_layers"] = "10"; }, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both documents are built again for each case because the change edits them in place; a
        // shared one would carry the damage into later rows.
        auto lstmDoc = testdocs::lstmDocument (32, 2, 1);
        auto filmDoc = testdocs::filmDocument (8, 10, 2);
        c.change (lstmDoc);
        c.change (filmDoc);
        // Round trip through text, as the embedded documents arrive.
        auto lstm = std::make_unique<LstmModelSet<32>>();
        EXPECT_EQ (lstm->loadSingle (parse (dump (lstmDoc))), c.lstmLoads);
        FilmModelSet film (8, 10);
        EXPECT_EQ (film.loadTube (parse (dump (filmDoc))), c.filmLoads);
    }

    // Documents shaped for another engine size are refused instead of read past their end.
    auto lstm = std::make_unique<LstmModelSet<64>>();
    // The size must match exactly in both directions. The 32-unit document has too few numbers for
    // 64 units, while the 96-unit one has more than enough and is still refused.
    EXPECT_FALSE (lstm->loadSingle (testdocs::lstmDocument (32, 2, 1)));
    EXPECT_FALSE (lstm->loadSingle (testdocs::lstmDocument (96, 2, 1)));
    FilmModelSet film16 (16, 10), film24 (24, 20);
    EXPECT_FALSE (film16.loadTube (testdocs::filmDocument (8, 10, 1)));
    EXPECT_FALSE (film24.loadTube (testdocs::filmDocument (24, 10, 1))); // layer count of another engine
    EXPECT_FALSE (film16.loadTube (parse ("{\"conv0.weight\": [[[1, 2, 3]")));

    // Defaults of the LSTM metadata.
    auto bare = testdocs::lstmDocument (32, 2, 1, 0.5, true);
    // The document was built with norm factor 0.5 and the residual flag on, and emptying the
    // metadata removes both. The expected 1.0 and false can therefore only be the loader's
    // defaults.
    bare["__metadata__"] = Json::object();
    auto set = std::make_unique<LstmModelSet<32>>();
    ASSERT_TRUE (set->loadSingle (bare));
    EXPECT_FLOAT_EQ (set->normFactor[0], 1.0f);
    EXPECT_FALSE (set->residual);
}

// An entry without a curve is passed over and loading goes on, but a curve of the wrong length or
// a field of the wrong type ends it. Entries read before that point stay in the set, so a
// non-empty list does not mean a loaded set: callers have to look at the flag.
TEST (ModelDocuments, CurveLoaderKeepsWhatItReadBeforeAFaultButStaysUnloaded)
{
    // Makes one curve entry of n points. With f1 false the antiderivative key is left out
    // altogether, not written as an empty array.
    auto entry = [] (double gainNorm, int n, bool f1) {
        Json e = { { "gain_db", 0.0 }, { "gain_norm", gainNorm }, { "curve", std::vector<double> (static_cast<size_t> (n), 0.25) } };
        if (f1)
            e["curve_f1"] = std::vector<double> (static_cast<size_t> (n), 0.0);
        return e;
    };
    struct Case
    {
        const char* name;
        Json doc;
        size_t entries;
        bool loaded, antiderivative;
    };
    // In the short curve row the table size is 4 and the second entry has 3 points, so only the
    // first is kept and the sound third one is not reached. That first entry has its
    // antiderivative, yet the flag stays false because loading did not finish. In a finished set,
    // one entry without an antiderivative is enough to clear it.
    const std::vector<Case> cases {
        { "complete", { { "table_size", 4 }, { "curves", { entry (0, 4, true), entry (1, 4, true) } } }, 2, true, true },
        { "one without antiderivative", { { "table_size", 4 }, { "curves", { entry (0, 4, true), entry (1, 4, false) } } }, 2, true, false },
        { "entry without curve skipped", { { "table_size", 4 }, { "curves", { entry (0, 4, true), { { "gain_norm", 0.5 } }, entry (1, 4, true) } } }, 2, true, true },
        { "short curve stops reading", { { "table_size", 4 }, { "curves", { entry (0, 4, true), entry (0.5, 3, true), entry (1, 4, true) } } }, 1, false, false },
        { "wrong field type stops reading", { { "table_size", 4 }, { "curves", { entry (0, 4, true), { { "gain_norm", "high" }, { "curve", { 1, 2, 3, 4 } } } } } }, 1, false, false },
        { "no curves", { { "table_size", 4 } }, 0, false, false },
        { "not an object", Json::array ({ 1 }), 0, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StaticCurveSet set;
        set.load (c.doc);
        EXPECT_EQ (set.entries.size(), c.entries);
        EXPECT_EQ (set.loaded, c.loaded);
        EXPECT_EQ (set.hasAntiderivative, c.antiderivative);
    }
}

namespace
{
// A document source over a map of test documents, by resource name.
ModelAssets::DocumentSource sourceOf (const std::map<std::string, Json>& docs)
{
    // The map is captured by copy because the callers pass a temporary, which is gone once their
    // statement ends. An unknown name gives an empty object, which counts as an empty document
    // just as a failed load does.
    return [docs] (const char* name) {
        const auto it = docs.find (name);
        return it == docs.end() ? Json::object() : it->second;
    };
}
} // namespace

TEST (ModelAssets, DefaultModelStandsInForMissing32UnitDocumentsWithZeroConditioningWeights)
{
    const auto fallback = testdocs::lstmDocument (32, 1, 50, 0.9, true);
    // The transformer has only pattern A: the default model serves both patterns.
    const ModelAssets assets (sourceOf ({ { "default_model_json", fallback },
                                          { "model_trans_A_lstm_sd_json", testdocs::lstmDocument (32, 2, 51) } }));
    ASSERT_TRUE (assets.tubeEnabled());
    ASSERT_TRUE (assets.transformerEnabled());
    // Index 1 is pattern B, whose document is absent, and 0.9 is the factor the default model was
    // built with.
    EXPECT_FLOAT_EQ (assets.transLstm32->normFactor[1], 0.9f);

    testdocs::ReferenceLstm reference (fallback);
    for (int i = 0; i < 20; ++i)
    {
        // The input climbs from -0.4 to 0.55 in steps of 0.05. Each network is stepped exactly
        // once per pass, as the reference is, because all three carry state and an extra call
        // would put them out of step.
        const double u = 0.05 * i - 0.4;
        const double expected = reference.step (u, 0.0);
        // The conditioning input has zero weights, so any drive gives the same output.
        EXPECT_NEAR (assets.tubeLstm32->process (0, 0, static_cast<float> (u), 0.8f), expected, 1e-5);
        EXPECT_NEAR (assets.transLstm32->process (1, 0, static_cast<float> (u), 0.2f), expected, 1e-5);
    }

    // With no default model either, nothing can stand in: construction still completes and both
    // stages report themselves disabled.
    const ModelAssets nothing (sourceOf ({}));
    EXPECT_FALSE (nothing.tubeEnabled());
    EXPECT_FALSE (nothing.transformerEnabled());
}

TEST (ModelAssets, PairsLoadOnlyComplete)
{
    // No default model is supplied here, so a missing half stays missing. The norm factors 1.1,
    // 1.3 and 0.7 differ so that a value read back tells which document it came from.
    const ModelAssets assets (sourceOf ({
        { "model_tube_R_lstm_sd_json", testdocs::lstmDocument (32, 2, 1) },
        { "model_trans_A_lstm_sd_json", testdocs::lstmDocument (32, 2, 2, 1.1, true) },
        { "model_trans_B_lstm_sd_json", testdocs::lstmDocument (32, 2, 3, 1.3, false) },
        { "film_tube_R_plus_json", testdocs::filmDocument (24, 20, 4) },
        { "film_trans_A_plus_json", testdocs::filmDocument (24, 20, 5) }, // B missing
        { "film_tube_R_10L8ch_json", testdocs::filmDocument (8, 10, 6) },
        { "film_trans_A_10L8ch_json", testdocs::filmDocument (8, 10, 7) },
        { "film_trans_B_10L8ch_json", testdocs::filmDocument (8, 10, 8) },
        { "model_trans_A_lstm_sd_64_json", testdocs::lstmDocument (64, 2, 9, 0.7) }, // B missing
    }));
    const auto l = assets.loadedEngines();
    EXPECT_TRUE (l.tubeLstm32 && l.transLstm32);
    EXPECT_TRUE (assets.transLstm32->residual); // the pair's flag comes from pattern A
    EXPECT_FLOAT_EQ (assets.transLstm32->normFactor[1], 1.3f);
    EXPECT_TRUE (l.tubeFilm24);
    EXPECT_FALSE (l.transFilm24);
    EXPECT_TRUE (l.tubeFilm8 && l.transFilm8);
    EXPECT_FALSE (l.tubeFilm16 || l.transFilm16);
    EXPECT_FALSE (l.transLstm64);
    EXPECT_FLOAT_EQ (assets.transLstm64->normFactor[0], 0.7f); // a single loaded document still sets its own factor
    EXPECT_FALSE (l.tubeLstm96 || l.transLstm96);
}

// All 25 model documents ship inside the plug-in, and every engine and curve set loads from
// them: a missing or unloadable document is a fault, not a reason to skip.
TEST (ModelAssets, EveryEmbeddedDocumentShipsAndLoads)
{
    const char* const documents[] = {
        "clipper_params_json",
        "default_model_json",
        "expansion_diff_hardware_json",
        "filter_coefficients_json",
        "film_trans_A_json",
        "film_trans_A_10L8ch_json",
        "film_trans_A_plus_json",
        "film_trans_B_json",
        "film_trans_B_10L8ch_json",
        "film_trans_B_plus_json",
        "film_tube_R_json",
        "film_tube_R_10L8ch_json",
        "film_tube_R_plus_json",
        "model_trans_A_lstm_sd_json",
        "model_trans_A_lstm_sd_64_json",
        "model_trans_A_lstm_sd_96_json",
        "model_trans_B_lstm_sd_json",
        "model_trans_B_lstm_sd_64_json",
        "model_trans_B_lstm_sd_96_json",
        "model_tube_R_lstm_sd_json",
        "model_tube_R_lstm_sd_64_json",
        "model_tube_R_lstm_sd_96_json",
        "static_curves_trans_A_json",
        "static_curves_trans_B_json",
        "static_curves_tube_R_json",
    };
    // Guards the list itself: a name dropped from it would otherwise just go unchecked.
    ASSERT_EQ (std::size (documents), 25u);
    // These checks do not stop at the first failure, so one run names every document that is
    // missing.
    for (const char* name : documents)
        EXPECT_FALSE (modeldoc::isEmptyDocument (modeldoc::loadDocument (name))) << name;

    // Built without a source argument, so this goes through the embedded documents and not a test
    // map.
    const ModelAssets assets;
    const auto l = assets.loadedEngines();
    struct Row
    {
        const char* what;
        bool loaded;
    };
    // A curve set has to be loaded and also have its antiderivative, since a set with one entry
    // lacking it would still report itself loaded.
    for (const auto& r : { Row { "tube LSTM 32", l.tubeLstm32 }, Row { "transformer LSTM 32", l.transLstm32 },
                           Row { "tube LSTM 64", l.tubeLstm64 }, Row { "transformer LSTM 64", l.transLstm64 },
                           Row { "tube LSTM 96", l.tubeLstm96 }, Row { "transformer LSTM 96", l.transLstm96 },
                           Row { "tube FiLM 16", l.tubeFilm16 }, Row { "transformer FiLM 16", l.transFilm16 },
                           Row { "tube FiLM 24", l.tubeFilm24 }, Row { "transformer FiLM 24", l.transFilm24 },
                           Row { "tube FiLM 8", l.tubeFilm8 }, Row { "transformer FiLM 8", l.transFilm8 },
                           Row { "tube curves", assets.tubeCurves->loaded && assets.tubeCurves->hasAntiderivative },
                           Row { "transformer curves A", assets.transCurvesA->loaded && assets.transCurvesA->hasAntiderivative },
                           Row { "transformer curves B", assets.transCurvesB->loaded && assets.transCurvesB->hasAntiderivative },
                           Row { "expansion", assets.expansion.loaded } })
        EXPECT_TRUE (r.loaded) << r.what;

    // The measured transformer sets level their neural paths by roughly 1 to 1.1.
    EXPECT_GT (assets.transCurvesA->levelCompensation (0.5f), 0.9f);
    // The limits leave 0.1 on either side of the expected range.
    EXPECT_LT (assets.transCurvesA->levelCompensation (0.5f), 1.2f);
}
