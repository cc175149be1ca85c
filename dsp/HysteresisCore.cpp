#include "dsp/HysteresisCore.h"

#include "dsp/RampTime.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float bandHighPassCorner = 31.5f;
constexpr float baseLowPassCorner = 63.2f;
constexpr float gateOpen = 0.001f;
constexpr float gateClose = 0.0005f;
constexpr double twoPi = 6.283185307179586;
} // namespace

HysteresisCore::HysteresisCore()
{
    for (auto& s : state)
        s.bloomFrequency.setCurrentAndTargetValue (5.0);
}

void HysteresisCore::prepare (double sampleRate, int numChannels)
{
    fs = sampleRate;
    inverseFs = 1.0 / fs;
    channels = std::clamp (numChannels, 1, maxChannels);

    attack = (float) (1.0 - std::exp (-5000.0 / fs));
    release = (float) (1.0 - std::exp (-499.99997 / fs));
    directionSmoothing = (float) std::exp (-1999.9999 / fs);

    lowPassCorner = baseLowPassCorner;
    lastRetune = -1.0f;
    subCoefficient = (float) (1.0 - std::exp (-twoPi * (double) lowPassCorner / fs));
    // The bloom all-pass inverts everything well above its corner, so it is faded in and out
    // over the ramp time instead of switched within one sample (a click on every engage and
    // release). The hysteresis ramp's time, so a fade that starts with it has ended when the
    // core stops.
    bloomFadeStep = 1.0f / (float) std::max (1, RampTime::steps (fs));

    const auto hp = Biquad<float>::makeHighPass (fs, bandHighPassCorner);
    const auto lp = Biquad<float>::makeLowPass (fs, lowPassCorner);

    for (auto& s : state)
    {
        s.hp1.setCoefficients (hp);
        s.hp2.setCoefficients (hp);
        s.lp1.setCoefficients (lp);
        s.lp2.setCoefficients (lp);
        s.hp1.reset();
        s.hp2.reset();
        s.lp1.reset();
        s.lp2.reset();

        s.direction = s.smoothedDirection = 1.0f;
        s.previousBand = s.envelope = 0.0f;
        s.gate = false;
        std::fill (std::begin (s.sub), std::end (s.sub), 0.0f);

        s.bloomFrequency.reset ((int) std::floor (0.02 * fs));
        s.bloomFrequency.setCurrentAndTargetValue (5.0);
        s.allPassCoefficient = 0.0;
        clearAllPass (s);
    }
}

void HysteresisCore::retune (float h) noexcept
{
    coreHeadingOn = h > 0.0f;
    const float corner = baseLowPassCorner * (1.0f + h);
    if (std::abs (corner - lastRetune) < 0.1f)
        return;

    lastRetune = corner;
    lowPassCorner = corner;
    const auto lp = Biquad<float>::makeLowPass (fs, corner);
    for (auto& s : state)
    {
        s.lp1.setCoefficients (lp);
        s.lp2.setCoefficients (lp);
    }
    subCoefficient = (float) (1.0 - std::exp (-twoPi * (double) corner / fs));
}

void HysteresisCore::clearAllPass (ChannelState& s) noexcept
{
    s.lastBloomFrequency = -1.0;
    s.apIn = s.apOut = 0.0;
    s.bloomMix = 0.0f;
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
        return x;

    auto& s = state[channel];

    const float v = s.lp2.processSample (s.lp1.processSample (s.hp2.processSample (s.hp1.processSample ((float) x))));

    // Both channels flip together from the left channel's crossings, so the octave-down
    // component keeps its stereo image.
    if (channel == 0 || ! stereo)
    {
        if (v < 0.0f && s.previousBand >= 0.0f)
            s.direction = -s.direction;
    }
    else
    {
        s.direction = state[0].direction;
    }
    s.previousBand = v;

    s.smoothedDirection += (1.0f - directionSmoothing) * (s.direction - s.smoothedDirection);

    const float magnitude = std::abs (v);
    float z = s.smoothedDirection * magnitude;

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

    double y = x + (double) (amount * (s.gate ? z : 0.0f)) * 0.5;

    // Bloom also fades out while the core ramps away: the chain stops calling once the ramp
    // is at 0, and an all-pass still engaged then would vanish (and come back) within a sample.
    const bool bloomOn = bloom > 0.0f && coreHeadingOn;
    if (bloomOn || s.bloomMix > 0.0f)
    {
        s.bloomMix = bloomOn ? std::min (1.0f, s.bloomMix + bloomFadeStep) : std::max (0.0f, s.bloomMix - bloomFadeStep);
        s.bloomFrequency.setTargetValue ((double) (bloom * s.envelope * 115.0f + 5.0f));
        const double f = s.bloomFrequency.getNextValue();
        if (std::abs (f - s.lastBloomFrequency) > 0.01)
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
