#pragma once

#include "editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The hovered knob's value, shown under it in the window; it stays while the mouse travels
// to it, and a double-click on it opens the typed entry. A child of the window.
class ValuePopup : public juce::Label
{
public:
    static constexpr int valueEntryMaxLength = 12;

    ValuePopup();

    // The text colour for a knob's value now.
    std::function<juce::Colour (juce::Slider&)> colourFor;

    juce::Slider* getKnob() const noexcept { return knob; }
    // Shows the pop-up under a knob (hides it when the knob is hidden); null forgets the knob.
    void showFor (juce::Slider*, const EditorLayout&);
    // The knob's text and colour now.
    void refresh();
    // Lets the pop-up go unless the mouse (in window coordinates) is on the knob, on the
    // pop-up or on the way between them; keepShowing holds it (values always shown).
    void releaseUnlessNear (juce::Point<float> mouse, bool keepShowing);
    // Opens the typed entry for the knob (what a double-click on the pop-up does).
    void openEntry (const EditorLayout&);
    // Typed value entry: parses with the parameter's own text rule and clamps to the range.
    static void applyTypedValue (juce::Slider&, const juce::String& text);

private:
    juce::Rectangle<int> knobArea() const;
    juce::Rectangle<int> reach() const;

    juce::Slider* knob = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValuePopup)
};
