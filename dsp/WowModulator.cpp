#include "dsp/WowModulator.h"

#include <cmath>

WowModulator::WowModulator()
{
    for (auto& r : random)
        r.setSeedRandomly();
}

bool WowModulator::shouldRun (bool muteLfo, bool deltaMonitor, float dryWetPercent, float amplitudeLfo, bool tubeBypass) noexcept
{
    return ! muteLfo && ! deltaMonitor && dryWetPercent / 100.0f >= 1.0f && amplitudeLfo > 0.01f && ! tubeBypass;
}

void WowModulator::prepare (double hostRate)
{
    depthScale = (float) (hostRate * 0.00012259191);
    holdLength = std::max (1, (int) (hostRate * 1.2499999813735487));
    smoothing = (float) (1.0 - std::exp (-9.424778 / hostRate));

    const juce::dsp::ProcessSpec spec { hostRate, 512, 1 };
    for (auto& line : lines)
        line.prepare (spec);
    reset();
}

void WowModulator::reset() noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        lines[ch].reset();
        value[ch] = target[ch] = 0.0f;
        hold[ch] = 0;
        lastDelays[ch] = 0.0f;
    }
}

template <typename Sample>
void WowModulator::processImpl (Sample* const* channels, int numChannels, int numSamples, float amplitudeLfo) noexcept
{
    const float depth = depthInSamples (amplitudeLfo);
    const int nch = std::min (numChannels, maxChannels);

    for (int ch = 0; ch < nch; ++ch)
    {
        auto* data = channels[ch];
        auto& line = lines[ch];
        float v = value[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            if (--hold[ch] < 1)
            {
                target[ch] = random[ch].nextFloat();
                hold[ch] = holdLength;
            }
            v += (target[ch] - v) * smoothing;

            const float delay = depth * v + 1.0f;
            line.pushSample (0, (float) data[i]);
            const float y = line.popSample (0, delay);
            data[i] = std::abs (y) < 1e-15f ? Sample (0) : Sample (y);
            lastDelays[ch] = delay;
        }
        value[ch] = v;
    }
}

void WowModulator::process (float* const* channels, int numChannels, int numSamples, float amplitudeLfo) noexcept
{
    processImpl (channels, numChannels, numSamples, amplitudeLfo);
}

void WowModulator::process (double* const* channels, int numChannels, int numSamples, float amplitudeLfo) noexcept
{
    processImpl (channels, numChannels, numSamples, amplitudeLfo);
}
