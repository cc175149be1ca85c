/*
 * Keeps a countdown of blocks and the last topology seen. Events load the countdown; nextBlock()
 * then spends one count per block and reports how that block should sound. Events reported from
 * outside also forget the topology, so the first block after them has nothing to compare with.
 */
#include "plugin/FrameTransitions.h"

void FrameTransitions::restartCountdown (int blocks) noexcept
{
    countdown = blocks;
    previousTopology = unknownTopology;
}

void FrameTransitions::prepared() noexcept { restartCountdown (blocksAfterPreparation); }
void FrameTransitions::factorChanged() noexcept { restartCountdown (blocksAfterFactorChange); }
void FrameTransitions::inputDropped() noexcept { restartCountdown (blocksAfterDroppedInput); }

FrameTransitions::Bypass FrameTransitions::bypass (bool on) noexcept
{
    if (on == previousBypass)
        return on ? Bypass::held : Bypass::off;
    previousBypass = on;
    previousTopology = unknownTopology;
    if (on)
        return Bypass::engaged;
    countdown = blocksAfterBypassRelease;
    return Bypass::released;
}

FrameTransitions::Step FrameTransitions::nextBlock (int topology) noexcept
{
    Step step;
    if (previousTopology != unknownTopology && topology != previousTopology && countdown == 0)
    {
        countdown = blocksAfterTopologyChange;
        step.changedTopology = topology ^ previousTopology;
    }
    previousTopology = topology;

    if (countdown > 0)
    {
        // A count of 2 gives one silent block and then the fade-in; a count of 1 fades in at once.
        --countdown;
        step.fade = countdown > 0 ? Fade::silent : Fade::fadeIn;
    }
    return step;
}
