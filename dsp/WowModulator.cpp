/*
 * Bends pitch by passing each channel through a delay whose length keeps gliding, since only a
 * changing delay shifts pitch. prepare() turns rates and times into per-sample steps and has to
 * run before process(). Each sample's delay is the product of the fade-in share, the knob's depth
 * and the walk's position, and that state is kept per channel so it carries over from block to
 * block.
 */
#include "dsp/WowModulator.h"

#include "dsp/RampTime.h"

#include "dsp/DryWet.h"

#include <cmath>

WowModulator::WowModulator()
{
    for (auto& r : random)
        r.setSeedRandomly();
}

void WowModulator::setSeed (juce::int64 seed) noexcept
{
    // The generator turns nearby seeds into nearby first draws, and the walk draws only every
    // 1.25 s: each channel's seed is scrambled (a splitmix64 step) so seeds 1 and 2 sound apart.
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        // With ch alone, seed 0 would give the first channel zero, which the mixing below leaves
        // at zero. The products wrap, which is defined only for unsigned types.
        auto z = static_cast<juce::uint64> (seed) + static_cast<juce::uint64> (ch + 1) * 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        random[ch].setSeed (static_cast<juce::int64> (z ^ (z >> 31)));
    }
}

bool WowModulator::shouldRun (bool muteLfo, bool deltaMonitor, float dryWetPercent, float amplitudeLfo, bool tubeBypass) noexcept
{
    return ! muteLfo && ! deltaMonitor && ! DryWet::hasDry (dryWetPercent) && amplitudeLfo > 0.01f && ! tubeBypass;
}

void WowModulator::prepare (double hostRate)
{
    // Full swing at knob 10, about 0.12 ms: 5.9 samples at 48 kHz.
    depthScale = (float) (hostRate * 0.00012259191);
    holdLength = std::max (1, (int) (hostRate * 1.2499999813735487));
    // One-pole coefficient for 1.5 Hz (9.424778 is 2 pi times 1.5), about 0.000196 at 48 kHz.
    smoothing = (float) (1.0 - std::exp (-9.424778 / hostRate));
    engageStep = 1.0f / (float) std::max (1, RampTime::steps (hostRate));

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
        engaged[ch] = 0.0f;
    }
}

template <typename Sample>
void WowModulator::processImpl (Sample* const* channels, int numChannels, int numSamples, float amplitudeLfo, bool active) noexcept
{
    const float depth = depthInSamples (amplitudeLfo);
    const int nch = std::min (numChannels, maxChannels);
    const float engageTarget = active ? 1.0f : 0.0f;

    for (int ch = 0; ch < nch; ++ch)
    {
        auto* data = channels[ch];
        auto& line = lines[ch];
        float v = value[ch];
        float g = engaged[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            // The exact comparison works because the clamp below lands on 0 itself. The walk is
            // frozen meanwhile and resumes from the same value and count.
            if (! active && g == 0.0f)
            {
                line.write ((float) data[i]); // settled out: the line only listens
                continue;
            }

            g = active ? std::min (engageTarget, g + engageStep) : std::max (engageTarget, g - engageStep);
            if (--hold[ch] < 1)
            {
                target[ch] = random[ch].nextFloat();
                hold[ch] = holdLength;
            }
            v += (target[ch] - v) * smoothing;

            // The fade scales the delay, not a mix of two signals, so no comb filtering arises
            // while it glides.
            const float delay = g * depth * v;
            const float y = line.process ((float) data[i], delay);
            data[i] = std::abs (y) < 1e-15f ? Sample (0) : Sample (y);
            lastDelays[ch] = delay;
        }
        if (! active && g == 0.0f)
            lastDelays[ch] = 0.0f;
        value[ch] = v;
        engaged[ch] = g;
    }
}

void WowModulator::process (float* const* channels, int numChannels, int numSamples, float amplitudeLfo, bool active) noexcept
{
    processImpl (channels, numChannels, numSamples, amplitudeLfo, active);
}

void WowModulator::process (double* const* channels, int numChannels, int numSamples, float amplitudeLfo, bool active) noexcept
{
    processImpl (channels, numChannels, numSamples, amplitudeLfo, active);
}
