#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Carries the latency the audio thread runs at to the processor's host. Telling the host
// (AudioProcessor::setLatencySamples) takes the processor's listener lock, and the VST3
// wrapper posts a message from it, so a factor change on the audio thread only stores the new
// latency; a message-thread timer reports it.
class LatencyHandOff : private juce::Timer
{
public:
    explicit LatencyHandOff (juce::AudioProcessor& processor);
    ~LatencyHandOff() override;

    // Any thread; the audio thread's only call.
    void publish (int samples) noexcept { wanted.store (samples, std::memory_order_relaxed); }

    // Message thread: what the timer does every pollMs.
    void applyPending();

    static constexpr int pollMs = 10;

private:
    void timerCallback() override { applyPending(); }

    juce::AudioProcessor& processor;
    std::atomic<int> wanted { 0 };
};
