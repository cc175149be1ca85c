#pragma once

#include "models/LstmKernels.h"
#include "models/ModelDocument.h"

#include <array>
#include <cmath>
#include <memory>

// The LSTM networks of one stage at one size: the tube (one document, two channels) or the
// transformer (patterns A and B, two channels each). Both channels of a document share its
// weights and differ only in state. The weights are immutable once loaded, so sets in several
// plug-in instances can share them (shareWeightsFrom) and keep only their own state.
template <int H>
class LstmModelSet
{
public:
    static constexpr int hiddenSize = H;

    LstmModelSet();

    // Fills one pattern's weights from a parsed LSTM document. False, with that pattern's
    // weights unchanged, when a tensor is missing, empty or shaped for another network. A
    // one-column input matrix (the fallback document) gets zero weights for the conditioning.
    bool loadDocument (int pattern, const modeldoc::Json& doc);

    // The tube: one document. Loaded when it loaded.
    bool loadSingle (const modeldoc::Json& doc);
    // The transformer: loaded only when both patterns loaded; each loaded document still sets
    // its own norm factor, and the pair's residual flag comes from pattern A.
    bool loadPair (const modeldoc::Json& a, const modeldoc::Json& b);

    // Takes over another set's loaded weights, flags and norm factors without copying the
    // weights; this set's state is cleared and its kernel choice kept.
    void shareWeightsFrom (const LstmModelSet& other);

    void reset() noexcept;
    void setKernel (KernelPath path) noexcept
    {
        stepFunction = LstmKernels::step<H> (path);
        pairStepFunction = LstmKernels::pairStep<H> (path);
    }

    // One network step on (u, cond).
    float process (int pattern, int channel, float u, float cond) noexcept
    {
        return stepFunction (*weights[static_cast<size_t> (pattern)], states[static_cast<size_t> (pattern * 2 + channel)], u, cond);
    }

    // Both channels of a pattern in one step (the same as two process calls).
    void processPair (int pattern, float u0, float u1, float cond, float* y) noexcept
    {
        pairStepFunction (*weights[static_cast<size_t> (pattern)], states[static_cast<size_t> (pattern * 2)],
                          states[static_cast<size_t> (pattern * 2 + 1)], u0, u1, cond, y);
    }

    float stageScale (int pattern, float referenceGain) const noexcept { return referenceGain * normFactor[static_cast<size_t> (pattern)]; }

    // The stage's view: scaled in and out by V times the norm factor, the input added back for
    // residual networks, and denormal-range results flushed.
    double apply (int pattern, int channel, double x, float cond, float referenceGain) noexcept
    {
        const float s = stageScale (pattern, referenceGain);
        return finish (x, s, process (pattern, channel, static_cast<float> (x) / s, cond));
    }

    // Output of a network whose step already ran: scaled back, residual, flushed.
    double finish (double x, float s, float y) const noexcept
    {
        double out = static_cast<double> (s * y);
        if (residual)
            out += x;
        return std::abs (out) < 1.0e-15 ? 0.0 : out;
    }

    bool loaded = false;
    bool residual = false;
    std::array<float, 2> normFactor { 1.0f, 1.0f };

private:
    std::array<std::shared_ptr<const LstmWeights<H>>, 2> weights;
    std::array<LstmState<H>, 4> states {}; // pattern * 2 + channel
    LstmStepFunction<H> stepFunction;
    LstmPairStepFunction<H> pairStepFunction;
};

extern template class LstmModelSet<32>;
extern template class LstmModelSet<64>;
extern template class LstmModelSet<96>;
