#pragma once

#include "plugin/ParameterIds.h"
#include "plugin/ProcessorSettings.h"

#include <atomic>
#include <cstddef>
#include <iterator>

// The editor's knobs and sections, and one row per knob with everything the editor needs to
// build, attach, place, dim and mute it. Adding a knob: a name in Knob, a row in knobTable.
struct EditorControls
{
    // The knobs, in construction order.
    enum Knob
    {
        inputTrimKnob,
        outputTrimKnob,
        tubeDriveKnob,
        transToleranceKnob,
        lpfKnob,
        hpfKnob,
        hysteresisKnob,
        bloomKnob,
        expansionKnob,
        amplitudeKnob,
        lowShelfKnob,
        highShelfKnob,
        clipDriveKnob,
        clipCeilingKnob,
        clipCharacterKnob,
        clipSymmetryKnob,
        dryWetKnob,
        numKnobs
    };

    // The sections whose Bypass switches dim their controls, in mask-bit order.
    enum Section
    {
        tubeSection,
        transSection,
        expansionSection,
        clipSection,
        hysteresisSection,
        lowShelfSection,
        highShelfSection,
        lpfSection,
        hpfSection,
        numSections
    };

    // Where a knob sits: a block beside the meter, a column of the knob row, the upper or lower
    // place of a row-2 column, or inside its pop-up panel (placed with the panel).
    enum class Place
    {
        inputBlock,
        outputBlock,
        column,
        row2Upper,
        row2Lower,
        panel
    };

    static constexpr int mainOnly = -1; // section of the input and output blocks
    static constexpr int noMute = -1;

    struct KnobRow
    {
        Knob knob;
        const char* parameterId; // also the help key
        const char* caption;
        const char* sliderName;
        int knobType; // for the look and feel
        bool calibratable;
        int section;   // a Section, or mainOnly
        int muteIndex; // its bit among the mute switches, or noMute
        std::atomic<bool> ProcessorSettings::*muteFlag;
        bool needsCompensableMix; // dimmed while the mix cannot be compensated
        Place place;
        int column; // knob-row or row-2 column (0..6) for those places
    };

    static constexpr KnobRow knobTable[] = {
        { inputTrimKnob, ParamIds::inputTrim, "Input Trim", "Input Trim", 2, false, mainOnly, noMute, nullptr, false, Place::inputBlock, 0 },
        { outputTrimKnob, ParamIds::outputTrim, "Output Trim", "Output Trim", 2, false, mainOnly, noMute, nullptr, false, Place::outputBlock, 6 },
        { tubeDriveKnob, ParamIds::tubeDrive, "Tube Drive", "Tube Drive", 1, true, tubeSection, noMute, nullptr, false, Place::column, 0 },
        { transToleranceKnob, ParamIds::transTolerance, "Transformer Tolerance", "Transformer Tolerance", 1, true, transSection, noMute, nullptr, false, Place::column, 1 },
        { lpfKnob, ParamIds::lpfResonance, "LPF", "LPF", 1, false, lpfSection, noMute, nullptr, false, Place::column, 6 },
        { hpfKnob, ParamIds::hpfResonance, "HPF", "HPF", 1, false, hpfSection, noMute, nullptr, false, Place::column, 5 },
        { hysteresisKnob, ParamIds::hysteresis, "Core Hysteresis", "Core Hysteresis", 1, false, hysteresisSection, 2, &ProcessorSettings::muteHyst, true, Place::row2Upper, 1 },
        { bloomKnob, ParamIds::hysteresisBloom, "Hysteresis Bloom", "Hysteresis Bloom", 1, false, hysteresisSection, 3, &ProcessorSettings::muteBloom, true, Place::row2Lower, 1 },
        { expansionKnob, ParamIds::analogExpansion, "Analog Expansion", "Analog Expansion", 1, false, expansionSection, 0, &ProcessorSettings::muteExpansion, false, Place::row2Upper, 0 },
        { amplitudeKnob, ParamIds::amplitudeLfo, "Fluctuation", "Amplitude", 1, false, mainOnly, 1, &ProcessorSettings::muteLfo, true, Place::row2Lower, 0 },
        { lowShelfKnob, ParamIds::lowShelfGain, "Low Shelf", "Low Shelf", 2, false, lowShelfSection, noMute, nullptr, false, Place::column, 2 },
        { highShelfKnob, ParamIds::highShelfGain, "High Shelf", "High Shelf", 2, false, highShelfSection, noMute, nullptr, false, Place::column, 3 },
        { clipDriveKnob, ParamIds::analogClipTone, "Clip Drive", "Clip Drive", 1, false, clipSection, noMute, nullptr, false, Place::column, 4 },
        { clipCeilingKnob, ParamIds::analogClipCeil, "Clip Ceiling", "Clip Ceiling", 1, false, clipSection, noMute, nullptr, false, Place::panel, 4 },
        { clipCharacterKnob, ParamIds::analogClipChar, "Clip Character", "Clip Character", 0, false, clipSection, 4, &ProcessorSettings::muteClipCh, false, Place::row2Upper, 4 },
        { clipSymmetryKnob, ParamIds::clipSymmetry, "Clip Symmetry", "Clip Symmetry", 0, false, clipSection, 5, &ProcessorSettings::muteClipSym, false, Place::row2Lower, 4 },
        { dryWetKnob, ParamIds::dryWet, "Dry/Wet", "Dry/Wet", 0, false, mainOnly, noMute, nullptr, false, Place::panel, 6 },
    };
    static constexpr int numMutes = 6;

    // Each section's Bypass and Link parameters, in Section order; the expansion and hysteresis
    // buttons exist but are not shown (their knobs live in row 2).
    struct SectionRow
    {
        Section section;
        const char* bypassId;
        const char* linkId;
        bool shown;
    };
    static constexpr SectionRow sectionTable[] = {
        { tubeSection, ParamIds::tubeBypass, ParamIds::tubeLink, true },
        { transSection, ParamIds::transBypass, ParamIds::transLink, true },
        { expansionSection, ParamIds::expansionBypass, ParamIds::expansionLink, false },
        { clipSection, ParamIds::clipBypass, ParamIds::clipLink, true },
        { hysteresisSection, ParamIds::hysteresisBypass, ParamIds::hysteresisLink, false },
        { lowShelfSection, ParamIds::lowShelfBypass, ParamIds::lowShelfLink, true },
        { highShelfSection, ParamIds::highShelfBypass, ParamIds::highShelfLink, true },
        { lpfSection, ParamIds::lpfBypass, ParamIds::lpfLink, true },
        { hpfSection, ParamIds::hpfBypass, ParamIds::filterLink, true },
    };

    static constexpr const KnobRow& rowOf (int knob) noexcept { return knobTable[knob]; }
};

// Every knob has exactly its own row, in Knob order; mute bits are 0..numMutes-1, once each.
constexpr bool knobTableCoversEveryKnob()
{
    using C = EditorControls;
    if (std::size (C::knobTable) != static_cast<std::size_t> (C::numKnobs))
        return false;
    int muteBits = 0, mutes = 0;
    for (int i = 0; i < C::numKnobs; ++i)
    {
        const auto& row = C::knobTable[i];
        if (row.knob != i || row.parameterId == nullptr || row.caption == nullptr)
            return false;
        if ((row.muteIndex == C::noMute) != (row.muteFlag == nullptr))
            return false;
        if (row.muteIndex != C::noMute)
        {
            if (row.muteIndex < 0 || row.muteIndex >= C::numMutes || (muteBits & (1 << row.muteIndex)) != 0)
                return false;
            muteBits |= 1 << row.muteIndex;
            ++mutes;
        }
    }
    if (mutes != C::numMutes || std::size (C::sectionTable) != static_cast<std::size_t> (C::numSections))
        return false;
    for (int s = 0; s < C::numSections; ++s)
        if (C::sectionTable[s].section != s)
            return false;
    return true;
}
static_assert (knobTableCoversEveryKnob(), "EditorControls::knobTable and sectionTable must hold one row per Knob and Section, in their order");
