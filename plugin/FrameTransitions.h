#pragma once

#include "plugin/FadeEnvelope.h"

// When and how the frame fades: around a switch that changes the chain's topology (see
// TopologyBits), the host's bypass, an oversampling factor change, preparation and a dropped
// block of bad input. Every time is a fixed number of samples at the host rate, so a change
// sounds the same whatever the block size; it decides, the frame does the audio work.
//
// - A topology change keeps the old topology running while the wet signal (at the chain's
//   input and at its output) glides shut, lets the chain's latency pass so that nothing of
//   the old sound is still inside it, takes the new topology, keeps silent a moment while it
//   settles, and glides open again.
// - The bypass crossfades between the processed signal and the input delayed by the reported
//   latency. Released, the chain starts again from clean state with its input fading in, and
//   the crossfade back waits until the chain's output has come through and settled.
// - A factor change, preparation and bad input shut the whole output, restart, and open
//   again once the restarted path's latency and a moment more have passed.
class FrameTransitions
{
public:
    static constexpr double fadeSeconds = 0.005;    // every glide shut or open, and the bypass crossfade
    static constexpr double silenceSeconds = 0.005; // shut before opening again: new state settles

    // Output shut; it opens after the restart silence. Every other state starts afresh.
    void prepared (double hostRate, int latencySamples) noexcept;

    int fadeSamples() const noexcept { return fade; }
    int silenceSamples() const noexcept { return silence; }
    // Silence after the signal path starts from clean state: its latency passes first.
    int restartSilence() const noexcept { return latency + silence; }

    // --- Per block, in this order.

    // The host's bypass. True when the chain must start again from clean state (released
    // after the bypass had taken the whole signal).
    bool bypass (bool on) noexcept;
    // The bypass has taken the whole signal: the chain does not run.
    bool bypassHeld() const noexcept { return bypassOn && wetMix.staysShut(); }

    // Whether the oversampling factor should change. The output glides shut first.
    void factorWanted (bool wanted) noexcept;
    bool factorDue() const noexcept { return factorPending && output.isShut(); }
    // The factor has changed (the path restarted, with this latency): open after the restart silence.
    void factorChanged (int newLatencySamples) noexcept;
    bool factorPendingNow() const noexcept { return factorPending; }

    // The topology the block's parameters ask for. True when those parameters run from now;
    // false while the old topology fades out (the frame keeps running the old parameters).
    bool topology (int bits) noexcept;
    bool topologyDue() const noexcept { return topologyPending && wet.isShut() && flushLeft == 0; }
    // Takes the topology asked for last; returns the bits that changed.
    int adoptTopology() noexcept;
    // Bits the last call of topology() changed when it took a topology at once (while shut).
    int changedAtOnce() const noexcept { return lastChangedAtOnce; }

    // Bad input reaches the output in `samples`: the output shuts by then.
    void inputDropping (int samples) noexcept { output.shutWithin (samples); }
    // The path restarted after bad input: output shut, opening after the restart silence.
    void restarted() noexcept;

    // --- Per stretch of a block.

    // A stretch starts: how much of `available` samples may run before one of the decisions
    // above falls due.
    int beginStretch (int available) noexcept;
    // The stretch has run, that many samples.
    void ran (int samples) noexcept;

    // The gains: on the wet signal (topology), between processed and bypassed signal
    // (1 = processed), and on the whole output.
    FadeEnvelope wet, wetMix, output, chainStart;

    // The chain's input takes the wet and output gains of the same samples as well (without
    // moving them on): a chain that switches or restarts then sees silence and a smooth
    // start, never a jump that its filters and models would ring with after the silence.
    // After the bypass, the chain's input opens from silence while the bypassed signal still
    // sounds.
    template <typename Sample>
    void applyToChainInput (Sample* const* channels, int numChannels, int numSamples) noexcept
    {
        chainStart.apply (channels, numChannels, numSamples);
        auto wetAhead = wet;
        wetAhead.apply (channels, numChannels, numSamples);
        auto outputAhead = output;
        outputAhead.apply (channels, numChannels, numSamples);
    }

private:
    static constexpr int unknownTopology = -1;

    void restartTopology() noexcept;

    int fade = 1, silence = 0, latency = 0;
    bool bypassKnown = false, bypassOn = false;
    bool factorPending = false;
    int currentTopology = unknownTopology, askedTopology = unknownTopology;
    bool topologyPending = false;
    int lastChangedAtOnce = 0;
    int flushLeft = 0;     // shut samples still to pass before a pending topology is taken
    bool flushing = false; // the stretch under way counts towards them
};
