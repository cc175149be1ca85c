#include "ChainDefaults.h"
#include "ModelTestDocuments.h"

#include "dsp/StageChain.h"
#include "models/ModelAssets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace
{
using testdocs::Json;

ModelAssets::DocumentSource sourceOf (const std::map<std::string, Json>& docs)
{
    return [docs] (const char* name) {
        const auto it = docs.find (name);
        return it == docs.end() ? Json::object() : it->second;
    };
}

// Curves y = slope * x at every drive, with their antiderivative tables.
Json linearCurves (int n, double slope)
{
    const auto line = [slope] (double x) { return slope * x; };
    return testdocs::curveDocument (n, { { 0.0, line }, { 0.5, line }, { 1.0, line } });
}

// An LSTM that outputs nothing of its own: with the residual flag it passes x through.
Json silentResidualLstm()
{
    auto doc = testdocs::lstmDocument (32, 2, 1, 1.0, true);
    for (const char* key : { "linear.weight", "linear.bias" })
        for (auto& row : doc[key])
            if (row.is_array())
                for (auto& v : row)
                    v = 0.0;
            else
                row = 0.0;
    return doc;
}
} // namespace

TEST (ModelStages, ExpansionTermAtFullLevelAndAmount)
{
    EXPECT_NEAR (TubeStage::expansionTerm (1.0, 1.0f), 0.033, 1e-12);
    EXPECT_NEAR (TubeStage::expansionTerm (-0.5, 0.5f), 0.5 * (0.047 * -0.5 - 0.014 * 0.25), 1e-12);
    EXPECT_EQ (TubeStage::expansionTerm (0.7, 0.0f), 0.0);
}

// The tube mixes engine output plus the expansion term (expansion channel only) by its
// amount; the transformer levels its neural output by the pattern's compensation value.
TEST (ModelStages, StageMixesEngineOutputExpansionAndLevelCompensation)
{
    const auto tubeDoc = testdocs::lstmDocument (32, 2, 21, 0.8, true);
    const auto transA = testdocs::lstmDocument (32, 2, 22, 1.1, false);
    const auto transB = testdocs::lstmDocument (32, 2, 23, 1.3, false);
    ModelAssets assets (sourceOf ({ { "model_tube_R_lstm_sd_json", tubeDoc }, { "model_trans_A_lstm_sd_json", transA }, { "model_trans_B_lstm_sd_json", transB }, { "static_curves_trans_B_json", linearCurves (64, 0.5) } }));
    auto tubeRef = std::make_unique<LstmModelSet<32>>();
    auto transRef = std::make_unique<LstmModelSet<32>>();
    ASSERT_TRUE (tubeRef->loadSingle (tubeDoc));
    ASSERT_TRUE (transRef->loadPair (transA, transB));
    const float V = 1.2589254f, drive = 0.3f, tolerance = 0.6f, a = 0.4f, e = 0.8f;

    TubeStage tube;
    tube.setModels (&assets);
    tube.beginBlock ({ StageEngine::lstm32, drive, V, 0, false });
    TransformerStage trans;
    trans.setModels (&assets);
    trans.beginBlock ({ StageEngine::lstm32, tolerance, true, V, 0, false });
    EXPECT_NEAR (trans.levelCompensation(), 2.0f, 1e-3f); // slope 0.5 measured: compensation 2

    AdaaCompensationFir fir;
    MatchingDelay<32> delay;
    for (int i = 0; i < 64; ++i)
    {
        const double x[2] = { 0.5 * std::sin (0.1 * i), 0.3 * std::cos (0.07 * i) };
        tube.beginSample (i, x, 2);
        trans.beginSample (i, x, 2);
        for (int ch = 0; ch < 2; ++ch)
        {
            bool curvePath = true;
            // Expansion on channel 1 (mid/side), with the engine's own normalisation.
            const double y = tubeRef->apply (0, ch, x[ch], drive, V) + (ch == 1 ? TubeStage::expansionTerm (x[ch] / (V * 0.8), e) : 0.0);
            EXPECT_NEAR (tube.process (ch, x[ch], a, e, ch == 1, fir, delay, curvePath), x[ch] * (1 - a) + a * y, 1e-6);
            EXPECT_FALSE (curvePath);

            const double yt = transRef->apply (1, ch, x[ch], tolerance, V) * trans.levelCompensation();
            EXPECT_NEAR (trans.process (ch, x[ch], a, fir, delay, curvePath), x[ch] * (1 - a) + a * yt, 1e-6);
        }
    }

    // The static path is not compensated: slope 0.5 stays 0.5.
    trans.beginBlock ({ StageEngine::staticCurve, tolerance, true, V, 0, false });
    bool curvePath = false;
    EXPECT_NEAR (trans.process (0, 0.4, 1.0f, fir, delay, curvePath), 0.2, 1e-6);
}

// At 2x and 4x every path through the tube stage takes N/2 oversampled samples: switching
// between a neural engine and the static curves block by block keeps the output in time.
// Both engines are made transparent (a residual LSTM with a silent head, identity curves)
// so the chain's output is its input, delayed.
TEST (ModelStages, NeuralAndStaticPathsShareTheStageDelay)
{
    ModelAssets assets (sourceOf ({ { "model_tube_R_lstm_sd_json", silentResidualLstm() },
                                    { "model_trans_A_lstm_sd_json", silentResidualLstm() },
                                    { "model_trans_B_lstm_sd_json", silentResidualLstm() },
                                    { "static_curves_tube_R_json", linearCurves (2048, 1.0) } }));
    for (const int index : { 1, 2 })
    {
        SCOPED_TRACE (index);
        constexpr int block = 256;
        StageChain chain;
        chain.setModels (&assets);
        chain.pathLatency (index, block);
        chain.prepareStages (48000.0, index, block);
        const auto& design = chain.getDesign();
        const int delay = 3 * design.halfLength + design.pad; // tube, transformer and clipper-bypass paths

        ChainBlockValues v = testsupport::chainAtDefaults();
        v.tubeAmount = 0.6f; // dry and engine parts both have to arrive in time
        v.transAmount = 0.0f;
        v.analogExpansion = 0.0f;
        v.hysteresisBypass = true;
        v.clipBypass = true;
        v.hpfBypass = true;
        v.modelMode = 2;
        v.referenceGain = 1.2589254f;

        const double w = 2.0 * M_PI * 700.0 / (48000.0 * (1 << index));
        std::vector<double> in, out;
        juce::AudioBuffer<double> buffer (2, block);
        int checked = 0;
        for (int b = 0; b < 24; ++b)
        {
            v.standardMode = (b / 2) % 2 == 1; // two blocks neural, two static, ...
            for (int i = 0; i < block; ++i)
            {
                const double x = 0.5 * std::sin (w * static_cast<double> (b * block + i));
                in.push_back (x);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            juce::dsp::AudioBlock<double> audio (buffer.getArrayOfWritePointers(), 2, block);
            chain.processOversampledBlock (audio, v);

            // After a switch to the curves their filter still holds the last static period, so
            // the N outputs it affects (once through the rest of the chain) are not compared;
            // the frame mutes that block.
            const bool freshStatic = v.standardMode && b % 2 == 0;
            for (int i = freshStatic ? delay + design.taps + 1 : 0; i < block; ++i)
            {
                const int n = b * block + i;
                if (n < delay + 4 * block)
                    continue;
                ASSERT_NEAR (buffer.getSample (0, i), in[static_cast<size_t> (n - delay)], 2e-3) << "block " << b << " sample " << i;
                ++checked;
            }
        }
        EXPECT_GT (checked, 3000);
    }
}

// A host may hand over more samples than it announced. The chain then runs in pieces the
// FiLM work buffers were prepared for: the result equals the same audio in prepared-size blocks.
TEST (ModelStages, BlocksLongerThanPreparedRunInPieces)
{
    // Engine state lives with the model sets, so each chain gets its own.
    const auto documents = sourceOf ({ { "model_tube_R_lstm_sd_json", testdocs::lstmDocument (32, 2, 31, 1.0, true) },
                                       { "film_tube_R_10L8ch_json", testdocs::filmDocument (8, 10, 32) } });
    ModelAssets assetsWhole (documents), assetsPieces (documents);
    constexpr int hostBlock = 32, index = 1;
    constexpr int prepared = 4 * hostBlock; // work buffers fit the largest factor's block
    StageChain whole, pieces;
    whole.setModels (&assetsWhole);
    pieces.setModels (&assetsPieces);
    for (auto* chain : { &whole, &pieces })
    {
        chain->pathLatency (index, hostBlock);
        chain->prepareStages (48000.0, index, hostBlock);
    }
    ChainBlockValues v = testsupport::chainAtDefaults();
    v.tubeAmount = 0.8f;
    v.transAmount = 0.0f;
    v.modelMode = 6; // FiLM 8 channels for the tube
    v.clipBypass = true;

    constexpr int n = 8 * prepared;
    juce::AudioBuffer<double> a (2, n), b (2, n);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            a.setSample (ch, i, 0.4 * std::sin (0.01 * i + ch));
    b.makeCopyOf (a);

    juce::dsp::AudioBlock<double> big (a);
    whole.processOversampledBlock (big, v);
    for (int start = 0; start < n; start += prepared)
    {
        auto part = juce::dsp::AudioBlock<double> (b).getSubBlock (static_cast<size_t> (start), prepared);
        pieces.processOversampledBlock (part, v);
    }
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
        largest = std::max (largest, std::abs (a.getSample (0, i)));
    }
    EXPECT_GT (largest, 0.1);
}

// A curve with an even part turns a tone into a tone plus an offset. The static path takes the
// offset off (the networks learnt the circuit's coupling capacitor), so with the chain's
// high-pass bypassed nothing downstream is left holding DC.
TEST (ModelStages, StaticTubeCurveLeavesNoOffset)
{
    const auto bent = [] (double x) { return x + 0.4 * x * x; };
    ModelAssets assets (sourceOf ({ { "static_curves_tube_R_json", testdocs::curveDocument (2048, { { 0.0, bent }, { 0.5, bent }, { 1.0, bent } }) } }));
    constexpr double rate = 96000.0;
    const float V = 1.0f, drive = 1.0f;
    TubeStage tube;
    tube.setModels (&assets);
    tube.beginBlock ({ StageEngine::staticCurve, drive, V, 0, false, rate });

    AdaaCompensationFir fir;
    MatchingDelay<32> delay;
    StaticCurveSet::AdaaMemory raw {};
    const int n = static_cast<int> (2.0 * rate), tail = static_cast<int> (0.5 * rate);
    double curveMean = 0.0, stageMean = 0.0, stageLow = 0.0, stageHigh = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = 0.5 * std::sin (2.0 * M_PI * 100.0 * i / rate);
        bool curvePath = false;
        const double y = tube.process (0, x, 1.0f, 0.0f, false, fir, delay, curvePath);
        const double c = assets.tubeCurves->apply (raw, x, drive, V, 0);
        if (i >= n - tail)
        {
            curveMean += c / tail;
            stageMean += y / tail;
            stageLow = std::min (stageLow, y);
            stageHigh = std::max (stageHigh, y);
        }
    }
    EXPECT_GT (curveMean, 0.03);                   // the curve itself puts out an offset...
    EXPECT_NEAR (stageMean, 0.0, 1e-4);            // ...the stage does not
    EXPECT_NEAR (stageHigh - stageLow, 1.0, 0.02); // and the tone passes at its level
}

// A FiLM network answers silence with an offset of its own (its biases), held for as long
// as the silence lasts, as the trained tube networks hold the bias shift's mean. The tube
// stage lets it decay as the circuit's coupling capacitor does; the pattern's transformer
// networks learnt their stage without its low edge and keep theirs for the chain's filter.
TEST (ModelStages, TubeFilmOffsetDecaysWithTheCouplingCapacitor)
{
    for (const bool tube : { true, false })
    {
        SCOPED_TRACE (tube ? "tube" : "transformer");
        const auto net = testdocs::filmDocument (8, 10, 41);
        ModelAssets assets (sourceOf ({ { "film_tube_R_10L8ch_json", net }, { "film_trans_A_10L8ch_json", net }, { "film_trans_B_10L8ch_json", net } }));
        constexpr int block = 512, index = 1;
        constexpr double host = 48000.0;
        StageChain chain;
        chain.setModels (&assets);
        chain.pathLatency (index, block);
        chain.prepareStages (host, index, block);
        ChainBlockValues v = testsupport::chainAtDefaults();
        v.tubeAmount = tube ? 1.0f : 0.0f;
        v.transAmount = tube ? 0.0f : 1.0f;
        v.analogExpansion = 0.0f;
        v.hysteresisBypass = true;
        v.clipBypass = true;
        v.hpfBypass = true;
        v.modelMode = 6; // FiLM 8 channels

        const double rate = host * (1 << index); // the chain's blocks are oversampled already
        juce::AudioBuffer<double> buffer (2, block);
        std::vector<double> out;
        for (int b = 0; b < static_cast<int> (rate) / block; ++b) // one second of silence
        {
            buffer.clear();
            juce::dsp::AudioBlock<double> audio (buffer.getArrayOfWritePointers(), 2, block);
            chain.processOversampledBlock (audio, v);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        const auto at = [&] (double s) { return out[static_cast<size_t> (s * rate)]; };
        ASSERT_GT (std::abs (at (0.05)), 1e-3); // the network's offset arrives...
        const double expected = tube ? std::exp (-0.45 / NeuralStage::couplingSeconds) : 1.0;
        EXPECT_NEAR (at (0.5) / at (0.05), expected, 0.01); // ...and decays as the capacitor's, or stays
    }
}
