#include "plugin/LinkRules.h"

namespace
{
struct Section
{
    const char* link;
    const char* bypass;
    bool snapsBack; // filters and shelves cannot be switched back in while the master holds them
};

const Section sections[] = {
    { "tubeLink", "tubeBypass", false },
    { "transLink", "transBypass", false },
    { "expansionLink", "expansionBypass", false },
    { "clipLink", "clipBypass", false },
    { "filterLink", "hpfBypass", true },
    { "lpfLink", "lpfBypass", true },
    { "lowShelfLink", "lowShelfBypass", true },
    { "highShelfLink", "highShelfBypass", true },
};
} // namespace

LinkRules::LinkRules (juce::AudioProcessorValueTreeState& p, const std::atomic<bool>& l)
    : parameters (p), loading (l)
{
}

const juce::StringArray& LinkRules::watchedIds()
{
    static const juce::StringArray ids { "bypassLinked", "tubeLink", "transLink", "expansionLink", "filterLink", "clipLink", "lpfLink",
                                         "lowShelfLink", "highShelfLink", "hpfBypass", "lpfBypass", "lowShelfBypass", "highShelfBypass" };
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
    if (loading.load())
        return;

    if (id == "bypassLinked")
    {
        for (const auto& s : sections)
            if (isOn (s.link))
                setSwitch (s.bypass, newValue > 0.5f);
        return;
    }
    if (! isOn ("bypassLinked"))
        return;

    for (const auto& s : sections)
    {
        if (id == s.link && newValue > 0.5f)
            setSwitch (s.bypass, true);
        else if (id == s.bypass && s.snapsBack && newValue < 0.5f && isOn (s.link))
            setSwitch (s.bypass, true);
    }
}

void LinkRules::applyAfterLoad()
{
    if (! isOn ("bypassLinked"))
        return;
    for (const auto& s : sections)
        if (isOn (s.link))
            setSwitch (s.bypass, true);
}
