#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// Which control shows which help text: each section enters its controls with their help keys.
class HelpTargets
{
public:
    // Enters a control under a key that has a help text (keys without one are left out).
    void add (const juce::Component&, const juce::String& key);
    bool contains (const juce::Component* c) const { return keys.count (c) != 0; }
    // The help text of a control; empty for none.
    juce::String textFor (const juce::Component*) const;
    // A control with this key; null when none has.
    juce::Component* find (const juce::String& key) const;

private:
    std::map<const juce::Component*, juce::String> keys;
};
