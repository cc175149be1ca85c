/*
 * Reacts when a watched switch really flips. The master copies its new state into the Bypass of
 * each linked section, and while it is on, linking a section bypasses that section. Each Bypass
 * the rules set leaves a bit in setByRules, which resendToHost later takes from the timer to
 * report the switch again. The wasOn array filters out reports without a change, and while loading
 * is set the rules stay quiet until applyAfterLoad runs them on the finished values.
 */
#include "plugin/LinkRules.h"

#include "plugin/ParameterIds.h"

namespace
{
namespace P = ParamIds;

struct Section
{
    const char* link;
    const char* bypass;
    bool snapsBack; // filters and shelves cannot be switched back in while the master holds them
};

// A section's position here is its bit number in setByRules, which has room for 32.
const Section sections[] = {
    { P::tubeLink, P::tubeBypass, false },
    { P::transLink, P::transBypass, false },
    { P::expansionLink, P::expansionBypass, false },
    { P::clipLink, P::clipBypass, false },
    { P::filterLink, P::hpfBypass, true },
    { P::lpfLink, P::lpfBypass, true },
    { P::lowShelfLink, P::lowShelfBypass, true },
    { P::highShelfLink, P::highShelfBypass, true },
};
constexpr int numSections = static_cast<int> (std::size (sections));
} // namespace

LinkRules::LinkRules (juce::AudioProcessorValueTreeState& p, const std::atomic<bool>& l)
    : parameters (p), loading (l)
{
    // wasOn is indexed by position in watchedIds, so the list and numWatched must change together.
    jassert (watchedIds().size() == numWatched);
    rememberCurrentValues();
    startTimer (resendMs);
}

LinkRules::~LinkRules() { stopTimer(); }

const juce::StringArray& LinkRules::watchedIds()
{
    // The tube, transformer, expansion and clipper Bypass IDs are absent because no rule reacts to
    // them: those sections can be switched back in while the master is on.
    static const juce::StringArray ids { P::bypassLinked, P::tubeLink, P::transLink, P::expansionLink, P::filterLink, P::clipLink, P::lpfLink,
                                         P::lowShelfLink, P::highShelfLink, P::hpfBypass, P::lpfBypass, P::lowShelfBypass, P::highShelfBypass };
    return ids;
}

juce::StringArray LinkRules::namedIds()
{
    juce::StringArray ids (watchedIds());
    for (const auto& s : sections)
        ids.addArray (juce::StringArray { s.link, s.bypass });
    ids.removeDuplicates (false);
    return ids;
}

bool LinkRules::isOn (const char* id) const
{
    // An unknown ID reads as off.
    const auto* v = parameters.getRawParameterValue (id);
    return v != nullptr && v->load() > 0.5f;
}

void LinkRules::rememberCurrentValues()
{
    const auto& ids = watchedIds();
    for (int i = 0; i < numWatched; ++i)
        wasOn[static_cast<size_t> (i)] = isOn (ids[i].toRawUTF8());
}

void LinkRules::setSwitch (const juce::String& id, bool on)
{
    auto* p = parameters.getParameter (id);
    if (p == nullptr)
        return;
    p->setValueNotifyingHost (on ? 1.0f : 0.0f);
    // The bit is set after the value: the other way round, the timer could take the bit and resend
    // the old value.
    for (int s = 0; s < numSections; ++s)
        if (id == sections[s].bypass)
            setByRules.fetch_or (1u << s);
}

void LinkRules::parameterChanged (const juce::String& id, float newValue)
{
    const int watched = watchedIds().indexOf (id);
    if (watched < 0)
        return;
    const bool on = newValue > 0.5f;
    // Remembered during loads too, so a load's values are not taken for changes afterwards.
    const bool before = wasOn[static_cast<size_t> (watched)].exchange (on);
    if (loading.load() || on == before)
        return;

    if (id == P::bypassLinked)
    {
        // Linked sections follow the master both ways, so turning it off also switches in a
        // section that was bypassed by hand.
        for (const auto& s : sections)
            if (isOn (s.link))
                setSwitch (s.bypass, on);
        return;
    }
    if (! isOn (P::bypassLinked))
        return;

    for (const auto& s : sections)
    {
        // Unlinking leaves the Bypass as it is. With the master and filterLink on, turning
        // hpfBypass off turns it straight back on; the report of that second change matches
        // neither case, so it ends there.
        if (id == s.link && on)
            setSwitch (s.bypass, true);
        else if (id == s.bypass && s.snapsBack && ! on && isOn (s.link))
            setSwitch (s.bypass, true);
    }
}

void LinkRules::applyAfterLoad()
{
    rememberCurrentValues();
    if (! isOn (P::bypassLinked))
        return;
    for (const auto& s : sections)
        if (isOn (s.link))
            setSwitch (s.bypass, true);
}

void LinkRules::resendToHost()
{
    // Taken and cleared in one step, so a bit set during the loop waits for the next call.
    const auto pending = setByRules.exchange (0);
    for (int s = 0; s < numSections; ++s)
    {
        if ((pending & (1u << s)) == 0)
            continue;
        // The value it already has: nothing changes here (no rule runs again), only the
        // host hears of it, as one gesture.
        if (auto* p = parameters.getParameter (sections[s].bypass))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->getValue());
            p->endChangeGesture();
        }
    }
}
