#include "dsp/TransformerStage.h"

void TransformerStage::beginBlock (const Block& b) noexcept
{
    block = b;
    neural.beginBlock (b.engine, b.transPattern ? 1 : 0, b.transTolerance, b.referenceGain);
    compensation = models == nullptr ? 1.0f
                                     : (b.transPattern ? *models->transCurvesB : *models->transCurvesA).levelCompensation (b.transTolerance);
}

double TransformerStage::process (int ch, double x, float amount, AdaaCompensationFir& fir, MatchingDelay<32>& delay, bool& curvePath) noexcept
{
    curvePath = false;
    if (models == nullptr)
        return x;

    const float V = block.referenceGain;
    double y;
    switch (block.engine)
    {
        case StageEngine::staticCurve:
        {
            // The static path is not level-compensated.
            const auto& set = block.transPattern ? *models->transCurvesB : *models->transCurvesA;
            y = set.apply (curveMemory[ch], x, block.transTolerance, V, block.factorIndex);
            if (block.compensate)
            {
                y = fir.process (ch, y);
                x = delay.process (ch, x);
                curvePath = true;
            }
            break;
        }
        case StageEngine::lstm32:
        case StageEngine::lstm64:
        case StageEngine::lstm96:
        case StageEngine::film16:
        case StageEngine::film24:
        case StageEngine::film8:
        default: y = neural.output (ch, x) * compensation; break; // default: y is set whatever the value
    }

    const double a = static_cast<double> (amount);
    return x * (1.0 - a) + a * y;
}
