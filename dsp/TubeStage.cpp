#include "dsp/TubeStage.h"

#include <cmath>

float TubeStage::engineNormFactor() const noexcept
{
    // The static path has no network: it normalises by the expansion document's factor.
    return block.engine == StageEngine::staticCurve ? models->expansion.normFactorR : neural.normFactor();
}

double TubeStage::process (int ch, double x, float amount, float expansion, bool expansionChannel,
                           AdaaCompensationFir& fir, MatchingDelay<32>& delay, bool& curvePath) noexcept
{
    curvePath = false;
    if (models == nullptr)
        return x;

    const float V = block.referenceGain;
    double y = block.engine == StageEngine::staticCurve
                   ? curveDc.process (ch, models->tubeCurves->apply (curveMemory[ch], x, block.tubeDrive, V, block.factorIndex))
                   : neural.output (ch, x);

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
