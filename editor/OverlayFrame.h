#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framed panel both analysis displays sit in: a rounded body with a drop shadow, titles,
// grid lines and small labels in shared colours. Owns the shadow, rendered once per physical
// size, so a repaint only blits it.
class OverlayFrame
{
public:
    static constexpr juce::uint32 fillColour = 0xEB101020;
    static constexpr juce::uint32 outlineColour = 0x40FFFFFF;
    static constexpr juce::uint32 titleColour = 0xAADDDDEE;
    static constexpr juce::uint32 gridColour = 0x20FFFFFF;
    static constexpr juce::uint32 labelColour = 0x90DDDDEE;

    // The size the editor gives a display at 100 % (two columns by two knob stacks, inset 18);
    // every length scales with the unit, so the displays follow the window size.
    static constexpr float designWidth = 266.0f;
    static constexpr float designHeight = 186.0f;

    OverlayFrame();

    // Length unit for a component of this size (1 at the design size).
    static float unitFor (juce::Rectangle<int> bounds) noexcept;

    // Draws shadow, body and outline inside the bounds; returns the body's inner area (padded).
    // While the window is being resized (mayStretch) a shadow of another size is stretched
    // instead of blurring a new one for every step of the drag.
    juce::Rectangle<float> draw (juce::Graphics&, juce::Rectangle<int> bounds, float unit, bool mayStretch = false);

    // Takes a title strip from the top of the area and draws the title in it.
    void drawTitle (juce::Graphics&, juce::Rectangle<float>& area, const juce::String& title, float unit) const;

    // Centred text in the label colour at the small label size.
    void drawLabel (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, float unit,
                    juce::Justification = juce::Justification::centred) const;

    // Width of a label's text at the small label size.
    float labelWidth (const juce::String& text, float unit) const;

    static void drawGridLine (juce::Graphics&, juce::Line<float>, float unit);

    juce::Font font (float height) const;

private:
    const juce::Image& shadowFor (juce::Rectangle<int> bounds, float unit, float physicalScale, bool mayStretch);

    juce::Typeface::Ptr face;
    juce::Image shadow;
    juce::Rectangle<int> shadowBounds;
    float shadowScale = 0.0f;
};
