#pragma once

#include "editor/ControlStyle.h"
#include "editor/EditorControls.h"
#include "editor/EditorParameters.h"

#include <array>
#include <vector>

// Which controls look and act disabled: the main bypass, each section's bypass, a mix that
// cannot be compensated, Edit While Bypassed and the mute switches, gathered in one mask.
class DisabledLook
{
public:
    using C = EditorControls;

    // Bit layout of the mask.
    static constexpr int mainOnBit = 1 << 0;
    static constexpr int firstSectionBit = 1 << 1;
    static constexpr int nonCompensableBit = 1 << (1 + C::numSections);
    static constexpr int editWhileBypassedBit = 1 << (2 + C::numSections);
    static constexpr int firstMuteBit = 1 << (3 + C::numSections);

    // A control outside the knob table dimmed with a section (mainOnly: the main bypass alone).
    struct Follower
    {
        juce::Component* component;
        int section;
    };

    DisabledLook (EditorParameters&, ProcessorSettings&, const std::array<ControlStyle::KnobControl*, C::numKnobs>& knobs,
                  const std::array<ControlStyle::SectionButtons*, C::numSections>& sections);

    std::vector<Follower> followers;

    int mask() const;
    // Applies a mask to the controls whose bits changed.
    void apply (int mask, int changed);
    // The settings the look and the model toggle follow, as bits.
    static int settingsSignature (const ProcessorSettings&) noexcept;

private:
    EditorParameters& parameters;
    ProcessorSettings& settings;
    const std::array<ControlStyle::KnobControl*, C::numKnobs>& knobs;
    const std::array<ControlStyle::SectionButtons*, C::numSections>& sections;
};
