#include "plugin/FrameTransitions.h"

#include <algorithm>
#include <cmath>

void FrameTransitions::prepared (double hostRate, int latencySamples) noexcept
{
    fade = std::max (1, static_cast<int> (std::lround (fadeSeconds * hostRate)));
    silence = std::max (0, static_cast<int> (std::lround (silenceSeconds * hostRate)));
    latency = std::max (0, latencySamples);
    bypassKnown = false;
    factorPending = false;
    wetMix.setOpen();
    chainStart.setOpen();
    restarted();
}

void FrameTransitions::restartTopology() noexcept
{
    wet.setOpen();
    currentTopology = askedTopology = unknownTopology;
    topologyPending = false;
}

void FrameTransitions::restarted() noexcept
{
    output.setShut();
    output.open (restartSilence(), fade);
    // The bypass state holds as it is, without a crossfade: nothing sounds meanwhile.
    if (bypassKnown)
    {
        if (bypassOn)
            wetMix.setShut();
        else
            wetMix.setOpen();
    }
    restartTopology();
}

bool FrameTransitions::bypass (bool on) noexcept
{
    if (! bypassKnown)
    {
        // The first block after preparation: the path is clean already and the output shut.
        bypassKnown = true;
        bypassOn = on;
        if (on)
            wetMix.setShut();
        else
            wetMix.setOpen();
        return false;
    }
    if (on == bypassOn)
        return false;
    bypassOn = on;
    if (on)
    {
        wetMix.shut (fade);
        return false;
    }
    if (! wetMix.isShut())
    {
        wetMix.open (0, fade); // released during the crossfade: turn it round
        return false;
    }
    // The chain stood still: it starts clean from a fading-in input, and the crossfade waits
    // for its output.
    chainStart.setShut();
    chainStart.open (0, fade);
    wetMix.open (fade + restartSilence(), fade);
    restartTopology();
    return true;
}

void FrameTransitions::factorWanted (bool wanted) noexcept
{
    if (wanted == factorPending)
        return;
    factorPending = wanted;
    if (wanted)
        output.shut (fade);
    else
        output.open (0, fade); // asked back before it was made
}

void FrameTransitions::factorChanged (int newLatencySamples) noexcept
{
    factorPending = false;
    latency = std::max (0, newLatencySamples);
    output.open (restartSilence(), fade);
}

bool FrameTransitions::topology (int bits) noexcept
{
    lastChangedAtOnce = 0;
    askedTopology = bits;
    if (currentTopology == unknownTopology)
    {
        currentTopology = bits;
        return true;
    }
    if (topologyPending)
    {
        if (bits != currentTopology)
            return false;
        // Switched back before the old one had faded out: it simply fades in again.
        topologyPending = false;
        wet.open (0, fade);
        return true;
    }
    if (bits == currentTopology)
        return true;
    if (wet.isShut())
    {
        // Silent already: the new topology runs at once, with the silence started again.
        lastChangedAtOnce = bits ^ currentTopology;
        currentTopology = bits;
        wet.open (silence, fade);
        return true;
    }
    topologyPending = true;
    flushLeft = latency;
    wet.shut (fade);
    return false;
}

int FrameTransitions::adoptTopology() noexcept
{
    const int changed = askedTopology ^ currentTopology;
    currentTopology = askedTopology;
    topologyPending = false;
    wet.open (silence, fade);
    return changed;
}

int FrameTransitions::beginStretch (int available) noexcept
{
    flushing = topologyPending && wet.isShut();
    int n = available;
    if (topologyPending)
        n = std::min (n, wet.isShut() ? flushLeft : wet.samplesUntilShut());
    if (factorPending)
        n = std::min (n, output.samplesUntilShut());
    if (bypassOn && wetMix.isShutting())
        n = std::min (n, wetMix.samplesUntilShut());
    return std::max (1, n);
}

void FrameTransitions::ran (int samples) noexcept
{
    if (flushing)
        flushLeft = std::max (0, flushLeft - samples);
    flushing = false;
}
