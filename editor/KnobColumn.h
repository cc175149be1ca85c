#pragma once

#include "editor/EditorSection.h"
#include "editor/ControlStyle.h"
#include "editor/EditorControls.h"
#include "editor/EditorLayout.h"
#include "editor/EditorParameters.h"
#include "editor/HelpTargets.h"
#include "editor/SlideToggle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// One column of the knob row: its knob and caption, the position toggle (the LPF's cutoff
// box in the last column) and the section's Bypass and Link buttons, attached to their
// parameters. A layer as large as the window that takes no clicks itself, so its controls
// draw and sit exactly as the window's own children would.
class KnobColumn : public EditorSection
{
public:
    // column: 0..6, left to right; hover hears the controls' mouse events.
    KnobColumn (int column, EditorParameters&, juce::MouseListener& hover);

    void place (const EditorLayout&) override;
    // The toggle's help (the knob's comes from the knob table).
    void addHelp (HelpTargets&) const override;
    void addControls (KnobSlots& knobs, SectionSlots& sections, std::vector<DisabledLook::Follower>& followers) override
    {
        knobs[static_cast<size_t> (knobId)] = &knobControl;
        sections[static_cast<size_t> (section())] = &buttons;
        followers.push_back ({ &getToggle(), toggleSection() });
    }
    // After a parameter changed: the toggle follows its parameter.
    void syncToggle (bool animate);

    EditorControls::Knob knob() const noexcept { return knobId; }
    EditorControls::Section section() const noexcept;
    // The section that dims the toggle (mainOnly when none does).
    int toggleSection() const noexcept;
    ControlStyle::KnobControl& getKnob() noexcept { return knobControl; }
    // The toggle, or the LPF's cutoff box.
    juce::Component& getToggle() noexcept;
    juce::ComboBox& getScaleBox() noexcept { return scaleBox; }

private:
    const char* columnHelpKey() const noexcept;

    const int column;
    const EditorControls::Knob knobId;
    EditorParameters& parameters;
    ControlStyle::KnobControl knobControl;
    SlideToggle toggle;
    juce::ComboBox scaleBox;
    ControlStyle::SectionButtons buttons;

    // Attachments last, so they are destroyed before the controls they attach to.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachment;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> scaleAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobColumn)
};
