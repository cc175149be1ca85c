#include "editor/DryWetOverlay.h"

#include <gtest/gtest.h>

namespace
{
struct Panel
{
    juce::Slider knob;
    juce::Label caption;
    DryWetOverlay overlay { knob, caption };
};

// Ticks until the panel's opacity reaches 0, returning how many it took.
int ticksUntilHidden (DryWetOverlay& o, bool overParent, bool overPanel)
{
    int ticks = 0;
    while (o.getOpacity() > 0.0f && ticks < 500)
    {
        o.tick (overParent, overPanel);
        ++ticks;
    }
    return ticks;
}
} // namespace

TEST (DryWetOverlay, ClickRevealHoldAndFade)
{
    Panel p;
    p.overlay.reveal();
    for (int i = 0; i < 6; ++i)
        p.overlay.tick (false, false);
    EXPECT_FLOAT_EQ (p.overlay.getOpacity(), 1.0f) << "fades in over six ticks";
    EXPECT_TRUE (p.overlay.isVisible());

    // Left alone it holds for 45 ticks from the reveal, then fades out over six.
    for (int i = 6; i < DryWetOverlay::revealHoldTicks - 1; ++i)
        p.overlay.tick (false, false);
    EXPECT_TRUE (p.overlay.isRevealed());
    p.overlay.tick (false, false);
    EXPECT_FALSE (p.overlay.isRevealed()) << "hidden on the 45th tick";
    EXPECT_EQ (ticksUntilHidden (p.overlay, false, false), 5) << "the last five of six fade steps";
    EXPECT_FALSE (p.overlay.isVisible());

    // Hovering the panel or its parent knob keeps it.
    p.overlay.reveal();
    for (int i = 0; i < 200; ++i)
        p.overlay.tick (false, i % 2 == 0);
    EXPECT_TRUE (p.overlay.isRevealed());
    EXPECT_FLOAT_EQ (p.overlay.getOpacity(), 1.0f);
}

TEST (DryWetOverlay, LongHoverRevealsAndAClickElsewhereHides)
{
    Panel p;
    for (int i = 0; i < DryWetOverlay::hoverRevealTicks; ++i)
        p.overlay.tick (true, false);
    EXPECT_FALSE (p.overlay.isRevealed()) << "44 ticks of hover are not yet enough";
    p.overlay.tick (true, false);
    EXPECT_TRUE (p.overlay.isRevealed());

    // A shorter hover, interrupted, starts counting again.
    Panel q;
    for (int i = 0; i < 30; ++i)
        q.overlay.tick (true, false);
    q.overlay.tick (false, false);
    for (int i = 0; i < 30; ++i)
        q.overlay.tick (true, false);
    EXPECT_FALSE (q.overlay.isRevealed());

    p.overlay.hide();
    EXPECT_LE (ticksUntilHidden (p.overlay, false, false), 6);
}
