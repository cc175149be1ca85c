#pragma once

#include "plugin/GainMatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Carries finished gain measurements from the audio thread to the parameters. The audio
// thread publishes them into atomics (a flag is set after its value); a message-thread timer
// applies them as undoable, host-notified changes. A failed measurement (below the floor)
// only switches itself off.
class GainResultHandOff : private juce::Timer
{
public:
    explicit GainResultHandOff (juce::AudioProcessorValueTreeState& parameters);
    ~GainResultHandOff() override;

    // Audio thread.
    void publish (const GainMatcher::Events& events) noexcept;

    // Message thread: what the timer does every pollMs.
    void applyPending();

    static constexpr int pollMs = 20;

private:
    void timerCallback() override { applyPending(); }
    void setReal (const char* id, float realValue);
    float current (const char* id) const;

    juce::AudioProcessorValueTreeState& parameters;
    std::atomic<bool> compensateReady { false }, loudnessReady { false };
    std::atomic<bool> compensateFailed { false }, loudnessFailed { false };
    std::atomic<float> compensateTargetDb { 0.0f }, loudnessDb { 0.0f };
};
