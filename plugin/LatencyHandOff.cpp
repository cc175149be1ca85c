#include "plugin/LatencyHandOff.h"

LatencyHandOff::LatencyHandOff (juce::AudioProcessor& p) : processor (p) { startTimer (pollMs); }

LatencyHandOff::~LatencyHandOff() { stopTimer(); }

void LatencyHandOff::applyPending()
{
    // Tells the host only when the value changed.
    processor.setLatencySamples (wanted.load (std::memory_order_relaxed));
}
