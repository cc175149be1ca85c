/*
 * Decides which editor controls look and act disabled. mask() condenses the relevant parameters
 * and settings into one integer, and apply() takes such a mask plus the bits that changed and
 * updates the controls depending on them. Looks and input are set separately, so a greyed control
 * can remain editable. settingsSignature() packs the settings flags into an integer of its own,
 * with a different bit layout from the mask.
 */
#include "editor/DisabledLook.h"

#include "plugin/ParameterIds.h"

namespace
{
constexpr float disabledCaptionAlpha = 0.75f;
// Mix values from 99.5 up count as fully wet, so a value a hair below 100 does not disable
// anything.
constexpr float dryWetFullyWet = 99.5f;
constexpr float onThreshold = EditorParameters::onThreshold;
} // namespace

DisabledLook::DisabledLook (EditorParameters& p, ProcessorSettings& s, const std::array<ControlStyle::KnobControl*, C::numKnobs>& k,
                            const std::array<ControlStyle::SectionButtons*, C::numSections>& sb)
    : parameters (p), settings (s), knobs (k), sections (sb)
{
}

int DisabledLook::mask() const
{
    // Section and main bits mean "on", whereas the mute and non-compensable bits mean a reason to
    // disable.
    int m = 0;
    if (parameters.value (ParamIds::bypass) <= onThreshold)
        m |= mainOnBit;
    for (int s = 0; s < C::numSections; ++s)
        if (parameters.value (C::sectionTable[s].bypassId) < onThreshold)
            m |= firstSectionBit << s;
    if (parameters.value (ParamIds::deltaMonitor) > onThreshold || parameters.value (ParamIds::dryWet) < dryWetFullyWet)
        m |= nonCompensableBit;
    if (settings.editWhileBypassed.load())
        m |= editWhileBypassedBit;
    for (const auto& row : C::knobTable)
        if (row.muteFlag != nullptr && (settings.*(row.muteFlag)).load())
            m |= firstMuteBit << row.muteIndex;
    return m;
}

void DisabledLook::apply (int mask, int changed)
{
    const bool mainOn = (mask & mainOnBit) != 0;
    const bool editBypassed = (mask & editWhileBypassedBit) != 0;
    const bool compensable = (mask & nonCompensableBit) == 0;
    // A negative section means the control belongs to none and depends on the main bypass alone.
    const auto sectionOn = [mask] (int s) { return s < 0 || (mask & (firstSectionBit << s)) != 0; };
    const auto relevant = [changed] (int bits) { return (changed & bits) != 0; };
    const int always = mainOnBit | editWhileBypassedBit;

    // With editing while bypassed, a knob in a bypassed section is drawn grey with a faded caption
    // yet still accepts input.
    const auto applyTo = [&] (juce::Component& c, juce::Label* caption, bool enabled, bool muted) {
        ControlStyle::setVisuallyDisabled (c, ! enabled);
        // Bypassed sections stay editable only when the user asked for it; a muted knob never is.
        c.setEnabled ((enabled || editBypassed) && ! muted);
        if (caption != nullptr)
            caption->setAlpha (enabled ? 1.0f : disabledCaptionAlpha);
    };

    for (const auto& row : C::knobTable)
    {
        const int s = row.section;
        const int muteBit = row.muteIndex != C::noMute ? firstMuteBit << row.muteIndex : 0;
        // Must name every mask bit that enabled and muted are computed from; one left out would
        // leave the knob stale when that bit changes.
        const int bits = always | (s >= 0 ? (firstSectionBit << s) : 0) | muteBit | (row.needsCompensableMix ? nonCompensableBit : 0);
        if (! relevant (bits))
            continue;
        const bool muted = (mask & muteBit) != 0;
        const bool enabled = mainOn && sectionOn (s) && ! muted && (! row.needsCompensableMix || compensable);
        // The pointer is used unchecked, so each knob named in the table needs a control in this
        // array.
        auto& k = *knobs[static_cast<size_t> (row.knob)];
        applyTo (k.slider, &k.caption, enabled, muted);
    }

    for (const auto& t : followers)
        if (relevant (always | (t.section >= 0 ? (firstSectionBit << t.section) : 0)))
            applyTo (*t.component, nullptr, mainOn && sectionOn (t.section), false);

    // The product is a run of one bit per section starting at firstSectionBit: three sections
    // would give 7 * firstSectionBit.
    if (relevant (mainOnBit | (((1 << C::numSections) - 1) * firstSectionBit)))
        for (auto* sb : sections)
        {
            // While the whole plug-in is bypassed every section shows red.
            const bool showAlert = ! mainOn && ! sb->bypass.getToggleState();
            // Only the off colours change, since a button toggled on already has alert as its on
            // colour from styleButton.
            sb->bypass.setColour (juce::TextButton::buttonColourId, juce::Colour (showAlert ? EditorPalette::alert : EditorPalette::buttonOff));
            sb->bypass.setColour (juce::TextButton::textColourOffId, showAlert ? juce::Colours::white : juce::Colour (EditorPalette::text));
            // They stay bright, so the user sees which sections were bypassed and linked.
            ControlStyle::setVisuallyDisabled (sb->bypass, false);
            ControlStyle::setVisuallyDisabled (sb->link, false);
        }
}

int DisabledLook::settingsSignature (const ProcessorSettings& st) noexcept
{
    // Each flag's bit is its place in the list: editWhileBypassed and showValues alone give 1 + 4
    // = 5. Reordering the list changes the values, so compare signatures only with each other.
    int bits = 0, bit = 0;
    for (const auto* flag : { &st.editWhileBypassed, &st.proPlusEnabled, &st.showValues, &st.clipBiasMode, &st.muteExpansion,
                              &st.muteLfo, &st.muteHyst, &st.muteBloom, &st.muteClipCh, &st.muteClipSym })
        bits |= (flag->load() ? 1 : 0) << bit++;
    return bits;
}
