#pragma once

// When the frame mutes and fades: after preparation, a main-bypass toggle, an oversampling
// factor change, a dropped block of bad input, or a switch that changes the chain's topology
// (see TopologyBits). Counted in host blocks; it decides, the frame does the audio work.
class FrameTransitions
{
public:
    // What the countdown does to the block being processed.
    enum class Fade { none, silent, fadeIn };

    // The main bypass switch on this block: a change mutes the block that sees it.
    enum class Bypass { off, engaged, released, held };

    // Blocks counted down from each event; the last of them fades in, the others are silent.
    static constexpr int blocksAfterPreparation = 3;
    static constexpr int blocksAfterBypassRelease = 1;
    static constexpr int blocksAfterFactorChange = 4;
    static constexpr int blocksAfterDroppedInput = 1;
    static constexpr int blocksAfterTopologyChange = 2;

    struct Step
    {
        Fade fade = Fade::none;
        int changedTopology = 0; // bits that started a topology mute on this block, else 0
    };

    void prepared() noexcept;
    Bypass bypass (bool on) noexcept;
    void factorChanged() noexcept;
    void inputDropped() noexcept;

    // A block that runs: a topology change starts a mute unless one is counting down already
    // (the first block after any other event only records the topology); then the countdown.
    Step nextBlock (int topology) noexcept;

private:
    static constexpr int unknownTopology = -1;

    void restartCountdown (int blocks) noexcept;

    bool previousBypass = true; // so that the first block after construction counts as a release
    int previousTopology = unknownTopology;
    int countdown = 0;
};
