#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Keeps the section Bypass switches consistent with their Link switches and the
// "Bypass Linked" master. Runs on whichever thread changed a parameter.
class LinkRules
{
public:
    LinkRules (juce::AudioProcessorValueTreeState& parameters, const std::atomic<bool>& loading);

    // The parameter IDs the rules listen to.
    static const juce::StringArray& watchedIds();
    // Every parameter ID the rules name (for the check that each one exists).
    static juce::StringArray namedIds();

    void parameterChanged (const juce::String& id, float newValue);

    // After a state, preset or slot replaced the parameters: a master that is on bypasses
    // every linked section.
    void applyAfterLoad();

private:
    bool isOn (const char* id) const;
    void setSwitch (const juce::String& id, bool on);

    juce::AudioProcessorValueTreeState& parameters;
    const std::atomic<bool>& loading;
};
