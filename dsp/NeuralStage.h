#pragma once

#include "models/ModelAssets.h"

#include <cmath>
#include <type_traits>

// What the tube and the transformer stage share when a network computes them: the LSTM set
// of the selected size stepping both channels of a sample, the FiLM set running the block,
// and a network's output turned into the stage's signal (scaled back by V times the norm
// factor, the input added back). The stage names its networks once (tube, or transformer
// pattern A or B); everything else follows the block's engine.
class NeuralStage
{
public:
    enum class Kind
    {
        tube,
        transformer
    };

    explicit NeuralStage (Kind k) noexcept : kind (k) {}

    void setModels (ModelAssets* assets) noexcept { models = assets; }
    // From rest: the tube FiLM engines' coupling high-pass forgets its past.
    void reset() noexcept { coupling[0] = coupling[1] = {}; }

    // The tube circuit's output coupling capacitor into the next stage's grid leak
    // (220 nF, 1 MOhm). A tube FiLM engine's coloration goes through its high-pass: the
    // stack's 21 ms window cannot hold the slow mean the bias shift leaves (the circuit's
    // swings and decays with this time constant), so it learnt a mean that stays.
    static constexpr double couplingSeconds = 0.22;

    // The block's engine, document (0 = the tube, or pattern A; 1 = pattern B), conditioning
    // value and V.
    void beginBlock (StageEngine engine, int pattern, float cond, float referenceGain) noexcept;

    // The FiLM set of the block's engine; nullptr for the LSTM and static engines.
    FilmModelSet* film() const noexcept { return models == nullptr ? nullptr : models->filmFor (engine); }

    // The FiLM engine over the whole block (channels possibly already in mid/side).
    template <typename Sample>
    void runFilm (Sample* const* data, int nch, int n) noexcept
    {
        if (filmSet != nullptr)
            filmSet->runBlock (filmStage(), pattern, data, nch, n, cond, referenceGain);
    }

    // Before the channels of sample i: the LSTM engines step both channels at once.
    void beginSample (int i, const double* x, int nch) noexcept
    {
        sample = i;
        if (models != nullptr && (engine == StageEngine::lstm32 || engine == StageEngine::lstm64 || engine == StageEngine::lstm96))
            stepLstm (x, nch);
    }

    // The network's stage output for channel ch of the current sample (LSTM and FiLM engines).
    double output (int ch, double x) noexcept
    {
        if (filmSet == nullptr)
            return lstmOutput (ch, x);
        const double y = filmOutput[ch].apply (sample, x);
        return kind == Kind::tube ? x + coupling[ch].process (y - x, couplingPole) : y;
    }

    // output() for the samples first .. first + n - 1 of a FiLM block, x[ch][j] holding sample
    // first + j of channel ch (one or two channels), in place; the coupling high-passes keep
    // their states in registers across the run.
    void filmOutputs (double* const* x, int nch, int first, int n) noexcept
    {
        if (kind != Kind::tube)
        {
            for (int ch = 0; ch < nch; ++ch)
                for (int j = 0; j < n; ++j)
                    x[ch][j] = filmOutput[ch].apply (first + j, x[ch][j]);
            return;
        }
        auto run = [&] (auto channelCount) {
            constexpr int count = decltype (channelCount)::value;
            CouplingHighPass c[count];
            for (int ch = 0; ch < count; ++ch)
                c[ch] = coupling[ch];
            for (int j = 0; j < n; ++j)
                for (int ch = 0; ch < count; ++ch)
                {
                    const double in = x[ch][j];
                    x[ch][j] = in + c[ch].process (filmOutput[ch].apply (first + j, in) - in, couplingPole);
                }
            for (int ch = 0; ch < count; ++ch)
                coupling[ch] = c[ch];
        };
        if (nch >= 2)
            run (std::integral_constant<int, 2>());
        else if (nch == 1)
            run (std::integral_constant<int, 1>());
    }

    // The norm factor of the block's network (1 for the static engine).
    float normFactor() const noexcept;

private:
    FilmModelSet::Stage filmStage() const noexcept { return kind == Kind::tube ? FilmModelSet::tube : FilmModelSet::transformer; }
    template <int H>
    LstmModelSet<H>& lstm() const noexcept;
    double lstmOutput (int ch, double x) noexcept;
    void stepLstm (const double* x, int nch) noexcept;

    Kind kind;
    ModelAssets* models = nullptr;
    StageEngine engine = StageEngine::lstm32;
    int pattern = 0;
    float cond = 0.5f, referenceGain = 1.0f;
    int sample = 0;
    float network[2] {};
    // The block's FiLM set and outputs (a FiLM engine only).
    FilmModelSet* filmSet = nullptr;
    FilmModelSet::BlockOutput filmOutput[2];

    // First-order high-pass at the coupling time constant (bilinear, unity at Nyquist).
    struct CouplingHighPass
    {
        double in = 0.0, out = 0.0;
        double process (double x, double pole) noexcept
        {
            out = 0.5 * (1.0 + pole) * (x - in) + pole * out;
            in = x;
            return std::abs (out) < 1.0e-15 ? 0.0 : out;
        }
    };
    CouplingHighPass coupling[2];
    double couplingPole = 1.0;
    StageEngine lastEngine = StageEngine::staticCurve;
};
