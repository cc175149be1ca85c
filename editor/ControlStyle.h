/*
 * Dresses the editor's buttons and knobs, and leaves hints in component properties that
 * CustomLookAndFeel reads when it paints. SectionButtons::build passes its buttons through
 * styleButton, while KnobControl::build sets up a slider and caption from one table row.
 * findAttached later finds a control again by the parameter id stored under parameterIdProperty.
 */
#pragma once

#include "editor/CustomLookAndFeel.h"
#include "editor/EditorControls.h"
#include "editor/EditorPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// How the editor's sections dress their controls, in one place.
namespace ControlStyle
{
// The property naming the parameter a control is attached to (findButton/findToggle read it).
inline const juce::Identifier parameterIdProperty { "parameterId" };

// With toggles set, a click flips the button's state, and the look and feel then receives
// onColour, which it uses as a translucent accent rather than a solid fill.
inline void styleButton (juce::TextButton& b, const juce::String& text, juce::uint32 onColour, bool toggles)
{
    b.setButtonText (text);
    b.setClickingTogglesState (toggles);
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::buttonOff));
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (onColour));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::text));
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

// The icon is stored as a name, which drawButtonText turns back into an Icon. No repaint is
// requested here.
inline void setIcon (juce::TextButton& b, CustomLookAndFeel::Icon icon)
{
    b.getProperties().set (CustomLookAndFeel::iconProperty, CustomLookAndFeel::iconName (icon));
}

// Changes the look alone; input is still accepted unless setEnabled is called too. A missing
// property counts as false, and an unchanged value costs no repaint.
inline void setVisuallyDisabled (juce::Component& c, bool disabled)
{
    if (static_cast<bool> (c.getProperties().getWithDefault (CustomLookAndFeel::visuallyDisabledProperty, false)) != disabled)
    {
        c.getProperties().set (CustomLookAndFeel::visuallyDisabledProperty, disabled);
        c.repaint();
    }
}

// The first control of type T under parent attached to a parameter.
template <typename T>
T* findAttached (juce::Component& parent, const juce::String& parameterId)
{
    // Depth first: each child is tested, then its whole subtree, before the next sibling. The
    // parent itself is not tested.
    for (auto* child : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && child->getProperties()[parameterIdProperty].toString() == parameterId)
            return t;
        if (auto* found = findAttached<T> (*child, parameterId))
            return found;
    }
    return nullptr;
}

// A knob and its caption, dressed from its table row.
struct KnobControl
{
    juce::Slider slider;
    juce::Label caption;

    void build (const EditorControls::KnobRow& row)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setName (row.sliderName);
        slider.setTitle (row.caption);
        slider.getProperties().set (CustomLookAndFeel::knobTypeProperty, row.knobType);
        if (row.calibratable)
            slider.getProperties().set (CustomLookAndFeel::calibratableProperty, true);
        caption.setText (row.caption, juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::text));
        // Mouse events over the caption pass through to whatever lies behind it.
        caption.setInterceptsMouseClicks (false, false);
    }
};

// A section's Bypass and Link buttons.
struct SectionButtons
{
    juce::TextButton bypass, link;

    void build (bool shown)
    {
        styleButton (bypass, "Bypass", EditorPalette::alert, true);
        styleButton (link, "Link", EditorPalette::accent, true);
        link.setTooltip ("Link to Master Bypass");
        bypass.setVisible (shown);
        link.setVisible (shown);
    }
};
} // namespace ControlStyle
