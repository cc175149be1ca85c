#pragma once

#include "editor/EditorSection.h"
#include "editor/ClipCharOverlay.h"
#include "editor/ControlStyle.h"
#include "editor/EQResponseOverlay.h"
#include "editor/EditorControls.h"
#include "editor/EditorLayout.h"
#include "editor/EditorParameters.h"
#include "editor/HelpTargets.h"
#include "editor/ProcessorView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

// The second row: its knobs, the EQ response and the clipper's transfer and harmonics
// displays, and the (unshown) Bypass and Link buttons of its two sections of its own.
// A layer as large as the window that takes no clicks itself, so its controls draw and sit
// exactly as the window's own children would.
class Row2Section : public EditorSection
{
public:
    // How many knobs the table places in row 2.
    static constexpr int numRow2Knobs = [] {
        int n = 0;
        for (const auto& row : EditorControls::knobTable)
            n += row.place == EditorControls::Place::row2Upper || row.place == EditorControls::Place::row2Lower ? 1 : 0;
        return n;
    }();

    Row2Section (EditorParameters&, ProcessorView&, juce::MouseListener& hover);

    void place (const EditorLayout&) override;
    // The displays' help (the knobs' comes from the knob table).
    void addHelp (HelpTargets& help) const override
    {
        help.add (eqOverlay, "eqResponse");
        help.add (clipCharOverlay, "clipCharOverlay");
    }
    void addControls (KnobSlots& slots, SectionSlots& sections, std::vector<DisabledLook::Follower>&) override
    {
        for (size_t i = 0; i < knobs.size(); ++i)
            slots[static_cast<size_t> (knobIds[i])] = &knobs[i];
        for (auto s : { EditorControls::expansionSection, EditorControls::hysteresisSection })
            sections[static_cast<size_t> (s)] = buttonsOf (s);
    }
    // Shows or hides the row's controls (the layer itself stays).
    void showControls (bool visible);
    // Once per tick while the row shows: the displays follow the parameters, the settings and
    // the clipper's gain reduction (0..1 of the level removed).
    void tick (const EditorLayout&, float clipGainReduction);

    // The row's knob, or null for one of another section.
    ControlStyle::KnobControl* find (EditorControls::Knob) noexcept;
    // The Bypass and Link buttons of the expansion and hysteresis sections; null for others.
    ControlStyle::SectionButtons* buttonsOf (EditorControls::Section) noexcept;
    ClipCharOverlay& getClipCharOverlay() noexcept { return clipCharOverlay; }
    EQResponseOverlay& getEqOverlay() noexcept { return eqOverlay; }

private:
    EditorParameters& parameters;
    ProcessorView& view;
    std::array<ControlStyle::KnobControl, numRow2Knobs> knobs;
    std::array<EditorControls::Knob, numRow2Knobs> knobIds {};
    ClipCharOverlay clipCharOverlay;
    EQResponseOverlay eqOverlay;
    ControlStyle::SectionButtons expansionButtons, hysteresisButtons;

    // Attachments last, so they are destroyed before the controls they attach to.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> knobAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row2Section)
};
