#pragma once

#include "editor/ControlStyle.h"
#include "editor/DryWetOverlay.h"
#include "editor/EditorControls.h"
#include "editor/EditorLayout.h"
#include "editor/EditorParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// The two pop-up panels and their knobs: Dry/Wet under Output Trim and Clip Ceiling under
// Clip Drive. The panels are the window's own children, above every section.
class PopupPanels
{
public:
    using Knob = EditorControls::Knob;

    PopupPanels (EditorParameters&, juce::MouseListener& hover);

    void addTo (juce::Component& window);
    void place (const EditorLayout&);
    // The mouse entered a knob: its panel comes to the front.
    void knobEntered (int knob);
    // A click on a parent knob reveals its panel; a click anywhere else outside it hides it.
    void clicked (int knob, const juce::Component* target);
    // Once per tick: over tells whether the mouse is over or in a component.
    void tick (const juce::Slider& outputTrim, const juce::Slider& clipDrive, const std::function<bool (const juce::Component&)>& over);

    ControlStyle::KnobControl& getDryWetKnob() noexcept { return dryWet; }
    ControlStyle::KnobControl& getCeilingKnob() noexcept { return ceiling; }
    DryWetOverlay& getCeilingPanel() noexcept { return ceilingPanel; }

private:
    ControlStyle::KnobControl dryWet, ceiling;
    DryWetOverlay dryWetPanel { dryWet.slider, dryWet.caption }, ceilingPanel { ceiling.slider, ceiling.caption };

    // Attachments last, so they are destroyed before the controls they attach to.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> attachments;
};
