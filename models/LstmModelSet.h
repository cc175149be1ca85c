#pragma once

#include "dsp/ExactlyEqual.h"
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

    // Rate independence: a network that learnt at rate r and runs at R = d·r takes its state
    // from d steps back (between two stored steps, interpolated linearly), so its recurrence
    // keeps the time constants it learnt. Slightly below the training rate (d from
    // shortestStretchedStep to 1, as 88.2 kHz is) each step goes 1/d of the way from the state
    // it started from to the one it computed. Further below (1x on 44.1 and 48 kHz hosts) each
    // sample takes as many plain steps as bring a step back within that reach, up to
    // maxSubsteps, on the input interpolated linearly from the sample before; the output is the
    // last step's. (Stretched substeps follow the interpolation's images: at 44.1 kHz 1x the
    // tube's harmonics at drive 0.5 then moved up to 13 dB, plain ones 2 dB.) Below that, and
    // at d = 1, the plain step runs. Keeps the state going; no allocation, so the audio thread
    // may call it.
    static constexpr int maxStateDelay = 8;
    // A longer stretch overshoots: at 44.1 kHz the 32-unit tube network's state grows without
    // bound, at 48 kHz its harmonics all but vanish.
    static constexpr double shortestStretchedStep = 0.9;
    static constexpr int maxSubsteps = 4;
    void setStateDelay (double steps) noexcept;
    // Per step, after the division into substeps.
    double getStateDelay() const noexcept { return delayWhole + static_cast<double> (delayFraction); }
    float getStepStretch() const noexcept { return stepStretch; }
    int getSubsteps() const noexcept { return substeps; }

    void setKernel (KernelPath path) noexcept
    {
        stepFunction = LstmKernels::step<H> (path);
        pairStepFunction = LstmKernels::pairStep<H> (path);
    }

    // One sample on (u, cond): one network step, or several on the interpolated input.
    float process (int pattern, int channel, float u, float cond) noexcept
    {
        const int network = pattern * 2 + channel;
        auto& ring = rings[static_cast<size_t> (network)];
        const float from = ring.lastInput;
        ring.lastInput = u; // kept always, so a change of rate interpolates from the true sample
        if (substeps == 1)
            return step (pattern, network, u, cond);
        float y = 0.0f;
        for (int i = 1; i <= substeps; ++i)
            y = step (pattern, network, substepInput (from, u, i), cond);
        return y;
    }

    // Both channels of a pattern in one sample (the same as two process calls).
    void processPair (int pattern, float u0, float u1, float cond, float* y) noexcept
    {
        const int network = pattern * 2;
        auto& r0 = rings[static_cast<size_t> (network)];
        auto& r1 = rings[static_cast<size_t> (network + 1)];
        const float from0 = r0.lastInput, from1 = r1.lastInput;
        r0.lastInput = u0;
        r1.lastInput = u1;
        if (substeps == 1)
        {
            pairStep (pattern, network, u0, u1, cond, y);
            return;
        }
        for (int i = 1; i <= substeps; ++i)
            pairStep (pattern, network, substepInput (from0, u0, i), substepInput (from1, u1, i), cond, y);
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
    // Substep i of a sample: the input i / substeps of the way from the sample before.
    float substepInput (float from, float u, int i) const noexcept
    {
        return from + (u - from) * (static_cast<float> (i) / static_cast<float> (substeps));
    }

    // One network step on (u, cond).
    float step (int pattern, int network, float u, float cond) noexcept
    {
        if (! delayed)
        {
            const auto& w = *weights[static_cast<size_t> (pattern)];
            auto& ring = rings[static_cast<size_t> (network)];
            if (exactlyEqual (stepStretch, 1.0f))
                return stepFunction (w, ring.slots[0], u, cond);
            ring.slots[1] = ring.slots[0];
            stepFunction (w, ring.slots[0], u, cond);
            return stretch (w, ring);
        }
        auto& s = enterStep (network);
        const float y = stepFunction (*weights[static_cast<size_t> (pattern)], s, u, cond);
        leaveStep (network);
        return y;
    }

    // Both channels of a pattern (networks n and n + 1) in one step.
    void pairStep (int pattern, int network, float u0, float u1, float cond, float* y) noexcept
    {
        if (! delayed)
        {
            const auto& w = *weights[static_cast<size_t> (pattern)];
            auto& r0 = rings[static_cast<size_t> (network)];
            auto& r1 = rings[static_cast<size_t> (network + 1)];
            if (exactlyEqual (stepStretch, 1.0f))
            {
                pairStepFunction (w, r0.slots[0], r1.slots[0], u0, u1, cond, y);
                return;
            }
            r0.slots[1] = r0.slots[0];
            r1.slots[1] = r1.slots[0];
            pairStepFunction (w, r0.slots[0], r1.slots[0], u0, u1, cond, y);
            y[0] = stretch (w, r0);
            y[1] = stretch (w, r1);
            return;
        }
        auto& s0 = enterStep (network);
        auto& s1 = enterStep (network + 1);
        pairStepFunction (*weights[static_cast<size_t> (pattern)], s0, s1, u0, u1, cond, y);
        leaveStep (network);
        leaveStep (network + 1);
    }

    // With a state delay of i + f steps a network keeps its last i + 1 states (i when f = 0)
    // in a ring, state m in slot m mod size. The slot of step n holds state n - i - 1 (n - i),
    // which no later step needs: the step interpolates it towards state n - i in place and the
    // kernel then overwrites it with state n, so nothing is copied.
    LstmState<H>& enterStep (int network) noexcept;
    void leaveStep (int network) noexcept;

    struct StateRing;
    // The stretched step: slot 0 holds the state the plain step computed from slot 1; moves
    // it to 1/d of the way and returns the head's output for it.
    float stretch (const LstmWeights<H>& w, StateRing& ring) const noexcept
    {
        auto& s = ring.slots[0];
        const auto& before = ring.slots[1];
        float y = w.headBias;
        for (int j = 0; j < H; ++j)
        {
            s.h[j] = before.h[j] + stepStretch * (s.h[j] - before.h[j]);
            s.c[j] = before.c[j] + stepStretch * (s.c[j] - before.c[j]);
            y += w.head[j] * s.h[j];
        }
        return y;
    }

    std::array<std::shared_ptr<const LstmWeights<H>>, 2> weights;

    struct StateRing
    {
        std::array<LstmState<H>, maxStateDelay + 1> slots {};
        int step = 0;               // the next step's number, modulo the ring's size
        bool nextBackwards = false; // the kernels' sweep direction, kept across the slots
        float lastInput = 0.0f;     // the sample before, where substeps interpolate from
    };
    std::array<StateRing, 4> rings {}; // pattern * 2 + channel; slot 0 alone without a delay
    int ringSize = 1;
    bool delayed = false;
    int delayWhole = 1;
    float delayFraction = 0.0f;
    float stepStretch = 1.0f;
    int substeps = 1;
    LstmStepFunction<H> stepFunction;
    LstmPairStepFunction<H> pairStepFunction;
};

extern template class LstmModelSet<32>;
extern template class LstmModelSet<64>;
extern template class LstmModelSet<96>;
