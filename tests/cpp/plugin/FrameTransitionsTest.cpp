#include "plugin/FrameTransitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Fade = FrameTransitions::Fade;

// One character per running block: '.' untouched, 's' silent, 'f' fading in.
std::string run (FrameTransitions& t, const std::vector<int>& topologies)
{
    std::string out;
    for (const int topology : topologies)
    {
        const auto fade = t.nextBlock (topology).fade;
        out += fade == Fade::none ? '.' : (fade == Fade::silent ? 's' : 'f');
    }
    return out;
}
} // namespace

TEST (FrameTransitions, EachEventMutesItsBlocksThenFadesInOnce)
{
    struct Case
    {
        const char* event;
        void (*apply) (FrameTransitions&);
        const char* blocks;
    };
    const Case cases[] = {
        { "preparation", [] (FrameTransitions& t) { t.prepared(); }, "ssf..." },
        { "factor change", [] (FrameTransitions& t) { t.factorChanged(); }, "sssf.." },
        { "dropped input", [] (FrameTransitions& t) { t.inputDropped(); }, "f....." },
    };
    for (const auto& c : cases)
    {
        FrameTransitions t;
        t.bypass (false); // past the release every new instance starts with
        c.apply (t);
        EXPECT_EQ (run (t, { 0, 0, 0, 0, 0, 0 }), c.blocks) << c.event;
    }
}

TEST (FrameTransitions, MainBypassMutesTheToggleBlockAndFadesInAfterRelease)
{
    FrameTransitions t;
    // A new instance starts as if bypassed: its first block is a release.
    EXPECT_EQ (t.bypass (false), FrameTransitions::Bypass::released);
    EXPECT_EQ (run (t, { 0, 0 }), "f.");
    EXPECT_EQ (t.bypass (false), FrameTransitions::Bypass::off);

    EXPECT_EQ (t.bypass (true), FrameTransitions::Bypass::engaged);
    EXPECT_EQ (t.bypass (true), FrameTransitions::Bypass::held);
    EXPECT_EQ (t.bypass (true), FrameTransitions::Bypass::held);
    EXPECT_EQ (t.bypass (false), FrameTransitions::Bypass::released);
    // The topology may have changed while bypassed: the first block after the release only records it.
    EXPECT_EQ (run (t, { 5, 5, 5 }), "f..");
}

TEST (FrameTransitions, TopologyChangeMutesOneBlockAndReportsTheChangedBits)
{
    FrameTransitions t;
    t.bypass (false);
    EXPECT_EQ (run (t, { 0, 0 }), "f.");

    auto step = t.nextBlock (4 | 16);
    EXPECT_EQ (step.fade, Fade::silent);
    EXPECT_EQ (step.changedTopology, 4 | 16);
    step = t.nextBlock (16); // changed again while the mute counts down: no new mute, nothing reported
    EXPECT_EQ (step.fade, Fade::fadeIn);
    EXPECT_EQ (step.changedTopology, 0);
    // The next change is measured from the topology the countdown ended on.
    step = t.nextBlock (16 | 2);
    EXPECT_EQ (step.fade, Fade::silent);
    EXPECT_EQ (step.changedTopology, 2);
    EXPECT_EQ (run (t, { 18, 18 }), "f.");
}

TEST (FrameTransitions, ATopologyChangeDuringAnotherCountdownDoesNotExtendIt)
{
    FrameTransitions t;
    t.bypass (false);
    t.factorChanged();
    EXPECT_EQ (run (t, { 0, 1, 2, 3, 3, 3 }), "sssf..");
    t.prepared();
    EXPECT_EQ (run (t, { 7, 7, 9, 9 }), "ssf.");
    // A change right after a countdown ends starts a mute of its own.
    EXPECT_EQ (run (t, { 1, 1, 1 }), "sf.");
}
