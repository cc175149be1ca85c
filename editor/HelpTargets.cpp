/*
 * Maps component addresses to help keys and fetches the text from HelpTexts on demand.
 */
#include "editor/HelpTargets.h"

#include "editor/HelpTexts.h"

void HelpTargets::add (const juce::Component& c, const juce::String& key)
{
    if (HelpTexts::textFor (key).isNotEmpty())
        keys[&c] = key;
}

juce::String HelpTargets::textFor (const juce::Component* c) const
{
    if (c == nullptr)
        return {};
    const auto it = keys.find (c);
    return it != keys.end() ? HelpTexts::textFor (it->second) : juce::String();
}

juce::Component* HelpTargets::find (const juce::String& key) const
{
    // Walks the map in address order, so with a shared key the lowest address wins.
    for (const auto& [component, k] : keys)
        if (k == key)
            return const_cast<juce::Component*> (component);
    return nullptr;
}
