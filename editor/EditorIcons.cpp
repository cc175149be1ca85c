/*
 * Builds the button icons as vector shapes in a unit square and maps each icon to and from a text
 * name. Line icons are gathered as open sub-paths and stroked into an outline at the end, so a
 * caller only scales and fills the result; the gear is built as a filled shape directly. Nothing
 * here keeps state. A new icon needs a case in both switches and an entry in the list fromName
 * walks, or it cannot be found by name.
 */
#include "editor/EditorIcons.h"

namespace
{
// Strokes the sub-paths of `lines` into one fillable outline, in unit-square coordinates.
juce::Path strokedIcon (const juce::Path& lines, float thickness)
{
    // The thickness is a share of the icon's side, so 0.09 means 9 %. Half of it falls on each
    // side of the line and beyond the rounded ends, so points need that much room from the edge.
    juce::Path out;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (out, lines);
    return out;
}

// Each call opens its own sub-path, so several polylines can share one path without a line between
// them. The shape is left open.
void addPolyline (juce::Path& p, std::initializer_list<juce::Point<float>> points)
{
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
}

// The curved undo arrow: a chevron pointing left, a shaft, a half circle down and back.
juce::Path undoLines()
{
    juce::Path p;
    addPolyline (p, { { 0.32f, 0.14f }, { 0.12f, 0.34f }, { 0.32f, 0.54f } });
    p.startNewSubPath (0.12f, 0.34f);
    p.lineTo (0.60f, 0.34f);
    // Angles run clockwise from twelve o'clock: 0 to pi goes from (0.60, 0.34), where the shaft
    // ends, round the right side to (0.60, 0.84). The final false keeps shaft, arc and tail one
    // continuous line.
    p.addCentredArc (0.60f, 0.59f, 0.25f, 0.25f, 0.0f, 0.0f, juce::MathConstants<float>::pi, false);
    p.lineTo (0.30f, 0.84f);
    return p;
}
} // namespace

juce::String EditorIcons::name (Icon icon) noexcept
{
    switch (icon)
    {
        case Icon::bypass: return "bypass";
        case Icon::polarity: return "polarity";
        case Icon::home: return "home";
        case Icon::settings: return "settings";
        case Icon::undo: return "undo";
        case Icon::redo: return "redo";
        case Icon::save: return "save";
        case Icon::load: return "load";
        case Icon::none: break;
    }
    return {};
}

EditorIcons::Icon EditorIcons::fromName (const juce::String& text) noexcept
{
    // Icon::none is left out because it is the answer for text that matches no name.
    for (auto icon : { Icon::bypass, Icon::polarity, Icon::home, Icon::settings, Icon::undo, Icon::redo, Icon::save, Icon::load })
        if (text.equalsIgnoreCase (name (icon)))
            return icon;
    return Icon::none;
}

juce::Path EditorIcons::path (Icon icon)
{
    using juce::MathConstants;
    constexpr float stroke = 0.09f;
    juce::Path lines;

    switch (icon)
    {
        case Icon::bypass: // power symbol: an open ring and a bar through its gap
            // The arc skips 0.7 radians on either side of the top, a gap of about 80 degrees that
            // the bar passes through.
            lines.addCentredArc (0.5f, 0.54f, 0.34f, 0.34f, 0.0f, 0.7f, MathConstants<float>::twoPi - 0.7f, true);
            lines.startNewSubPath (0.5f, 0.08f);
            lines.lineTo (0.5f, 0.48f);
            return strokedIcon (lines, 0.1f);

        case Icon::polarity: // Ø
            lines.addEllipse (0.2f, 0.2f, 0.6f, 0.6f);
            lines.startNewSubPath (0.13f, 0.87f);
            lines.lineTo (0.87f, 0.13f);
            return strokedIcon (lines, stroke);

        case Icon::home:
            addPolyline (lines, { { 0.08f, 0.50f }, { 0.5f, 0.12f }, { 0.92f, 0.50f } });
            addPolyline (lines, { { 0.2f, 0.40f }, { 0.2f, 0.88f }, { 0.8f, 0.88f }, { 0.8f, 0.40f } });
            addPolyline (lines, { { 0.41f, 0.88f }, { 0.41f, 0.64f }, { 0.59f, 0.64f }, { 0.59f, 0.88f } });
            return strokedIcon (lines, stroke);

        case Icon::settings: // an eight-tooth gear with a hole, filled (even-odd)
        {
            juce::Path gear;
            constexpr int teeth = 8;
            constexpr float outer = 0.47f, root = 0.35f, hole = 0.15f;
            constexpr float step = MathConstants<float>::twoPi / (float) teeth;
            auto at = [] (float radius, float angle) { return juce::Point<float> (0.5f + radius * std::sin (angle), 0.5f - radius * std::cos (angle)); };

            for (int k = 0; k < teeth; ++k)
            {
                const float a = (float) k * step;
                // Each tooth adds four points around its centre angle: root, tip, tip, root. With
                // teeth 0.785 radians apart, tooth 0 ends at 0.27 and tooth 1 starts at 0.515, and
                // the line between them is the valley.
                const auto p0 = at (root, a - 0.27f);
                if (k == 0)
                    gear.startNewSubPath (p0);
                else
                    gear.lineTo (p0);
                gear.lineTo (at (outer, a - 0.17f));
                gear.lineTo (at (outer, a + 0.17f));
                gear.lineTo (at (root, a + 0.27f));
            }
            gear.closeSubPath();
            gear.addEllipse (0.5f - hole, 0.5f - hole, 2.0f * hole, 2.0f * hole);
            // Even-odd filling leaves the circle empty whichever way the two outlines run; the
            // setting travels with the returned path.
            gear.setUsingNonZeroWinding (false);
            return gear;
        }

        case Icon::undo:
            return strokedIcon (undoLines(), stroke);

        case Icon::redo:
        {
            auto p = undoLines();
            // Mirrors x about 0.5, so the arrow tip moves from 0.12 to 0.88 and the icon stays in
            // the unit square.
            p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, 0.5f, 0.5f));
            return strokedIcon (p, stroke);
        }

        case Icon::save: // arrow down into a tray
            addPolyline (lines, { { 0.1f, 0.62f }, { 0.1f, 0.88f }, { 0.9f, 0.88f }, { 0.9f, 0.62f } });
            lines.startNewSubPath (0.5f, 0.1f);
            lines.lineTo (0.5f, 0.64f);
            addPolyline (lines, { { 0.29f, 0.44f }, { 0.5f, 0.65f }, { 0.71f, 0.44f } });
            return strokedIcon (lines, stroke);

        case Icon::load: // arrow up out of a tray
            addPolyline (lines, { { 0.1f, 0.62f }, { 0.1f, 0.88f }, { 0.9f, 0.88f }, { 0.9f, 0.62f } });
            lines.startNewSubPath (0.5f, 0.68f);
            lines.lineTo (0.5f, 0.12f);
            addPolyline (lines, { { 0.29f, 0.32f }, { 0.5f, 0.11f }, { 0.71f, 0.32f } });
            return strokedIcon (lines, stroke);

        case Icon::none:
            break;
    }
    return {};
}
