#include "dsp/WowModulator.h"

#include "dsp/RampTime.h"

#include "dsp/DryWet.h"

#include <cmath>
#include <type_traits>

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
    depthScale = (float) (hostRate * 0.00012259191);
    holdLength = std::max (1, (int) (hostRate * 1.2499999813735487));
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
    const float engageTarget = active ? 1.0f : 0.0f;

    // Both channels in one pass, each with its own walk, line and draws: each channel's
    // smoothing is a chain of dependent steps, and the two chains overlap.
    auto run = [&] (auto channelCount)
    {
        constexpr int nch = decltype (channelCount)::value;
        float v[nch], g[nch];
        for (int ch = 0; ch < nch; ++ch)
        {
            v[ch] = value[ch];
            g[ch] = engaged[ch];
        }

        for (int i = 0; i < numSamples; ++i)
        {
            for (int ch = 0; ch < nch; ++ch)
            {
                auto& x = channels[ch][i];
                if (! active && g[ch] == 0.0f)
                {
                    lines[ch].write ((float) x); // settled out: the line only listens
                    continue;
                }

                g[ch] = active ? std::min (engageTarget, g[ch] + engageStep) : std::max (engageTarget, g[ch] - engageStep);
                if (--hold[ch] < 1)
                {
                    target[ch] = random[ch].nextFloat();
                    hold[ch] = holdLength;
                }
                v[ch] += (target[ch] - v[ch]) * smoothing;

                const float delay = g[ch] * depth * v[ch];
                const float y = lines[ch].process ((float) x, delay);
                x = std::abs (y) < 1e-15f ? Sample (0) : Sample (y);
                lastDelays[ch] = delay;
            }
        }

        for (int ch = 0; ch < nch; ++ch)
        {
            if (! active && g[ch] == 0.0f)
                lastDelays[ch] = 0.0f;
            value[ch] = v[ch];
            engaged[ch] = g[ch];
        }
    };

    if (numChannels >= 2)
        run (std::integral_constant<int, 2>());
    else if (numChannels == 1)
        run (std::integral_constant<int, 1>());
}

void WowModulator::process (float* const* channels, int numChannels, int numSamples, float amplitudeLfo, bool active) noexcept
{
    processImpl (channels, numChannels, numSamples, amplitudeLfo, active);
}

void WowModulator::process (double* const* channels, int numChannels, int numSamples, float amplitudeLfo, bool active) noexcept
{
    processImpl (channels, numChannels, numSamples, amplitudeLfo, active);
}
