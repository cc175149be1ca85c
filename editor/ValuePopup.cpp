/*
 * Keeps a label under one knob, shows that knob's value and opens a field for typing a new one.
 * showFor chooses the knob, and the other methods work on it until releaseUnlessNear or a null
 * showFor drops it. Positions are worked out in the parent's coordinates, so the label has to be a
 * child of the window.
 */
#include "editor/ValuePopup.h"

#include "editor/EditorPalette.h"
#include "editor/ValueEntry.h"

namespace
{
constexpr juce::uint32 popupFill = 0xE8101020;
constexpr double popupWidth = 70.0, popupHeight = 18.0, popupGap = 8.0;
constexpr double valueEntryWidth = 80.0, valueEntryHeight = 24.0;
} // namespace

ValuePopup::ValuePopup()
{
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::textColourId, juce::Colour (EditorPalette::popupText));
    setColour (juce::Label::backgroundColourId, juce::Colour (popupFill));
}

// Needs a knob, and both the knob and the pop-up must have a parent. A slider's bounds are
// relative to its own parent, hence the conversion.
juce::Rectangle<int> ValuePopup::knobArea() const
{
    return getParentComponent()->getLocalArea (knob->getParentComponent(), knob->getBounds());
}

void ValuePopup::showFor (juce::Slider* slider, const EditorLayout& layout)
{
    // Stored before the visibility test, so a hidden knob is still remembered and resized can try
    // it again.
    knob = slider;
    // Visible within the window (the window itself may not be on a screen yet).
    auto* window = getParentComponent();
    bool visible = slider != nullptr && window != nullptr;
    for (juce::Component* c = slider; visible && c != nullptr && c != window; c = c->getParentComponent())
        visible = c->isVisible();
    if (! visible)
    {
        setVisible (false);
        return;
    }
    const auto area = knobArea();
    const int w = layout.px (popupWidth), h = layout.px (popupHeight);
    setBounds (area.getCentreX() - w / 2, area.getBottom() + layout.px (popupGap), w, h);
    refresh();
    setVisible (true);
    toFront (false);
}

void ValuePopup::refresh()
{
    if (knob == nullptr)
        return;
    setText (knob->getTextFromValue (knob->getValue()), juce::dontSendNotification);
    if (colourFor)
        setColour (juce::Label::textColourId, colourFor (*knob));
}

juce::Rectangle<int> ValuePopup::reach() const
{
    if (knob == nullptr || ! isVisible())
        return {};
    // The pop-up and the gap above it, up to the knob: the way the mouse takes to the pop-up.
    const auto popup = getBounds();
    // With the knob's bottom at 100 and the pop-up's top at 108, the area starts at 100 and so
    // covers the gap.
    return juce::Rectangle<int>::leftTopRightBottom (popup.getX(), juce::jmin (knobArea().getBottom(), popup.getY()),
                                                     popup.getRight(), popup.getBottom());
}

void ValuePopup::releaseUnlessNear (juce::Point<float> mouse, bool keepShowing)
{
    if (knob == nullptr || keepShowing)
        return;
    if (knob->isMouseOver (true) || isMouseOver (true) || reach().toFloat().contains (mouse))
        return;
    knob = nullptr;
    setVisible (false);
}

void ValuePopup::applyTypedValue (juce::Slider& slider, const juce::String& text)
{
    // Out-of-range entries go to the nearest limit: in a range of 0 to 10, 25 becomes 10.
    const double v = juce::jlimit (slider.getMinimum(), slider.getMaximum(), slider.getValueFromText (text));
    slider.setValue (v, juce::sendNotificationAsync);
}

void ValuePopup::openEntry (const EditorLayout& layout)
{
    if (knob == nullptr || getParentComponent() == nullptr)
        return;
    auto entry = std::make_unique<ValueEntry> (knob->getTextFromValue (knob->getValue()), getFont(), layout.px (valueEntryWidth),
                                               layout.px (valueEntryHeight), valueEntryMaxLength);
    // The box stays open after this returns, and the knob may be gone by the time Return is
    // pressed.
    juce::Component::SafePointer<juce::Slider> target (knob);
    entry->onCommit = [target] (const juce::String& text) {
        if (target != nullptr)
            applyTypedValue (*target, text);
    };
    juce::CallOutBox::launchAsynchronously (std::move (entry), knobArea(), getParentComponent());
}
