/*
 * Builds the button and labels once in the constructor and gives them bounds and label fonts in
 * place, which has to run before they have any size. A click on the button travels through onClick
 * to whatever onHome holds at that moment.
 */
#include "editor/Footer.h"

#include "editor/ControlStyle.h"

namespace
{
constexpr float creditAlpha = 0.5f;
const char* const titleText = "KRM-717 Veltrane - Pellucine";
const char* const creditText = "Pellucine - analog line amplifier";
} // namespace

Footer::Footer (CustomLookAndFeel& lf, juce::MouseListener& hover) : lookAndFeel (lf)
{
    ControlStyle::styleButton (homeButton, {}, EditorPalette::accent, false);
    addAndMakeVisible (homeButton);
    homeButton.addMouseListener (&hover, false);
    ControlStyle::setIcon (homeButton, CustomLookAndFeel::Icon::home);
    homeButton.setTitle ("Home");
    homeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::background));
    homeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::accent));
    // onHome is tested at click time, so it may be set after construction or left empty.
    homeButton.onClick = [this] { if (onHome) onHome(); };

    titleLabel.setText (titleText, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::text));
    // Clicks on the title fall through to whatever lies beneath it.
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    creditLabel.setText (creditText, juce::dontSendNotification);
    creditLabel.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::text).withAlpha (creditAlpha));
    creditLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (creditLabel);
}

void Footer::place (const EditorLayout& layout)
{
    homeButton.setBounds (layout.home);
    creditLabel.setBounds (layout.credit);
    // The label fonts are chosen again on each call because their size comes from the layout.
    creditLabel.setFont (lookAndFeel.fontFor (creditText, layout.creditFont));
    titleLabel.setBounds (layout.title);
    titleLabel.setFont (lookAndFeel.fontFor (titleText, layout.titleFont));
}
