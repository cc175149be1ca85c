#pragma once

#include "dsp/NonBlocking.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The last step of the wet path: the dry/wet mix, or with the delta monitor only what the
// processing adds (wet minus dry), faded in again whenever a stage or filter is switched.
class DryWetMixer
{
public:
    // Filled by the processor for every block: no field has a default of its own.
    struct BlockValues
    {
        float dryWet {};  // the knob's travel 0..1
        bool dryInMix {}; // the dry signal is there to mix (see DryWet::hasDry)
        float dryGain {}; // the output gain the wet path already carries
        bool deltaMonitor {};
        float deltaWetGain {}; // takes the clipper's drive out of the wet signal
        int deltaTopology {};  // a change fades the delta in again over the ramp time
    };

    // The mix glides over the ramp time from fully wet; the delta starts unfaded.
    void prepare (double sampleRate) noexcept;

    // `dry` holds the dry signal when values.dryInMix or values.deltaMonitor; otherwise the
    // wet signal stays as it is and the mix only takes its new target.
    template <typename Sample>
    void process (juce::AudioBuffer<Sample>& wet, const juce::AudioBuffer<Sample>& dry, int channels, const BlockValues& values) noexcept VELTRANE_NONBLOCKING;

private:
    template <typename Sample>
    void processDelta (juce::AudioBuffer<Sample>& wet, const juce::AudioBuffer<Sample>& dry, int channels, const BlockValues& values) noexcept;

    juce::SmoothedValue<float> wetSmoother { 1.0f };
    float deltaFade = 1.0f, deltaFadeStep = 1.0f;
    int deltaTopology = -1;
};
