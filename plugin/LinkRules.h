#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// Keeps the section Bypass switches consistent with their Link switches and the
// "Bypass Linked" master. The rules run on whichever thread changed a parameter, so the
// processor sees the new combination at once. Hosts drop a change a plug-in makes while the
// host is applying one of its own (both the VST3 and the LV2 wrapper do), and the rules run
// exactly then: every switch the rules set is sent to the host again from the message thread
// a moment later.
class LinkRules : private juce::Timer
{
public:
    LinkRules (juce::AudioProcessorValueTreeState& parameters, const std::atomic<bool>& loading);
    ~LinkRules() override;

    // The parameter IDs the rules listen to.
    static const juce::StringArray& watchedIds();
    // Every parameter ID the rules name (for the check that each one exists).
    static juce::StringArray namedIds();

    // Acts only when a watched switch really turns on or off: the framework also reports a
    // parameter's first change when its value stays the same.
    void parameterChanged (const juce::String& id, float newValue);

    // After a state, preset or slot replaced the parameters: a master that is on bypasses
    // every linked section.
    void applyAfterLoad();

    // Message thread: tells the host the switches the rules set since the last call (what the
    // timer does every resendMs).
    void resendToHost();

    static constexpr int resendMs = 20;

private:
    static constexpr int numWatched = 13;

    void timerCallback() override { resendToHost(); }
    bool isOn (const char* id) const;
    void setSwitch (const juce::String& id, bool on);
    void rememberCurrentValues();

    juce::AudioProcessorValueTreeState& parameters;
    const std::atomic<bool>& loading;
    // The on/off state each watched switch was last reported in.
    std::array<std::atomic<bool>, numWatched> wasOn {};
    // One bit per section (table order) whose Bypass the rules set.
    std::atomic<std::uint32_t> setByRules { 0 };
};
