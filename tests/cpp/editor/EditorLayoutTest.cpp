/*
 * Checks the geometry that EditorLayout::compute derives from a window width, a height and an
 * animation value running from 0.0 (collapsed) to 1.0 (second row fully open). A table of
 * hand-worked rectangles pins exact positions, and the other tests cover scale rounding, the two
 * pop-up panels and the visibility of the second row. Each call returns a complete layout by
 * value, so the cases share no state and can run in any order.
 */
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

struct LayoutCase
{
    const char* what;
    int width, height;
    double animation;
    // A plain function pointer is enough because the lambdas in the table capture nothing;
    // returning a copy lets one loop compare any rectangle of the layout.
    R (*pick)
    (const EditorLayout&);
    // In the order x, y, width, height. The clip drive knob at 100 %, for example, sits in column
    // 4: 8 + 4 × 151 + 8 = 620 for x, and 151 - 16 = 135 for its width.
    R expected;
};

// Rectangles worked out by hand from the unit rules: at 100 % u = 1 and the column width is
// (1078 - 16) / 7 = 151; at the minimum width 808 (75 %) u = 0.74954 and the column width is 113.
const LayoutCase layoutCases[] = {
    { "master bypass at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.masterBypass; }, { 10, 6, 32, 28 } },
    { "presets combo at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.presets; }, { 170, 6, 196, 28 } },
    { "settings at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.settings; }, { 1042, 6, 26, 28 } },
    { "model toggle at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.modelMode; }, { 592, 6, 276, 28 } },
    { "input trim knob at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.inputBlock.knob; }, { 24, 76, 119, 82 } },
    { "meter at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.meter; }, { 159, 50, 755, 204 } },
    { "clip drive knob at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.columns[4].knob; }, { 620, 314, 135, 82 } },
    { "LPF link at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.columns[6].link; }, { 924, 488, 131, 26 } },
    { "expand button at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.expandButton; }, { 519, 522, 40, 22 } },
    { "footer title at 100 %", 1078, 590, 0.0, [] (const EditorLayout& l) { return l.title; }, { 198, 556, 752, 28 } },
    { "EQ display expanded", 1078, 850, 1.0, [] (const EditorLayout& l) { return l.eqOverlay; }, { 328, 568, 266, 186 } },
    { "bloom knob expanded", 1078, 850, 1.0, [] (const EditorLayout& l) { return l.hysteresisColumn.lowerKnob; }, { 167, 664, 135, 82 } },
    // Row 2 fills down to the footer less the reserve of 16u times the animation value.
    { "row-2 area expanded", 1078, 850, 1.0, [] (const EditorLayout& l) { return l.row2Area; }, { 8, 550, 1057, 244 } },
    { "row-2 area half way", 1078, 720, 0.5, [] (const EditorLayout& l) { return l.row2Area; }, { 8, 547, 1057, 125 } },
    { "input trim knob at minimum", 808, 442, 0.0, [] (const EditorLayout& l) { return l.inputBlock.knob; }, { 18, 56, 89, 61 } },
    { "clip drive knob at minimum", 808, 442, 0.0, [] (const EditorLayout& l) { return l.columns[4].knob; }, { 464, 234, 101, 61 } },
    { "meter at minimum", 808, 442, 0.0, [] (const EditorLayout& l) { return l.meter; }, { 119, 37, 565, 153 } },
};

TEST (EditorLayout, PlacesControlsInUnitsOfTheWidth)
{
    for (const auto& c : layoutCases)
    {
        const auto l = EditorLayout::compute (c.width, c.height, c.animation);
        EXPECT_EQ (c.pick (l), c.expected) << c.what << ": got " << c.pick (l).toString();
    }
}

TEST (EditorLayout, ColumnWidthAndScale)
{
    // 1062 / 7 is 151.71, so the column width is cut down to a whole pixel, not rounded up to 152.
    EXPECT_EQ (EditorLayout::compute (1078, 590, 0.0).columnWidth, 151);
    // 1078 × 1.2 = 1293.6, which rounds up to 1294.
    EXPECT_EQ (EditorLayout::widthForScale (120), 1294);
    EXPECT_EQ (EditorLayout::heightForScale (120, false), 708);
    // The expanded window is 850 high at 100 %, hence 850 × 1.5 = 1275.
    EXPECT_EQ (EditorLayout::heightForScale (150, true), 1275);
    const auto minimum = EditorLayout::compute (EditorLayout::widthForScale (75), EditorLayout::heightForScale (75, false), 0.0);
    // With a width of 808, u is 0.7495, so the percentage must be rounded: cutting it off would
    // give 74.
    EXPECT_EQ (juce::roundToInt (100.0f * minimum.u), 75);
}

TEST (EditorLayout, PanelsStayInsideTheWindow)
{
    for (int width : { 808, 1078, 1617 })
    {
        const int height = juce::roundToInt (width * 590.0 / 1078.0);
        const auto l = EditorLayout::compute (width, height, 0.0);
        for (const auto& panel : { l.dryWetPanel, l.ceilingPanel })
        {
            // The panel rectangles include a margin for the shadow. Only the box inside that
            // margin has to fit the window.
            const auto box = panel.reduced (l.panelShadowRoom);
            EXPECT_GE (box.getX(), 0) << width;
            EXPECT_LE (box.getRight(), width) << width;
            EXPECT_LE (box.getBottom(), height) << width;
        }
        // The Dry/Wet panel hangs under Output Trim, centred on it.
        EXPECT_NEAR (l.dryWetPanel.getCentreX(), l.outputBlock.knob.getCentreX(), 1) << width;
    }
}

TEST (EditorLayout, RowTwoOnlyWhileItShows)
{
    EXPECT_FALSE (EditorLayout::compute (1078, 590, 0.0).row2Visible);
    // An animation value as small as 0.005 still counts as collapsed, even though the window is
    // already one pixel taller.
    EXPECT_FALSE (EditorLayout::compute (1078, 591, 0.005).row2Visible);
    // Half way between the heights 590 and 850 is 720, matching the animation value of 0.5.
    const auto mid = EditorLayout::compute (1078, 720, 0.5);
    EXPECT_TRUE (mid.row2Visible);
    // The row slides down with the animation value.
    EXPECT_LT (mid.row2Top, EditorLayout::compute (1078, 850, 1.0).row2Top);
}
} // namespace
