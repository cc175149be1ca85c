/*
 * Blends the processed buffer in place with a dry copy scaled by the output gain, or replaces it
 * with the difference of the two. prepare sets the ramp length for the sample rate, so it has to
 * run before the first block. Each call to process sets the ramp's target first, then mixes, hands
 * over to processDelta or leaves the buffer alone.
 */
#include "dsp/DryWetMixer.h"

#include "dsp/RampTime.h"

void DryWetMixer::prepare (double sampleRate) noexcept
{
    wetSmoother.reset (RampTime::steps (sampleRate));
    wetSmoother.setCurrentAndTargetValue (1.0f);
    deltaFade = 1.0f;
    deltaTopology = 0;
}

template <typename Sample>
void DryWetMixer::process (juce::AudioBuffer<Sample>& wet, const juce::AudioBuffer<Sample>& dry, int channels, const BlockValues& values) noexcept
{
    wetSmoother.setTargetValue (values.wet);
    if (values.deltaMonitor)
    {
        processDelta (wet, dry, channels, values);
        return;
    }
    if (! values.dryInMix)
        return;

    const int n = wet.getNumSamples();
    const auto r = static_cast<Sample> (values.dryGain);
    for (int i = 0; i < n; ++i)
    {
        // One ramp step per sample, shared by the channels, so the stereo image holds during a
        // glide. With w = 0.25 and r = 2 the output is 1.5 × dry + 0.25 × wet.
        const auto w = static_cast<Sample> (wetSmoother.getNextValue());
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = wet.getWritePointer (ch);
            out[i] = r * dry.getReadPointer (ch)[i] * (Sample (1) - w) + w * out[i];
        }
    }
}

template <typename Sample>
void DryWetMixer::processDelta (juce::AudioBuffer<Sample>& wet, const juce::AudioBuffer<Sample>& dry, int channels, const BlockValues& values) noexcept
{
    const int n = wet.getNumSamples();
    const auto r = static_cast<Sample> (values.dryGain);
    const auto k = static_cast<Sample> (values.deltaWetGain);
    if (values.deltaTopology != deltaTopology)
    {
        deltaTopology = values.deltaTopology;
        deltaFade = 0.0f;
    }
    // The fade reaches 1 on the block's last sample: from 0 with n = 5 the weights are 0, 0.25,
    // 0.5, 0.75, 1. A one-sample block would divide by zero, so its step is 0.
    const float step = n > 1 ? (1.0f - deltaFade) / static_cast<float> (n - 1) : 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = wet.getWritePointer (ch);
        const auto* d = dry.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const auto w = static_cast<Sample> (deltaFade + static_cast<float> (i) * step);
            out[i] = (k * out[i] - r * d[i]) * w;
        }
    }
    deltaFade = 1.0f;
    // Keeps the mix ramp running while it goes unheard, so leaving the monitor does not start a
    // stale glide.
    wetSmoother.skip (n);
}

template void DryWetMixer::process (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, const BlockValues&) noexcept;
template void DryWetMixer::process (juce::AudioBuffer<double>&, const juce::AudioBuffer<double>&, int, const BlockValues&) noexcept;
