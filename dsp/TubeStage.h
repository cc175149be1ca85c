#pragma once

#include "dsp/AdaaCompensationFir.h"
#include "dsp/DcBlocker.h"
#include "dsp/MatchingDelay.h"
#include "dsp/NeuralStage.h"
#include "models/ModelAssets.h"

#include <algorithm>

// The tube stage: the selected engine (static curves, an LSTM or a FiLM network) wrapped
// with level scaling, the analog expansion term on one channel and the crossfade with the
// unprocessed signal by the tube amount. The chain owns the compensation filter and the
// matching delay and hands them in; the stage only uses them on the static-curve path.
class TubeStage
{
public:
    struct Block
    {
        StageEngine engine = StageEngine::lstm32;
        float tubeDrive {};         // conditioning, the knob's travel 0..1
        float referenceGain = 1.0f; // V
        int factorIndex = 0;
        bool compensate = false;    // the chain's compensation filter and matching delays run
        double stageRate = 44100.0; // the oversampled rate the stage runs at
    };

    void setModels (ModelAssets* assets) noexcept
    {
        models = assets;
        neural.setModels (assets);
    }
    bool hasModels() const noexcept { return models != nullptr; }
    void reset() noexcept
    {
        curveMemory[0] = curveMemory[1] = {};
        curveDc.reset();
        neural.reset();
    }

    void beginBlock (const Block& b) noexcept
    {
        // The curve path starts from rest each time it takes over from a network.
        if (b.engine == StageEngine::staticCurve && block.engine != StageEngine::staticCurve)
            curveDc.reset();
        curveDc.setRate (b.stageRate);
        block = b;
        neural.beginBlock (b.engine, 0, b.tubeDrive, b.referenceGain);
        // The static path has no network: it normalises by the expansion document's factor.
        norm = models == nullptr ? 1.0f : (b.engine == StageEngine::staticCurve ? models->expansion.normFactorR : neural.normFactor());
    }
    bool runsFilm() const noexcept { return neural.film() != nullptr; }
    StageEngine engine() const noexcept { return block.engine; }

    // The FiLM engine over the whole block (channels possibly already in mid/side).
    template <typename Sample>
    void runFilm (Sample* const* data, int nch, int n) noexcept
    {
        neural.runFilm (data, nch, n);
    }

    // Before the channels of sample i: the LSTM engines step both channels at once.
    void beginSample (int i, const double* x, int nch) noexcept { neural.beginSample (i, x, nch); }

    // One channel of the sample: x in, mixed output back. `curvePath` tells the chain that the
    // static path's own filter and delay gave this sample its N/2 delay.
    // Inline: the chain calls it per sample and channel.
    double process (int ch, double x, float amount, float expansion, bool expansionChannel,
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
            const double u = x / (static_cast<double> (V) * static_cast<double> (norm));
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

    // process() over n samples of a FiLM block from sample `first` on, both channels in place
    // (x[ch][j] is sample first + j), with each sample's amount and expansion ramp values;
    // the expansion goes to channel `expansionChannel`.
    void processFilm (double* const* x, int nch, int first, int n, const float* amounts, const float* expansions, int expansionChannel) noexcept
    {
        constexpr int most = 64;
        double dry[2][most];
        for (int start = 0; start < n; start += most)
        {
            const int m = n - start < most ? n - start : most;
            double* wet[2] = { x[0] + start, nch > 1 ? x[1] + start : nullptr };
            for (int ch = 0; ch < nch; ++ch)
                std::copy (wet[ch], wet[ch] + m, dry[ch]);
            neural.filmOutputs (wet, nch, first + start, m);
            const double V = static_cast<double> (block.referenceGain);
            for (int ch = 0; ch < nch; ++ch)
                for (int j = 0; j < m; ++j)
                {
                    const double in = dry[ch][j];
                    double y = wet[ch][j];
                    const float e = expansions[start + j];
                    if (ch == expansionChannel && e > 0.001f)
                        y += expansionTerm (in / (V * static_cast<double> (norm)), e);
                    const double a = static_cast<double> (amounts[start + j]);
                    wet[ch][j] = in * (1.0 - a) + a * y;
                }
        }
    }

    // e (0.047 u - 0.014 u^2): 0.033 at u = 1, e = 1.
    static double expansionTerm (double u, float e) noexcept { return static_cast<double> (e) * (0.047 * u - 0.014 * u * u); }

private:
    ModelAssets* models = nullptr;
    NeuralStage neural { NeuralStage::Kind::tube };
    Block block;
    float norm = 1.0f; // the block's engine norm factor, taken once in beginBlock
    StaticCurveSet::AdaaMemory curveMemory[2] {};
    DcBlocker curveDc; // the networks learnt the circuit's coupling capacitor; the curves did not
};
