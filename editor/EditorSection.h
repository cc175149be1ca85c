#pragma once

#include "editor/ControlStyle.h"
#include "editor/DisabledLook.h"
#include "editor/EditorLayout.h"
#include "editor/HelpTargets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// A part of the window that owns its controls: a layer as large as the window that takes no
// clicks itself, so its controls draw and sit exactly as the window's own children would
// (a knob's glow is never clipped at a section's edge).
class EditorSection : public juce::Component
{
public:
    EditorSection() { setInterceptsMouseClicks (false, true); }

    // Places the controls from the window's layout (the layer has the window's bounds).
    virtual void place (const EditorLayout&) = 0;
    // Enters the controls that have help, other than the knobs (the knob table gives theirs).
    virtual void addHelp (HelpTargets&) const {}

    using KnobSlots = std::array<ControlStyle::KnobControl*, EditorControls::numKnobs>;
    using SectionSlots = std::array<ControlStyle::SectionButtons*, EditorControls::numSections>;
    // Enters the knobs and section buttons it owns, and its other controls the disabled look dims.
    virtual void addControls (KnobSlots&, SectionSlots&, std::vector<DisabledLook::Follower>&) {}
};
