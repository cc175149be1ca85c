#include "dsp/TransformerStage.h"

FilmModelSet* TransformerStage::film() const noexcept
{
    if (models == nullptr)
        return nullptr;
    return models->filmFor (block.engine);
}

void TransformerStage::beginBlock (const Block& b) noexcept
{
    block = b;
    compensation = models == nullptr ? 1.0f
                                     : (b.patternB ? models->transCurvesB : models->transCurvesA).levelCompensation (b.tolerance);
}

void TransformerStage::beginSample (int i, const double* x, int nch) noexcept
{
    sample = i;
    if (models == nullptr)
        return;

    const int p = pattern();
    auto step = [&] (auto& set) {
        const float s = set.stageScale (p, block.referenceGain);
        const float u0 = static_cast<float> (x[0]) / s;
        if (nch > 1)
            set.processPair (p, u0, static_cast<float> (x[1]) / s, block.tolerance, network);
        else
            network[0] = set.process (p, 0, u0, block.tolerance);
    };
    switch (block.engine)
    {
        case StageEngine::lstm32: step (*models->transLstm32); break;
        case StageEngine::lstm64: step (*models->transLstm64); break;
        case StageEngine::lstm96: step (*models->transLstm96); break;
        default: break;
    }
}

double TransformerStage::process (int ch, double x, float amount, AdaaCompensationFir& fir, MatchingDelay<32>& delay, bool& curvePath) noexcept
{
    curvePath = false;
    if (models == nullptr)
        return x;

    const float V = block.referenceGain;
    const int p = pattern();
    double y;
    switch (block.engine)
    {
        case StageEngine::staticCurve:
        {
            // The static path is not level-compensated.
            auto& set = block.patternB ? models->transCurvesB : models->transCurvesA;
            y = set.apply (curveMemory[ch], x, block.tolerance, V, block.factorIndex);
            if (block.compensate)
            {
                y = fir.process (ch, y);
                x = delay.process (ch, x);
                curvePath = true;
            }
            break;
        }
        case StageEngine::lstm32: y = models->transLstm32->finish (x, models->transLstm32->stageScale (p, V), network[ch]) * compensation; break;
        case StageEngine::lstm64: y = models->transLstm64->finish (x, models->transLstm64->stageScale (p, V), network[ch]) * compensation; break;
        case StageEngine::lstm96: y = models->transLstm96->finish (x, models->transLstm96->stageScale (p, V), network[ch]) * compensation; break;
        default: y = film()->apply (FilmModelSet::transformer, p, ch, sample, x, V) * compensation; break;
    }

    const double a = static_cast<double> (amount);
    return x * (1.0 - a) + a * y;
}
