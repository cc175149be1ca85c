/*
 * Computes the whole window geometry in one pass from a width, a height and the row-2 animation
 * value. The width alone sets the unit u; the height only places the footer, the bottom of row 2
 * and the limit for the pop-up panels. Strips are cut from shrinking rectangles and columns are
 * stacked downwards, so later steps build on earlier results and their order matters. The worked
 * numbers below are for u = 1, a window 1078 pixels wide.
 */
#include "editor/EditorLayout.h"

namespace
{
// Heights of the knob stacks, in u.
constexpr double topBarHeight = 40.0, mainTopGap = 10.0, footerHeight = 40.0;
// Keeps row 2 clear of the footer, growing from 0 to 16u as the row opens.
constexpr double row2FooterReserve = 16.0; // times the row-2 animation
constexpr double knobHeight = 82.0, knobCaptionGap = 8.0, captionHeight = 18.0, captionGap = 6.0;
constexpr double rowButtonHeight = 26.0, rowButtonGap = 4.0;
constexpr double upperBandHeight = 226.0, meterBottomRoom = 14.0 + 8.0, knobRowGap = 38.0;
// Adds up to 82 + 8 + 18 + 6 + 78 + 8 = 200u, the height stackAt fills; a change to the items
// there must be made here too, since the expand button is placed by this sum.
constexpr double knobStackHeight = knobHeight + knobCaptionGap + captionHeight + captionGap
                                   + 3 * rowButtonHeight + 2 * rowButtonGap;
constexpr double panelWidth = 130.0, panelHeight = 120.0, panelGap = 32.0, shadowRoom = 18.0;
constexpr double overlayInset = 18.0;
} // namespace

int EditorLayout::widthForScale (int scalePercent) noexcept
{
    // Dividing by 100.0 keeps the fraction until the rounding: 150 % gives 1617, which equals
    // maxWidth.
    return juce::roundToInt (designWidth * scalePercent / 100.0);
}

int EditorLayout::heightForScale (int scalePercent, bool expanded) noexcept
{
    return juce::roundToInt ((expanded ? expandedHeight : collapsedHeight) * scalePercent / 100.0);
}

double EditorLayout::baseHeight (double animation) noexcept
{
    // Linear between the two heights: 0.5 gives 590 + 130 = 720. The value is not clamped here.
    return collapsedHeight + row2ExtraHeight * animation;
}

EditorLayout EditorLayout::compute (int width, int height, double row2Animation)
{
    EditorLayout l;
    // Must be set before the first px call, as px multiplies by it.
    l.u = static_cast<float> (width) / static_cast<float> (designWidth);
    const auto px = [&l] (double n) { return l.px (n); };

    l.repaintMargin = px (14);
    l.popupFont = 11.0f * l.u;
    l.readoutFont = 13.0f * l.u;
    l.toggleFont = 12.0f * l.u;
    l.creditFont = 10.0f * l.u;
    l.titleFont = 11.0f * l.u;
    l.subLpfFont = 12.0f * l.u;

    // Top bar: items 28u high, each in a slot inset 2u at the sides.
    juce::Rectangle<int> bounds (0, 0, width, height);
    l.topBar = bounds.removeFromTop (px (topBarHeight));
    auto bar = l.topBar.reduced (px (8), px (6));
    // Each call cuts its slot off what is left of the bar, so the order of the calls is the order
    // on screen. The right-hand group is cut from the edge inwards: settings ends up outermost and
    // modelMode innermost. Together the slots and gaps take 553u + 480u of the 1062u available.
    const auto left = [&] (int w) { return bar.removeFromLeft (w).reduced (px (2), 0); };
    const auto right = [&] (int w) { return bar.removeFromRight (w).reduced (px (2), 0); };
    const auto gapLeft = [&] (double w) { bar.removeFromLeft (px (w)); };
    const auto gapRight = [&] (double w) { bar.removeFromRight (px (w)); };
    l.masterBypass = left (px (36));
    l.polarity = left (px (36));
    gapLeft (8);
    l.undo = left (px (36));
    l.redo = left (px (36));
    gapLeft (8);
    l.presets = left (px (200));
    gapLeft (8);
    l.save = left (px (36));
    l.load = left (px (36));
    gapLeft (8);
    l.presetSlot = left (px (60));
    l.copy = left (px (45));
    l.settings = right (px (30));
    l.help = right (px (30));
    l.oversampling = right (px (35));
    gapRight (20);
    l.subLpf = right (px (65));
    gapRight (20);
    l.modelMode = right (px (280));

    // Main area: seven columns of integer width.
    l.y0 = px (topBarHeight + mainTopGap);
    l.x0 = px (8);
    const int innerWidth = width - px (16);
    // Integer division gives all columns the same width; the remainder stays free at the right.
    // For 1062 pixels a column is 151 wide and 5 pixels are left over.
    const int cw = innerWidth / numColumns;
    l.columnWidth = cw;
    l.row2Visible = row2Animation > 0.01;

    // Stacks grow downwards: each item takes its rounded height, then its rounded gap.
    const auto take = [&] (int& y, int x, int w, double itemHeight, double gapAfter) {
        // Height and gap are rounded separately, so equal items get equal pixel heights in every
        // stack, whatever their y.
        const juce::Rectangle<int> r { x, y, w, px (itemHeight) };
        y += px (itemHeight) + px (gapAfter);
        return r;
    };

    const auto stackAt = [&] (int knobX, int knobWidth, int lowerX, int lowerWidth, int top) {
        Stack s;
        int y = top;
        s.knob = take (y, knobX, knobWidth, knobHeight, knobCaptionGap);
        s.caption = take (y, knobX, knobWidth, captionHeight, captionGap);
        s.toggle = take (y, lowerX, lowerWidth, rowButtonHeight, rowButtonGap);
        s.bypass = take (y, lowerX, lowerWidth, rowButtonHeight, rowButtonGap);
        s.link = take (y, lowerX, lowerWidth, rowButtonHeight, 0.0);
        return s;
    };

    // Upper band: the input and output blocks in columns 0 and 6, the meter between them.
    const auto block = [&] (int columnX, std::array<juce::Rectangle<int>, 3>& buttons) {
        const int x = columnX + px (16);
        const int w = cw - px (32);
        // The stack starts 26u below the band's top and is 200u high, so it ends exactly at the
        // band's 226u. The buttons sit 2u further in than the knob on each side.
        auto s = stackAt (x, w, x + px (2), w - 2 * px (2), l.y0 + px (26));
        buttons = { s.toggle, s.bypass, s.link };
        return s;
    };
    l.inputBlock = block (l.x0, l.inputButtons);
    l.outputBlock = block (l.x0 + 6 * cw, l.outputButtons);

    l.meter = { l.x0 + cw, l.y0, 5 * cw, px (upperBandHeight) - px (meterBottomRoom) };
    const int readW = px (52), readH = px (26);
    // Each left and right pair straddles a line one column in from the meter's edge, 8u to either
    // side; the captions below are centred on the same lines.
    l.rmsReadouts[0] = { l.meter.getX() + cw - px (8) - readW, l.y0, readW, readH };
    l.rmsReadouts[1] = { l.meter.getX() + cw + px (8), l.y0, readW, readH };
    l.rmsReadouts[2] = { l.meter.getRight() - cw - px (8) - readW, l.y0, readW, readH };
    l.rmsReadouts[3] = { l.meter.getRight() - cw + px (8), l.y0, readW, readH };
    const int captionY = l.y0 + px (upperBandHeight) - px (14);
    // withCentre serves for the horizontal position; withY then sets the final top, as in the
    // similar lines below.
    l.rmsInCaption = juce::Rectangle<int> (px (56), px (14)).withCentre ({ l.meter.getX() + cw, captionY + px (14) / 2 }).withY (captionY);
    l.rmsOutCaption = juce::Rectangle<int> (px (56), px (14)).withCentre ({ l.meter.getRight() - cw, captionY + px (14) / 2 }).withY (captionY);

    const int centre3 = l.x0 + 3 * cw + cw / 2;
    // The two peak read-outs meet at the middle of column 3 with 1u on each side: 487 to 535 and
    // 537 to 585.
    l.peakInReadout = { centre3 - px (1) - px (48), l.y0, px (48), readH };
    l.peakOutReadout = { centre3 + px (1), l.y0, px (48), readH };
    l.peakInCaption = juce::Rectangle<int> (px (36), px (14)).withCentre (l.peakInReadout.getCentre()).withY (l.y0 + readH);
    l.peakOutCaption = juce::Rectangle<int> (px (36), px (14)).withCentre (l.peakOutReadout.getCentre()).withY (l.y0 + readH);
    l.peakMeter = juce::Rectangle<int> (px (100), px (30)).withCentre ({ centre3, 0 }).withY (l.peakInCaption.getBottom() + px (4));

    // Knob row.
    l.knobRowTop = l.y0 + px (upperBandHeight) + px (knobRowGap);
    for (int c = 0; c < numColumns; ++c)
    {
        const int colX = l.x0 + c * cw;
        l.columns[static_cast<size_t> (c)] = stackAt (colX + px (8), cw - px (16), colX + px (10), cw - px (20), l.knobRowTop);
    }
    l.expandButton = juce::Rectangle<int> (px (40), px (22)).withCentre ({ width / 2, 0 }).withY (l.knobRowTop + px (knobStackHeight) + px (8));

    // Row 2.
    l.row2Top = l.knobRowTop + px (upperBandHeight) + juce::roundToInt ((4.0 + 6.0 * row2Animation) * l.u);
    if (l.row2Visible)
    {
        const int bottom = height - px (footerHeight) - juce::roundToInt (row2FooterReserve * row2Animation * l.u);
        // Early in the animation the window may still be too short for the row; jmax then gives an
        // empty area instead of a negative height.
        l.row2Area = juce::Rectangle<int>::leftTopRightBottom (l.x0, l.row2Top, l.x0 + numColumns * cw, juce::jmax (l.row2Top, bottom));
    }
    const auto row2Stack = [&] (int column) {
        const int x = l.x0 + column * cw + px (8);
        const int w = cw - px (16);
        Row2Stack s;
        int y = l.row2Top;
        s.upperKnob = take (y, x, w, knobHeight, knobCaptionGap);
        s.upperCaption = take (y, x, w, captionHeight, captionGap);
        s.lowerKnob = take (y, x, w, knobHeight, knobCaptionGap);
        s.lowerCaption = take (y, x, w, captionHeight, 0.0);
        return s;
    };
    l.expansionColumn = row2Stack (0);
    l.hysteresisColumn = row2Stack (1);
    l.clipColumn = row2Stack (4);
    // Matches the height of a row-2 stack item by item, with the same separate roundings, so the
    // overlays line up with the knob columns before the inset: 2 * 108 + 6 = 222.
    const int overlayHeight = 2 * (px (captionHeight) + px (knobCaptionGap) + px (knobHeight)) + px (captionGap);
    l.eqOverlay = juce::Rectangle<int> (l.x0 + 2 * cw, l.row2Top, 2 * cw, overlayHeight).reduced (px (overlayInset));
    l.clipOverlay = juce::Rectangle<int> (l.x0 + 5 * cw, l.row2Top, 2 * cw, overlayHeight).reduced (px (overlayInset));

    // Pop-up panels below their parent knobs, kept inside the window.
    l.panelShadowRoom = px (shadowRoom);
    const auto panelFor = [&] (const juce::Rectangle<int>& parentKnob) {
        auto box = juce::Rectangle<int> (px (panelWidth), px (panelHeight))
                       .withCentre (parentKnob.getCentre())
                       .withY (parentKnob.getBottom() + px (panelGap));
        // The inner jmax keeps the upper limit from falling below 0 when the window is narrower
        // than the box, as jlimit needs ordered limits.
        box.setX (juce::jlimit (0, juce::jmax (0, width - box.getWidth()), box.getX()));
        if (box.getBottom() > height)
            box.setY (height - box.getHeight());
        // Only the content box is held inside the window; the shadow room added here may reach
        // past its edges.
        return box.expanded (l.panelShadowRoom);
    };
    l.dryWetPanel = panelFor (l.outputBlock.knob);
    l.ceilingPanel = panelFor (l.columns[4].knob);

    // Footer.
    l.footer = juce::Rectangle<int> (0, height - px (footerHeight), width, px (footerHeight));
    auto foot = l.footer.reduced (px (8), px (6));
    l.home = foot.removeFromLeft (px (30)).reduced (px (2), 0);
    l.credit = foot.removeFromLeft (px (160));
    // Keeps 120u at the right free of the title, which takes all that remains.
    foot.removeFromRight (px (120));
    l.title = foot;

    // At least one pixel, or the divider lines would vanish when u rounds to 0.
    l.lineHeight = juce::jmax (1, px (1));
    l.headerLineY = px (topBarHeight);
    l.footerLineY = height - px (footerHeight);
    return l;
}
