/*
 * Keeps the block's settings, then prepares the network and the compensation gain that process()
 * applies to every network output sample.
 */
#include "dsp/TransformerStage.h"

void TransformerStage::beginBlock (const Block& b) noexcept
{
    block = b;
    neural.beginBlock (b.engine, b.transPattern ? 1 : 0, b.transTolerance, b.referenceGain);
    compensation = models == nullptr ? 1.0f
                                     : (b.transPattern ? *models->transCurvesB : *models->transCurvesA).levelCompensation (b.transTolerance);
}
