#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The editor's geometry: every rectangle of the window for a width, a height and the row-2
// animation value, in units of u = width / 1078. Pure arithmetic, so it is tested without a window.
struct EditorLayout
{
    static constexpr int designWidth = 1078;
    static constexpr int collapsedHeight = 590;
    static constexpr int expandedHeight = 850;
    static constexpr int row2ExtraHeight = expandedHeight - collapsedHeight;
    static constexpr int maxWidth = 1617;
    static constexpr int numColumns = 7;
    static constexpr int resizerSize = 16;

    // The window sizes a scale in percent gives.
    static int widthForScale (int scalePercent) noexcept;
    static int heightForScale (int scalePercent, bool expanded) noexcept;
    // Base height (at u = 1) for an animation value between collapsed (0) and expanded (1).
    static double baseHeight (double animation) noexcept;

    struct Stack // a column of the knob row
    {
        juce::Rectangle<int> knob, caption, toggle, bypass, link;
    };
    struct Row2Stack
    {
        juce::Rectangle<int> upperKnob, upperCaption, lowerKnob, lowerCaption;
    };

    float u = 1.0f;
    int columnWidth = 0;
    int x0 = 0, y0 = 0, knobRowTop = 0, row2Top = 0;
    bool row2Visible = false;

    // Top bar, left to right, then the right-hand group.
    juce::Rectangle<int> topBar, masterBypass, polarity, undo, redo, presets, save, load, presetSlot, copy;
    juce::Rectangle<int> settings, help, oversampling, subLpf, modelMode;

    // Upper band.
    Stack inputBlock, outputBlock; // knob, caption; toggle/bypass/link unused
    std::array<juce::Rectangle<int>, 3> inputButtons, outputButtons;
    juce::Rectangle<int> meter;
    std::array<juce::Rectangle<int>, 4> rmsReadouts; // in L, in R, out L, out R
    juce::Rectangle<int> rmsInCaption, rmsOutCaption;
    juce::Rectangle<int> peakInReadout, peakOutReadout, peakInCaption, peakOutCaption, peakMeter;

    std::array<Stack, numColumns> columns;
    juce::Rectangle<int> expandButton;

    // Row 2 (valid while row2Visible): the area it may fill, above the footer and the reserve
    // kept over the footer while the row shows, and its stacks.
    juce::Rectangle<int> row2Area;
    Row2Stack expansionColumn, hysteresisColumn, clipColumn;
    juce::Rectangle<int> eqOverlay, clipOverlay;

    // Pop-up panels around their content boxes (box grown by the shadow room).
    juce::Rectangle<int> dryWetPanel, ceilingPanel;
    int panelShadowRoom = 0;

    juce::Rectangle<int> footer, home, credit, title;
    int footerLineY = 0, headerLineY = 0, lineHeight = 1;

    int repaintMargin = 0;

    // Font heights of the pass.
    float popupFont = 11.0f, readoutFont = 13.0f, toggleFont = 12.0f, creditFont = 10.0f, titleFont = 11.0f, subLpfFont = 12.0f;

    static EditorLayout compute (int width, int height, double row2Animation);

    // The row-2 stack of a knob-row column (0, 1 and 4 have one); null for the others.
    const Row2Stack* row2StackAt (int column) const noexcept
    {
        return column == 0 ? &expansionColumn : column == 1 ? &hysteresisColumn
                                            : column == 4   ? &clipColumn
                                                            : nullptr;
    }

    // n·u rounded to whole pixels.
    int px (double n) const noexcept { return juce::roundToInt (n * u); }
};
