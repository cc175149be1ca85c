#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <utility>

// The editor's way to the parameter tree: a parameter or its value by ID, and the one rule
// that makes an editor change an undo step of its own and a host gesture per parameter.
class EditorParameters
{
public:
    static constexpr float onThreshold = 0.5f;

    EditorParameters (juce::AudioProcessorValueTreeState&, juce::UndoManager&);

    juce::AudioProcessorValueTreeState& tree() noexcept { return apvts; }
    juce::RangedAudioParameter* parameter (const char* id) const;
    // The real value; 0 for an unknown ID.
    float value (const char* id) const;
    bool isOn (const char* id) const { return value (id) > onThreshold; }

    // Begins the next undo step.
    void startUndoStep();
    // One editor change: its own undo step, and a host gesture per parameter (real units).
    void setAsUserChange (std::initializer_list<std::pair<const char*, float>> realValues);
    // Flips an on/off parameter as one change; returns the new state (false for an unknown ID).
    bool flip (const char* id);

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::UndoManager& undoManager;
};
