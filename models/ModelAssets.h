#pragma once

#include "models/EngineSelection.h"
#include "models/FilmModelSet.h"
#include "models/LstmModelSet.h"
#include "models/ModelDocument.h"
#include "models/StaticCurveSet.h"

#include <functional>
#include <memory>
#include <vector>

// Every model the tube and transformer stages use, and the engines' state. The embedded
// documents are parsed once per process: every instance built from them shares the
// immutable weights and curves (reference-counted, freed with the last instance) and owns
// only its engine state. Missing or broken documents leave their loaded flags false;
// nothing here throws.
class ModelAssets
{
public:
    // Looks a document up by resource name ("film_trans_A_10L8ch_json"); {} when absent.
    using DocumentSource = std::function<modeldoc::Json (const char* resourceName)>;

    // From the plug-in's binary resources, sharing what an existing instance already parsed.
    ModelAssets();
    // From any source (tests hand in documents of their own), parsed here.
    explicit ModelAssets (const DocumentSource& source);

    // The parsed embedded documents while any instance holds them (parsed on first use).
    static std::shared_ptr<const ModelAssets> embedded();

    // Sizes the FiLM work buffers for oversampled blocks of up to maxBlock samples and stage
    // rates up to maxStageRate, and clears every engine state.
    void prepare (int maxBlock, double maxStageRate = trainingRate);
    // What resuming after bypass or a factor change clears: the 32-unit LSTMs and all FiLM
    // histories; the 64- and 96-unit LSTMs keep theirs.
    void resetStageState() noexcept;
    // Every engine state, the 64- and 96-unit LSTMs too, as preparation leaves it.
    void resetAllState() noexcept;

    LoadedEngines loadedEngines() const noexcept;
    // A stage runs at all only with its 32-unit LSTM set (or the fallback document) loaded.
    bool tubeEnabled() const noexcept { return tubeLstm32->loaded; }
    bool transformerEnabled() const noexcept { return transLstm32->loaded; }

    // The rate every network learnt at (the model-data pipeline's capture rate).
    static constexpr double trainingRate = 96000.0;
    // The rate the stages run at (host rate times the oversampling factor): the LSTMs take
    // their state from as many steps back as that rate has per training-rate step, and the
    // FiLM layers look back the times they learnt.
    void setStageRate (double rate) noexcept;

    // Selects the kernel path of every engine (the best one the CPU runs by default).
    void setKernel (KernelPath path) noexcept;

    // The FiLM set an engine runs on; nullptr for the LSTM and static engines.
    FilmModelSet* filmFor (StageEngine engine) noexcept;

    std::unique_ptr<LstmModelSet<32>> tubeLstm32, transLstm32;
    std::unique_ptr<LstmModelSet<64>> tubeLstm64, transLstm64;
    std::unique_ptr<LstmModelSet<96>> tubeLstm96, transLstm96;
    FilmModelSet film16 { 16, 10 }, film24 { 24, 20 }, film8 { 8, 10 };
    std::shared_ptr<const StaticCurveSet> tubeCurves, transCurvesA, transCurvesB;

    struct Expansion
    {
        float normFactorR = 1.0f; // the static path's normaliser of the expansion term
        bool loaded = false;
    } expansion;

    // Frequencies and Q of the tube and transformer filters, defaults where the document lacks them.
    struct FilterValues
    {
        float tubeLpfFc = 18970.0f, tubeLpfQ = 0.707f;
        float xfmrHpfFc = 5.0f, xfmrHpfQ = 0.707f;
        float tubeHpfFc = 24.0f, tubeHpfQ = 0.707f;
    } filters;

private:
    struct ShareTag
    {};
    ModelAssets (std::shared_ptr<const ModelAssets> parsed, ShareTag);
    void load (const DocumentSource& source);

    // Keeps the parsed embedded documents alive for the next instance.
    std::shared_ptr<const ModelAssets> parsedSource;
};
