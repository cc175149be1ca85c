/*
 * Blends the dry copy into the wet buffer in place, or replaces that buffer with the faded
 * difference of the two. After prepare has set the ramps, process runs per block and hands over to
 * processDelta while the delta monitor is on. The mix smoother and the delta fade are kept between
 * blocks, so a ramp longer than one block goes on in the next.
 */
#include "dsp/DryWetMixer.h"

#include "dsp/RampTime.h"

void DryWetMixer::prepare (double sampleRate) noexcept
{
    wetSmoother.reset (RampTime::steps (sampleRate));
    wetSmoother.setCurrentAndTargetValue (1.0f);
    deltaFadeStep = 1.0f / static_cast<float> (juce::jmax (1, RampTime::steps (sampleRate)));
    deltaFade = 1.0f;
    deltaTopology = 0;
}

template <typename Sample>
void DryWetMixer::process (juce::AudioBuffer<Sample>& wet, const juce::AudioBuffer<Sample>& dry, int channels, const BlockValues& values) noexcept
{
    wetSmoother.setTargetValue (values.dryWet);
    if (values.deltaMonitor)
    {
        processDelta (wet, dry, channels, values);
        return;
    }
    // The smoother does not advance on this path, so a new target starts to glide only in a later
    // block that mixes or monitors the delta.
    if (! values.dryInMix)
        return;

    const int n = wet.getNumSamples();
    const auto r = static_cast<Sample> (values.dryGain);
    for (int i = 0; i < n; ++i)
    {
        // Drawn once per sample, outside the channel loop, so the channels share one weight. With
        // w = 0.25 and dryGain = 0.5 the output is 0.375 dry + 0.25 wet.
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
    // Compared only while the delta is monitored: a switch made with the monitor off fades in when
    // it is next on.
    if (values.deltaTopology != deltaTopology)
    {
        deltaTopology = values.deltaTopology;
        deltaFade = 0.0f;
    }
    // The fade takes the ramp time whatever the block size, and carries on into the next block.
    float fadeEnd = deltaFade;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = wet.getWritePointer (ch);
        const auto* d = dry.getReadPointer (ch);
        // Each channel starts from the stored fade; updating deltaFade inside the loop would start
        // the second channel where the first ended.
        float w = deltaFade;
        for (int i = 0; i < n; ++i)
        {
            out[i] = (k * out[i] - r * d[i]) * static_cast<Sample> (w);
            w = juce::jmin (1.0f, w + deltaFadeStep);
        }
        fadeEnd = w;
    }
    deltaFade = fadeEnd;
    // Keeps the mix glide running in time, so leaving the delta monitor does not resume an old
    // glide.
    wetSmoother.skip (n);
}

template void DryWetMixer::process (juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, const BlockValues&) noexcept;
template void DryWetMixer::process (juce::AudioBuffer<double>&, const juce::AudioBuffer<double>&, int, const BlockValues&) noexcept;
