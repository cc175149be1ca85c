#pragma once

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Colours and the lit-segment drawing shared by the slide and Bypass/Link toggles, so both
// read as the same family as the editor's text buttons.
namespace ToggleStyle
{
inline constexpr juce::uint32 trackColour = EditorPalette::controlFill;
inline constexpr juce::uint32 outlineColour = EditorPalette::controlOutline;
inline constexpr juce::uint32 textColour = EditorPalette::text;

inline constexpr float litFillAlpha = 0.18f;
inline constexpr float litOutlineAlpha = 0.7f;
inline constexpr float litGlowAlpha = 0.1f;

// Corner radius as a fraction of the control's height.
inline constexpr float cornerRadiusRatio = 0.22f;
inline constexpr float outlineThickness = 1.0f;

inline float cornerRadius (juce::Rectangle<float> bounds) noexcept { return bounds.getHeight() * cornerRadiusRatio; }

// The dark track every toggle sits on.
inline void drawTrack (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    const auto inner = bounds.reduced (outlineThickness * 0.5f);
    const auto radius = cornerRadius (bounds);
    g.setColour (juce::Colour (trackColour));
    g.fillRoundedRectangle (inner, radius);
    g.setColour (juce::Colour (outlineColour));
    g.drawRoundedRectangle (inner, radius, outlineThickness);
}

// A segment drawn "on": a faint fill, a strong outline and a soft glow fading downwards.
// alpha scales all three (dimmed controls).
inline void drawLitSegment (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float radius, float alpha)
{
    g.setColour (colour.withMultipliedAlpha (litFillAlpha * alpha));
    g.fillRoundedRectangle (area, radius);

    g.setGradientFill (juce::ColourGradient::vertical (colour.withMultipliedAlpha (litGlowAlpha * alpha), area.getY(),
                                                       colour.withAlpha (0.0f), area.getBottom()));
    g.fillRoundedRectangle (area, radius);

    g.setColour (colour.withMultipliedAlpha (litOutlineAlpha * alpha));
    g.drawRoundedRectangle (area.reduced (outlineThickness * 0.5f), radius, outlineThickness);
}

// The font for a label: the wide (Japanese-capable) face when the text needs it, else the
// given face, else the UI face.
inline juce::Font labelFont (const juce::String& text, const juce::Typeface::Ptr& preferred, float height)
{
    if (EditorFonts::needsWideTypeface (text))
        return EditorFonts::make (EditorFonts::wideTypeface(), height);
    return EditorFonts::make (preferred != nullptr ? preferred : EditorFonts::uiTypeface(), height);
}
} // namespace ToggleStyle
