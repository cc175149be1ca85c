/*
 * Puts two knobs into pop-up panels, binds them to their parameters, and passes on the events that
 * reveal, hide or raise a panel. The constructor builds and attaches the knobs; addTo and place
 * then give the panels a parent and bounds. The panels keep their own revealed state.
 */
#include "editor/PopupPanels.h"

namespace
{
using C = EditorControls;
} // namespace

PopupPanels::PopupPanels (EditorParameters& parameters, juce::MouseListener& hover)
{
    auto& apvts = parameters.tree();
    for (auto [k, control] : { std::pair { C::dryWetKnob, &dryWet }, std::pair { C::clipCeilingKnob, &ceiling } })
    {
        control->build (C::rowOf (k)); // shown by its panel
        control->slider.addMouseListener (&hover, true);
    }
    ceiling.caption.getProperties().set (CustomLookAndFeel::knobTypeProperty, 1);
    // A knob whose parameter ID is not in the tree gets no attachment, since SliderAttachment
    // needs an existing parameter.
    for (auto [k, control] : { std::pair { C::dryWetKnob, &dryWet }, std::pair { C::clipCeilingKnob, &ceiling } })
        if (apvts.getParameter (C::rowOf (k).parameterId) != nullptr)
            attachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, C::rowOf (k).parameterId,
                                                                                                           control->slider));
}

void PopupPanels::addTo (juce::Component& window)
{
    // addChildComponent, unlike addAndMakeVisible, leaves the panels hidden for now.
    window.addChildComponent (dryWetPanel);
    window.addChildComponent (ceilingPanel);
}

void PopupPanels::place (const EditorLayout& layout)
{
    dryWetPanel.setBounds (layout.dryWetPanel);
    dryWetPanel.setUnit (layout.u);
    dryWetPanel.toFront (false);
    ceilingPanel.setBounds (layout.ceilingPanel);
    ceilingPanel.setUnit (layout.u);
    ceilingPanel.toFront (false);
}

void PopupPanels::knobEntered (int k)
{
    if (k == C::outputTrimKnob)
        dryWetPanel.toFront (false);
    else if (k == C::clipDriveKnob || k == C::clipCeilingKnob)
        ceilingPanel.toFront (false);
}

void PopupPanels::clicked (int k, const juce::Component* target)
{
    // Clicking the parent again keeps the panel open, as this does not toggle. isParentOf also
    // covers nested children, so using the knob inside does not close it. A click on Clip Drive
    // reveals the ceiling panel and hides an open Dry/Wet panel.
    const auto panelClick = [&] (DryWetOverlay& panel, Knob parent) {
        if (k == parent)
            panel.reveal();
        else if (panel.isRevealed() && ! (target == &panel || panel.isParentOf (target)))
            panel.hide();
    };
    panelClick (ceilingPanel, C::clipDriveKnob);
    panelClick (dryWetPanel, C::outputTrimKnob);
}

void PopupPanels::tick (const juce::Slider& outputTrim, const juce::Slider& clipDrive,
                        const std::function<bool (const juce::Component&)>& over)
{
    dryWetPanel.tick (over (outputTrim), over (dryWetPanel));
    ceilingPanel.tick (over (clipDrive), over (ceilingPanel));
}
