/*
 * Drives the two sliding switches of the editor without a window: fabricated mouse-downs go in,
 * and the callbacks, target position, displayed thumb position and thumb colour are read back.
 * Animation is advanced by calling step() by hand, so the results depend on step counts rather
 * than on timers. A click only reports a position; the thumb moves when setPosition is called.
 * Expected values are derived from the toggle's own rate and snap constants, so most checks
 * survive a retuning of those.
 */
#include "editor/BypassLinkToggle.h"
#include "editor/SlideToggle.h"
#include "editor/ClickEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
struct ClickCase
{
    int positions;
    float x;
    int expected;
};

// A toggle of the given width that records the position each click reports.
struct RecordingToggle
{
    // The callback captures this, so a RecordingToggle must stay where it was built; a copy or
    // move would leave it writing into the old object. At the default width of 120, two positions
    // split at 60 and three split at 40 and 80.
    explicit RecordingToggle (int positions, int width = 120)
    {
        if (positions == 3)
            toggle.setLabels ("Std", "Hyb", "Pro");
        toggle.setSize (width, 26);
        toggle.onPositionClicked = [this] (int p) { clicked = p; };
    }

    // Clearing the record first makes an empty result mean that this click reported nothing,
    // rather than returning the previous click's position.
    std::optional<int> click (float x)
    {
        clicked.reset();
        toggle.mouseDown (testsupport::clickAt (toggle, { x, 13.0f }));
        return clicked;
    }

    SlideToggle toggle;
    std::optional<int> clicked;
};

// The limit keeps an animation that never settles from hanging the test; the caller then sees
// isAnimating() still true.
int stepsUntilStopped (SlideToggle& toggle, int limit)
{
    int steps = 0;
    while (toggle.isAnimating() && steps < limit)
    {
        toggle.step();
        ++steps;
    }
    return steps;
}
} // namespace

TEST (SlideToggle, ClickReportsThePositionUnderTheMouse)
{
    // A boundary belongs to the position on its right, so 59.9 gives 0 and 60.0 gives 1. With
    // three positions, x = 120 divided by a width of 40 would give 3, so the last cases check that
    // the right edge still counts as position 2.
    const ClickCase cases[] = {
        { 2, 0.0f, 0 }, { 2, 59.9f, 0 }, { 2, 60.0f, 1 }, { 2, 120.0f, 1 }, // halves, right edge
        { 3, 0.0f, 0 },
        { 3, 39.9f, 0 },
        { 3, 40.0f, 1 },
        { 3, 60.0f, 1 }, // left third, middle
        { 3, 80.0f, 2 },
        { 3, 119.0f, 2 },
        { 3, 120.0f, 2 }, // right third, x = width
    };
    for (const auto& c : cases)
    {
        RecordingToggle t (c.positions);
        EXPECT_EQ (t.click (c.x), c.expected) << c.positions << " positions, x = " << c.x;
    }
}

TEST (SlideToggle, PlainClickCallbackWhenNoPositionCallback)
{
    SlideToggle toggle;
    toggle.setSize (100, 26);
    int clicks = 0;
    toggle.onClick = [&] { ++clicks; };
    toggle.mouseDown (testsupport::clickAt (toggle, { 80.0f, 10.0f }));
    EXPECT_EQ (clicks, 1);
}

TEST (SlideToggle, IgnoredClicks)
{
    // Position 2 of three covers 80 to 120, so the click at 100 hits the disabled part and the one
    // at 10 hits position 0.
    RecordingToggle disabledPosition (3);
    disabledPosition.toggle.setPositionEnabled (2, false);
    EXPECT_FALSE (disabledPosition.click (100.0f).has_value()) << "disabled position";
    EXPECT_EQ (disabledPosition.click (10.0f), 0) << "the other positions still work";

    RecordingToggle disabledComponent (2);
    disabledComponent.toggle.setEnabled (false);
    EXPECT_FALSE (disabledComponent.click (100.0f).has_value()) << "disabled component";

    // A parent that is not on screen (a closing or hidden window).
    RecordingToggle hiddenParent (2);
    // The toggles in the other tests have no parent and still report clicks; here a parent exists
    // but was never put on the desktop. It is declared after the toggle and so destroyed first,
    // which detaches the child without deleting it.
    juce::Component parent;
    parent.addAndMakeVisible (hiddenParent.toggle);
    EXPECT_FALSE (hiddenParent.click (100.0f).has_value()) << "parent not showing";
}

TEST (SlideToggle, SetPosition)
{
    SlideToggle toggle;
    toggle.setLabels ("Std", "Hyb", "Pro");

    toggle.setPosition (7, false);
    EXPECT_EQ (toggle.getTargetPosition(), 2) << "clamped to the last position";
    EXPECT_EQ (toggle.getDisplayedPosition(), 2.0f) << "without animation the thumb jumps";
    EXPECT_FALSE (toggle.isAnimating());

    toggle.setPosition (0, true);
    EXPECT_TRUE (toggle.isAnimating());
    EXPECT_EQ (toggle.getDisplayedPosition(), 2.0f) << "with animation the thumb starts where it was";
    // Two steps from 2 towards 0 leave 2 * (1 - rate)^2. The asserts below make sure the thumb
    // really is between the ends, or the retargeting checks would prove nothing.
    toggle.step();
    toggle.step();
    const float midway = toggle.getDisplayedPosition();
    ASSERT_GT (midway, 0.5f);
    ASSERT_LT (midway, 1.5f);

    // Same target again: nothing changes, not even a jump to the end.
    toggle.setPosition (0, false);
    EXPECT_EQ (toggle.getDisplayedPosition(), midway);
    EXPECT_TRUE (toggle.isAnimating());

    // A new target mid-way turns the running animation around from where the thumb is.
    toggle.setPosition (2, true);
    EXPECT_EQ (toggle.getTargetPosition(), 2);
    EXPECT_EQ (toggle.getDisplayedPosition(), midway);
    toggle.step();
    EXPECT_NEAR (toggle.getDisplayedPosition(), midway + (2.0f - midway) * SlideToggle::animationRate, 1e-6f);
    stepsUntilStopped (toggle, 100);
    EXPECT_EQ (toggle.getDisplayedPosition(), 2.0f);
}

TEST (SlideToggle, AnimationConvergesAndStops)
{
    SlideToggle toggle;
    toggle.setPosition (1, true);
    toggle.step();
    EXPECT_NEAR (toggle.getDisplayedPosition(), SlideToggle::animationRate, 1e-6f);

    // The remaining distance shrinks by (1 - rate) per step until it is within the snap distance.
    const int expectedSteps = static_cast<int> (std::ceil (std::log (SlideToggle::snapDistance) / std::log (1.0f - SlideToggle::animationRate)));
    // The 1 counts the step already taken above.
    const int steps = 1 + stepsUntilStopped (toggle, 100);
    EXPECT_FALSE (toggle.isAnimating());
    EXPECT_EQ (steps, expectedSteps);
    EXPECT_EQ (toggle.getDisplayedPosition(), 1.0f) << "snaps exactly onto the target";
}

TEST (SlideToggle, ThumbColourBlendsNeighbours)
{
    SlideToggle toggle;
    toggle.setLabels ("Std", "Hyb", "Pro");
    toggle.setPositionColour (0, juce::Colour (0xFF000000));
    toggle.setPositionColour (1, juce::Colour (0xFFFF0000));
    toggle.setPositionColour (2, juce::Colour (0xFFFF00FF));

    EXPECT_EQ (toggle.thumbColour(), juce::Colour (0xFF000000));

    // Moving 0 -> 1: red grows with the displayed position; no blue from position 2.
    toggle.setPosition (1, true);
    toggle.step();
    toggle.step();
    const float d = toggle.getDisplayedPosition();
    ASSERT_GT (d, 0.3f);
    ASSERT_LT (d, 0.7f);
    // The tolerance of 1 covers rounding to an 8-bit channel: halfway, red would be 127.5.
    EXPECT_NEAR (toggle.thumbColour().getRed(), 255.0f * d, 1.0f);
    EXPECT_EQ (toggle.thumbColour().getBlue(), 0);

    // Moving 1 -> 2: blue grows, red stays.
    stepsUntilStopped (toggle, 100);
    toggle.setPosition (2, true);
    toggle.step();
    toggle.step();
    const float e = toggle.getDisplayedPosition() - 1.0f;
    EXPECT_EQ (toggle.thumbColour().getRed(), 255);
    EXPECT_NEAR (toggle.thumbColour().getBlue(), 255.0f * e, 1.0f);
}

TEST (BypassLinkToggle, HalvesReportTheirOwnClicks)
{
    BypassLinkToggle toggle;
    toggle.setSize (120, 26);
    int bypass = 0, link = 0;
    toggle.onBypassClicked = [&] { ++bypass; };
    toggle.onLinkClicked = [&] { ++link; };

    // The halves meet at 60, and the pixel on the boundary belongs to link, as does x = 120 on the
    // right edge. The counters are never reset, so the later checks also show that link clicks
    // leave bypass at 2.
    toggle.mouseDown (testsupport::clickAt (toggle, { 5.0f, 10.0f }));
    toggle.mouseDown (testsupport::clickAt (toggle, { 59.0f, 10.0f }));
    EXPECT_EQ (bypass, 2);
    EXPECT_EQ (link, 0);

    toggle.mouseDown (testsupport::clickAt (toggle, { 60.0f, 10.0f }));
    toggle.mouseDown (testsupport::clickAt (toggle, { 120.0f, 10.0f }));
    EXPECT_EQ (bypass, 2);
    EXPECT_EQ (link, 2);
}
