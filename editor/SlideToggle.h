#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "editor/EditorPalette.h"

#include <array>
#include <functional>

// A segmented slide switch with two or three labelled positions and an animated thumb.
// It only reports clicks; the owner decides what a click means and moves the thumb.
class SlideToggle : public juce::Component, private juce::Timer
{
public:
    static constexpr int maxPositions = 3;
    static constexpr int animationIntervalMs = 16;
    static constexpr float animationRate = 0.28f;
    static constexpr float snapDistance = 0.005f;

    SlideToggle();
    ~SlideToggle() override;

    // Two labels, or three when the third is not empty.
    void setLabels (const juce::String& first, const juce::String& second, const juce::String& third = {});
    juce::String getLabel (int position) const;

    // Clamped to the positions; a no-op when it is already the target.
    void setPosition (int index, bool animate);
    int getTargetPosition() const noexcept { return target; }
    float getDisplayedPosition() const noexcept { return displayed; }
    bool isAnimating() const noexcept { return isTimerRunning(); }

    void setPositionEnabled (int index, bool enabled);
    bool isPositionEnabled (int index) const noexcept;

    // Colour of each position (the thumb blends between neighbours while it moves).
    void setPositionColour (int index, juce::Colour);
    juce::Colour getPositionColour (int index) const noexcept;

    void setLabelFontHeight (float height);
    void setTypeface (juce::Typeface::Ptr);

    // The position a click at x lands on (x = width counts as the last position).
    int positionAt (float x) const noexcept;
    // The thumb colour for the displayed position.
    juce::Colour thumbColour() const noexcept;

    std::function<void (int)> onPositionClicked;
    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Advances the animation one step (the timer calls this; tests may too).
    void step();

private:
    void timerCallback() override { step(); }

    std::array<juce::String, maxPositions> labels { "A", "B", {} };
    int numPositions = 2;
    int target = 0;
    float displayed = 0.0f;
    std::array<bool, 4> enabledPositions { true, true, true, true };
    std::array<juce::Colour, 4> colours { juce::Colour (EditorPalette::accent), juce::Colour (0xFFFF9800), juce::Colour (0xFFFF8800), juce::Colour (0xFFFDD835) };
    juce::Colour textColour { EditorPalette::text };
    float fontHeight = 12.0f;
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlideToggle)
};
