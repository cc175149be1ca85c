/*
 * Makes the bypass of each linked section follow the master bypass, working from one table of link
 * and bypass pairs. parameterChanged() reacts to single changes but ignores them while a state
 * loads, so applyAfterLoad() has to run afterwards to bring the sections into line.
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
} // namespace

LinkRules::LinkRules (juce::AudioProcessorValueTreeState& p, const std::atomic<bool>& l)
    : parameters (p), loading (l)
{
}

const juce::StringArray& LinkRules::watchedIds()
{
    // Of the bypasses, only the four that snap back are watched; a change of the others calls for
    // no reaction.
    static const juce::StringArray ids { P::bypassLinked, P::tubeLink, P::transLink, P::expansionLink, P::filterLink, P::clipLink, P::lpfLink,
                                         P::lowShelfLink, P::highShelfLink, P::hpfBypass, P::lpfBypass, P::lowShelfBypass, P::highShelfBypass };
    return ids;
}

juce::StringArray LinkRules::namedIds()
{
    juce::StringArray ids (watchedIds());
    for (const auto& s : sections)
        ids.addArray (juce::StringArray { s.link, s.bypass });
    // The table repeats twelve of the watched ids and adds the four remaining bypasses.
    ids.removeDuplicates (false);
    return ids;
}

bool LinkRules::isOn (const char* id) const
{
    const auto* v = parameters.getRawParameterValue (id);
    return v != nullptr && v->load() > 0.5f;
}

void LinkRules::setSwitch (const juce::String& id, bool on)
{
    if (auto* p = parameters.getParameter (id))
        p->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void LinkRules::parameterChanged (const juce::String& id, float newValue)
{
    // During a load the values may be a mix of old and new, and a rule acting on them could
    // overwrite a loaded value.
    if (loading.load())
        return;

    if (id == P::bypassLinked)
    {
        // Linked sections follow the master both ways, so turning it off also brings back a
        // section that had been bypassed by hand.
        for (const auto& s : sections)
            if (isOn (s.link))
                setSwitch (s.bypass, newValue > 0.5f);
        return;
    }
    if (! isOn (P::bypassLinked))
        return;

    for (const auto& s : sections)
    {
        // Switching a link on under an active master bypasses its section at once; switching it
        // off leaves the bypass as it is. A bypass set here that is reported back as on matches
        // neither rule, so the reaction ends there.
        if (id == s.link && newValue > 0.5f)
            setSwitch (s.bypass, true);
        else if (id == s.bypass && s.snapsBack && newValue < 0.5f && isOn (s.link))
            setSwitch (s.bypass, true);
    }
}

void LinkRules::applyAfterLoad()
{
    // With the master off, the loaded bypasses stay as they were saved.
    if (! isOn (P::bypassLinked))
        return;
    for (const auto& s : sections)
        if (isOn (s.link))
            setSwitch (s.bypass, true);
}
