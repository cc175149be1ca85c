#include "dsp/TubeStage.h"

#include <cmath>

FilmModelSet* TubeStage::film() const noexcept
{
    if (models == nullptr)
        return nullptr;
    return models->filmFor (block.engine);
}

float TubeStage::engineNormFactor() const noexcept
{
    switch (block.engine)
    {
        case StageEngine::staticCurve: return models->expansion.normFactorR;
        case StageEngine::lstm32: return models->tubeLstm32->normFactor[0];
        case StageEngine::lstm64: return models->tubeLstm64->normFactor[0];
        case StageEngine::lstm96: return models->tubeLstm96->normFactor[0];
        default: return film()->normFactor (FilmModelSet::tube, 0);
    }
}

void TubeStage::beginSample (int i, const double* x, int nch) noexcept
{
    sample = i;
    if (models == nullptr)
        return;

    auto step = [&] (auto& set) {
        const float s = set.stageScale (0, block.referenceGain);
        const float u0 = static_cast<float> (x[0]) / s;
        if (nch > 1)
            set.processPair (0, u0, static_cast<float> (x[1]) / s, block.drive, network);
        else
            network[0] = set.process (0, 0, u0, block.drive);
    };
    switch (block.engine)
    {
        case StageEngine::lstm32: step (*models->tubeLstm32); break;
        case StageEngine::lstm64: step (*models->tubeLstm64); break;
        case StageEngine::lstm96: step (*models->tubeLstm96); break;
        default: break;
    }
}

double TubeStage::process (int ch, double x, float amount, float expansion, bool expansionChannel,
                           AdaaCompensationFir& fir, MatchingDelay<32>& delay, bool& curvePath) noexcept
{
    curvePath = false;
    if (models == nullptr)
        return x;

    const float V = block.referenceGain;
    double y;
    switch (block.engine)
    {
        case StageEngine::staticCurve:
            y = models->tubeCurves.apply (curveMemory[ch], x, block.drive, V, block.factorIndex);
            break;
        case StageEngine::lstm32: y = models->tubeLstm32->finish (x, models->tubeLstm32->stageScale (0, V), network[ch]); break;
        case StageEngine::lstm64: y = models->tubeLstm64->finish (x, models->tubeLstm64->stageScale (0, V), network[ch]); break;
        case StageEngine::lstm96: y = models->tubeLstm96->finish (x, models->tubeLstm96->stageScale (0, V), network[ch]); break;
        default: y = film()->apply (FilmModelSet::tube, 0, ch, sample, x, V); break;
    }

    if (expansionChannel && expansion > 0.001f)
    {
        // The same normalisation the engine uses (the expansion document's on the static path).
        const double u = x / (static_cast<double> (V) * static_cast<double> (engineNormFactor()));
        y += expansionTerm (u, expansion);
    }

    if (block.engine == StageEngine::staticCurve && block.compensate)
    {
        y = fir.process (ch, y);
        x = delay.process (ch, x);
        curvePath = true;
    }

    const double a = static_cast<double> (amount);
    return x * (1.0 - a) + a * y;
}
