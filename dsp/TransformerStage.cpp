#include "dsp/TransformerStage.h"

void TransformerStage::beginBlock (const Block& b) noexcept
{
    block = b;
    neural.beginBlock (b.engine, b.patternB ? 1 : 0, b.tolerance, b.referenceGain);
    compensation = models == nullptr ? 1.0f
                                     : (b.patternB ? *models->transCurvesB : *models->transCurvesA).levelCompensation (b.tolerance);
}
