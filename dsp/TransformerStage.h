#pragma once

#include "dsp/AdaaCompensationFir.h"
#include "dsp/MatchingDelay.h"
#include "dsp/NeuralStage.h"
#include "models/ModelAssets.h"

// The transformer stage: pattern A or B of the selected engine, the neural engines' output
// levelled by the pattern's compensation value, crossfaded with the input by the
// transformer amount. Filter and matching delay as for the tube stage.
class TransformerStage
{
public:
    struct Block
    {
        StageEngine engine = StageEngine::lstm32;
        float transTolerance {}; // conditioning, the knob's travel 0..1
        bool transPattern {};    // pattern B
        float referenceGain = 1.0f;
        int factorIndex = 0;
        bool compensate = false;
    };

    void setModels (ModelAssets* assets) noexcept
    {
        models = assets;
        neural.setModels (assets);
    }
    bool hasModels() const noexcept { return models != nullptr; }
    void reset() noexcept { curveMemory[0] = curveMemory[1] = {}; }

    // Also works out the pattern's level compensation for the block.
    void beginBlock (const Block& b) noexcept;
    bool runsFilm() const noexcept { return neural.film() != nullptr; }
    StageEngine engine() const noexcept { return block.engine; }

    template <typename Sample>
    void runFilm (Sample* const* data, int nch, int n) noexcept
    {
        neural.runFilm (data, nch, n);
    }

    void beginSample (int i, const double* x, int nch) noexcept { neural.beginSample (i, x, nch); }

    // Inline: the chain calls it per sample and channel.
    double process (int ch, double x, float amount, AdaaCompensationFir& fir, MatchingDelay<32>& delay, bool& curvePath) noexcept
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

    float levelCompensation() const noexcept { return compensation; }

private:
    ModelAssets* models = nullptr;
    NeuralStage neural { NeuralStage::Kind::transformer };
    Block block;
    float compensation = 1.0f;
    StaticCurveSet::AdaaMemory curveMemory[2] {}; // shared by both patterns
};
