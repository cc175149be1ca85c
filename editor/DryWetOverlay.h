#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A floating panel that holds a secondary knob and its caption (Dry/Wet under Output Trim,
// Clip Ceiling under Clip Drive). The editor decides when it shows and how opaque it is.
class DryWetOverlay : public juce::Component
{
public:
    static constexpr float shadowRoom = 18.0f;
    static constexpr float cornerRadius = 6.0f;
    static constexpr int revealHoldTicks = 45;
    static constexpr int hoverRevealTicks = 44;
    static constexpr float fadeStep = 1.0f / 6.0f;
    static constexpr float visibleOpacity = 0.001f;

    DryWetOverlay (juce::Slider& knob, juce::Label& caption);

    // Shadow room in pixels for the current unit (the component is its panel grown by it).
    void setUnit (float u);

    // Reveal state, advanced once per editor tick. `overParent` is the mouse over the parent
    // knob, `overPanel` over this panel.
    void reveal() noexcept
    {
        revealed = true;
        hold = revealHoldTicks;
    }
    void hide() noexcept
    {
        revealed = false;
        hover = 0;
    }
    void tick (bool overParent, bool overPanel);
    bool isRevealed() const noexcept { return revealed; }
    float getOpacity() const noexcept { return opacity; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Slider& knob;
    juce::Label& caption;
    float u = 1.0f;
    bool revealed = false;
    int hover = 0, hold = 0;
    float opacity = 0.0f;
    juce::Image shadow;
    juce::Rectangle<int> shadowFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DryWetOverlay)
};
