#include "dsp/HysteresisCore.h"

#include "dsp/RampTime.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double bandHighPassCorner = 31.5;
constexpr float baseLowPassCorner = 63.2f;
constexpr double twoPi = 6.283185307179586;
// Bloom's all-pass corner at rest (no envelope), and the grid it is held on: the coefficient
// is a function of the corner alone (never of the path it took there), and is only worked
// out again when the corner moves to another grid point.
constexpr double bloomRestFrequency = 5.0;
constexpr double bloomFrequencyGrid = 0.01;
} // namespace

HysteresisCore::HysteresisCore()
{
    for (auto& s : state)
        s.bloomFrequency.setCurrentAndTargetValue (bloomRestFrequency);
}

void HysteresisCore::prepare (double sampleRate, int numChannels)
{
    fs = sampleRate;
    inverseFs = 1.0 / fs;
    channels = std::clamp (numChannels, 1, maxChannels);

    attack = 1.0 - std::exp (-5000.0 / fs);
    release = 1.0 - std::exp (-499.99997 / fs);
    directionSmoothing = std::exp (-1999.9999 / fs);

    lowPassCorner = baseLowPassCorner;
    lastRetune = -1.0f;
    subCoefficient = 1.0 - std::exp (-twoPi * (double) lowPassCorner / fs);
    // The bloom all-pass inverts everything well above its corner, so it is faded in and out
    // over the ramp time instead of switched within one sample (a click on every engage and
    // release). The hysteresis ramp's time, so a fade that starts with it has ended when the
    // core stops.
    bloomFadeStep = 1.0f / (float) std::max (1, RampTime::steps (fs));

    const auto hp = Biquad<double>::makeHighPass (fs, bandHighPassCorner);
    const auto lp = Biquad<double>::makeLowPass (fs, (double) lowPassCorner);

    for (auto& s : state)
    {
        s.hp1.setCoefficients (hp);
        s.hp2.setCoefficients (hp);
        s.lp1.setCoefficients (lp);
        s.lp2.setCoefficients (lp);
        s.bloomFrequency.reset ((int) std::floor (0.02 * fs));
        s.allPassCoefficient = 0.0;
        restChannel (s);
    }
    running = false;
}

void HysteresisCore::retune (float h) noexcept
{
    coreHeadingOn = h > 0.0f;
    const float corner = baseLowPassCorner * (1.0f + h);
    if (std::abs (corner - lastRetune) < 0.1f)
        return;

    lastRetune = corner;
    lowPassCorner = corner;
    const auto lp = Biquad<double>::makeLowPass (fs, (double) corner);
    for (auto& s : state)
    {
        s.lp1.setCoefficients (lp);
        s.lp2.setCoefficients (lp);
    }
    subCoefficient = 1.0 - std::exp (-twoPi * (double) corner / fs);
}

void HysteresisCore::clearAllPass (ChannelState& s) noexcept
{
    s.lastBloomFrequency = -1.0;
    s.apIn = s.apOut = 0.0;
    s.bloomMix = 0.0f;
    s.bloomFrequency.setCurrentAndTargetValue (bloomRestFrequency);
}

void HysteresisCore::restChannel (ChannelState& s) noexcept
{
    for (auto* f : { &s.hp1, &s.hp2, &s.lp1, &s.lp2 })
        f->reset();
    s.direction = s.smoothedDirection = 1.0;
    s.previousBand = s.envelope = 0.0;
    s.gate = false;
    std::fill (std::begin (s.sub), std::end (s.sub), 0.0);
    clearAllPass (s);
}

void HysteresisCore::rest() noexcept
{
    if (! running)
        return;
    for (auto& s : state)
        restChannel (s);
    running = false;
}

void HysteresisCore::resetBloom() noexcept
{
    for (auto& s : state)
        if (s.bloomMix <= 0.0f) // a fade-out still running ends in processSample
            clearAllPass (s);
}

double HysteresisCore::processSample (int channel, bool stereo, double x, float amount) noexcept
{
    if (amount <= 0.0f)
    {
        rest();
        return x;
    }
    running = true;

    auto& s = state[channel];

    const double v = s.lp2.processSample (s.lp1.processSample (s.hp2.processSample (s.hp1.processSample (x))));

    // Both channels flip together from the left channel's crossings, so the octave-down
    // component keeps its stereo image.
    if (channel == 0 || ! stereo)
    {
        if (v < 0.0 && s.previousBand >= 0.0)
            s.direction = -s.direction;
    }
    else
    {
        s.direction = state[0].direction;
    }
    s.previousBand = v;

    s.smoothedDirection += (1.0 - directionSmoothing) * (s.direction - s.smoothedDirection);

    const double magnitude = std::abs (v);
    double z = s.smoothedDirection * magnitude;

    if (subOrder >= 1)
    {
        s.sub[0] += subCoefficient * (z - s.sub[0]);
        s.sub[1] += subCoefficient * (s.sub[0] - s.sub[1]);
        z = s.sub[1];
    }
    if (subOrder >= 2)
    {
        s.sub[2] += subCoefficient * (z - s.sub[2]);
        s.sub[3] += subCoefficient * (s.sub[2] - s.sub[3]);
        z = s.sub[3];
    }

    s.envelope += (magnitude > s.envelope ? attack : release) * (magnitude - s.envelope);

    if (s.envelope > gateOpen)
        s.gate = true;
    else if (s.envelope < gateClose)
        s.gate = false;

    // A quiet band: the direction starts again from where prepare puts it, so the octave-down
    // of the next sound does not depend on how many crossings came before.
    if (! s.gate)
        s.direction = s.smoothedDirection = 1.0;

    double y = x + (double) amount * (s.gate ? z : 0.0) * 0.5;

    // Bloom also fades out while the core ramps away: the core comes to rest once the ramp is
    // at 0, and an all-pass still engaged then would vanish (and come back) within a sample.
    const bool bloomOn = bloom > 0.0f && coreHeadingOn;
    if (bloomOn || s.bloomMix > 0.0f)
    {
        s.bloomMix = bloomOn ? std::min (1.0f, s.bloomMix + bloomFadeStep) : std::max (0.0f, s.bloomMix - bloomFadeStep);
        s.bloomFrequency.setTargetValue ((double) bloom * s.envelope * 115.0 + bloomRestFrequency);
        const double f = std::round (s.bloomFrequency.getNextValue() / bloomFrequencyGrid) * bloomFrequencyGrid;
        if (f != s.lastBloomFrequency)
        {
            s.lastBloomFrequency = f;
            const double t = std::tan (juce::MathConstants<double>::pi * f * inverseFs);
            s.allPassCoefficient = (t - 1.0) / (t + 1.0);
        }
        const double ap = s.allPassCoefficient * y + s.apIn - s.allPassCoefficient * s.apOut;
        s.apIn = y;
        s.apOut = ap;
        if (s.bloomMix >= 1.0f)
            y = ap;
        else if (s.bloomMix > 0.0f)
            y += (double) s.bloomMix * (ap - y);
        else
            clearAllPass (s); // faded out: the next bloom starts from rest
    }

    return y;
}
