/*
 * Routes each block and sample to the network its engine selects. beginBlock latches the block's
 * settings, which the later calls read, so it must run first. For an LSTM engine, stepLstm then
 * leaves raw network values in a shared array, and lstmOutput turns them into the stage's signal
 * for one channel at a time.
 */
#include "dsp/NeuralStage.h"

// The specialisations stand above the switches that use them, since C++ wants them declared before
// first use. Another size needs one here and a case in each switch.
template <>
LstmModelSet<32>& NeuralStage::lstm<32>() const noexcept
{
    return kind == Kind::tube ? *models->tubeLstm32 : *models->transLstm32;
}

template <>
LstmModelSet<64>& NeuralStage::lstm<64>() const noexcept
{
    return kind == Kind::tube ? *models->tubeLstm64 : *models->transLstm64;
}

template <>
LstmModelSet<96>& NeuralStage::lstm<96>() const noexcept
{
    return kind == Kind::tube ? *models->tubeLstm96 : *models->transLstm96;
}

void NeuralStage::beginBlock (StageEngine e, int p, float c, float v) noexcept
{
    engine = e;
    pattern = p;
    cond = c;
    referenceGain = v;
    // film() looks the set up by engine, so engine has to be assigned before this.
    filmSet = film();
    // A FiLM engine taking over starts its coupling capacitor from rest, as it does its layers.
    if (e != lastEngine)
        reset();
    lastEngine = e;
    // One-sample decay of the coupling high-pass, exp(-1 / (seconds * rate)): at 48 kHz it would
    // be exp(-1 / 10560), about 0.99991.
    if (filmSet != nullptr)
        couplingPole = std::exp (-1.0 / (couplingSeconds * ModelAssets::trainingRate * filmSet->getRateRatio()));
    for (int ch = 0; ch < 2; ++ch)
        filmOutput[ch] = filmSet != nullptr ? filmSet->blockOutput (filmStage(), pattern, ch, referenceGain) : FilmModelSet::BlockOutput {};
}

void NeuralStage::stepLstm (const double* x, int nch) noexcept
{
    auto step = [&] (auto& set) {
        // lstmOutput hands finish the same scale, so both must see the same pattern and gain.
        const float s = set.stageScale (pattern, referenceGain);
        const float u0 = static_cast<float> (x[0]) / s;
        // With one channel, network[1] keeps its old value.
        if (nch > 1)
            set.processPair (pattern, u0, static_cast<float> (x[1]) / s, cond, network);
        else
            network[0] = set.process (pattern, 0, u0, cond);
    };
    switch (engine)
    {
        case StageEngine::lstm32: step (lstm<32>()); break;
        case StageEngine::lstm64: step (lstm<64>()); break;
        case StageEngine::lstm96: step (lstm<96>()); break;
        case StageEngine::staticCurve:
        case StageEngine::film16:
        case StageEngine::film24:
        case StageEngine::film8: break;
    }
}

double NeuralStage::lstmOutput (int ch, double x) noexcept
{
    auto finish = [&] (auto& set) { return set.finish (x, set.stageScale (pattern, referenceGain), network[ch]); };
    switch (engine)
    {
        case StageEngine::lstm32: return finish (lstm<32>());
        case StageEngine::lstm64: return finish (lstm<64>());
        case StageEngine::lstm96: return finish (lstm<96>());
        case StageEngine::staticCurve:
        case StageEngine::film16:
        case StageEngine::film24:
        case StageEngine::film8: break;
    }
    return x;
}

float NeuralStage::normFactor() const noexcept
{
    const auto p = static_cast<size_t> (pattern);
    switch (engine)
    {
        case StageEngine::staticCurve: return 1.0f;
        case StageEngine::lstm32: return lstm<32>().normFactor[p];
        case StageEngine::lstm64: return lstm<64>().normFactor[p];
        case StageEngine::lstm96: return lstm<96>().normFactor[p];
        case StageEngine::film16:
        case StageEngine::film24:
        case StageEngine::film8: break;
    }
    // Only FiLM engines get here, and models must be set.
    return film()->normFactor (filmStage(), pattern);
}
