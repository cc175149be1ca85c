#pragma once

#include "editor/EditorSection.h"
#include "editor/ControlStyle.h"
#include "editor/EditorLayout.h"
#include "editor/EditorParameters.h"
#include "editor/HelpTargets.h"
#include "editor/ProcessorView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

// The input and output blocks beside the meters: the two trim knobs, coloured by their
// levels, and the three buttons under each (the automatic level match's shows its state).
// A layer as large as the window that takes no clicks itself, so its controls draw and sit
// exactly as the window's own children would.
class InOutBlocks : public EditorSection
{
public:
    InOutBlocks (EditorParameters&, ProcessorView&, juce::MouseListener& hover);

    void place (const EditorLayout&) override;
    // The buttons' help (the knobs' comes from the knob table).
    void addHelp (HelpTargets&) const override;
    void addControls (KnobSlots& knobs, SectionSlots&, std::vector<DisabledLook::Follower>& followers) override
    {
        knobs[EditorControls::inputTrimKnob] = &inputTrim;
        knobs[EditorControls::outputTrimKnob] = &outputTrim;
        for (auto* b : { &unityButton, &compensateGainButton, &autoLevelButton, &clipPositionButton, &deltaButton })
            followers.push_back ({ b, EditorControls::mainOnly });
    }
    // Once per editor tick: the trims' level colours from the RMS levels (input L, R, output
    // L, R, linear) and the level match's text.
    void tick (const std::array<float, 4>& rms, int repaintMargin);

    juce::TextButton& getAutoLevelButton() noexcept { return autoLevelButton; }

private:
    ProcessorView& view;
    ControlStyle::KnobControl inputTrim, outputTrim;
    juce::TextButton compensateGainButton, unityButton, bypassLinkedButton, autoLevelButton, clipPositionButton, deltaButton;
    juce::uint32 lastInputColour = 0, lastOutputColour = 0;

    // Attachments last, so they are destroyed before the controls they attach to.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> knobAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InOutBlocks)
};
