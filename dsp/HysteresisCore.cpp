#include "dsp/HysteresisCore.h"

#include "dsp/RampTime.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define VELTRANE_HYSTERESIS_SSE2 1
#endif

namespace
{
constexpr double bandHighPassCorner = 31.5;
constexpr float baseLowPassCorner = 63.2f;
constexpr double gateOpen = 0.001;
constexpr double gateClose = 0.0005;
constexpr double twoPi = 6.283185307179586;
// Bloom's all-pass corner at rest (no envelope), and the grid it is held on: the coefficient
// is a function of the corner alone (never of the path it took there), and is only worked
// out again when the corner moves to another grid point.
constexpr double bloomRestFrequency = 5.0;
constexpr double bloomFrequencyGrid = 0.01;
} // namespace

HysteresisCore::HysteresisCore()
{
    for (auto& s : bloomState)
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
    band[0] = band[1] = hp;
    band[2] = band[3] = lp;

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        bloomState[ch].bloomFrequency.reset ((int) std::floor (0.02 * fs));
        bloomState[ch].allPassCoefficient = 0.0;
        restChannel (ch);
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
    band[2] = band[3] = lp;
    subCoefficient = 1.0 - std::exp (-twoPi * (double) corner / fs);
}

void HysteresisCore::clearAllPass (BloomState& s) noexcept
{
    s.lastBloomFrequency = -1.0;
    s.apIn = s.apOut = 0.0;
    s.bloomMix = 0.0f;
    s.bloomFrequency.setCurrentAndTargetValue (bloomRestFrequency);
}

void HysteresisCore::restChannel (int ch) noexcept
{
    auto& l = lanes;
    for (int k = 0; k < bandSections; ++k)
        l.s1[k][ch] = l.s2[k][ch] = 0.0;
    l.direction[ch] = l.smoothedDirection[ch] = 1.0;
    l.previousBand[ch] = l.envelope[ch] = 0.0;
    l.gate[ch] = false;
    for (auto& pole : l.sub)
        pole[ch] = 0.0;
    clearAllPass (bloomState[ch]);
}

void HysteresisCore::rest() noexcept
{
    if (! running)
        return;
    for (int ch = 0; ch < maxChannels; ++ch)
        restChannel (ch);
    running = false;
}

void HysteresisCore::resetBloom() noexcept
{
    for (auto& s : bloomState)
        if (s.bloomMix <= 0.0f) // a fade-out still running ends in applyBloom
            clearAllPass (s);
}

double HysteresisCore::applyBloom (BloomState& s, double envelope, double y) noexcept
{
    // Bloom also fades out while the core ramps away: the core comes to rest once the ramp is
    // at 0, and an all-pass still engaged then would vanish (and come back) within a sample.
    const bool bloomOn = bloom > 0.0f && coreHeadingOn;
    s.bloomMix = bloomOn ? std::min (1.0f, s.bloomMix + bloomFadeStep) : std::max (0.0f, s.bloomMix - bloomFadeStep);
    s.bloomFrequency.setTargetValue ((double) bloom * envelope * 115.0 + bloomRestFrequency);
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
    return y;
}

double HysteresisCore::processSample (int channel, bool stereo, double x, float amount) noexcept
{
    if (amount <= 0.0f)
    {
        rest();
        return x;
    }
    running = true;

    auto& l = lanes;
    const int ch = channel;

    double v = x;
    for (int k = 0; k < bandSections; ++k)
    {
        const auto& c = band[k];
        const double y = c.b0 * v + l.s1[k][ch];
        l.s1[k][ch] = c.b1 * v - c.a1 * y + l.s2[k][ch];
        l.s2[k][ch] = c.b2 * v - c.a2 * y;
        v = y;
    }

    // Both channels flip together from the left channel's crossings, so the octave-down
    // component keeps its stereo image.
    if (channel == 0 || ! stereo)
    {
        if (v < 0.0 && l.previousBand[ch] >= 0.0)
            l.direction[ch] = -l.direction[ch];
    }
    else
    {
        l.direction[ch] = l.direction[0];
    }
    l.previousBand[ch] = v;

    l.smoothedDirection[ch] += (1.0 - directionSmoothing) * (l.direction[ch] - l.smoothedDirection[ch]);

    const double magnitude = std::abs (v);
    double z = l.smoothedDirection[ch] * magnitude;

    if (subOrder >= 1)
    {
        l.sub[0][ch] += subCoefficient * (z - l.sub[0][ch]);
        l.sub[1][ch] += subCoefficient * (l.sub[0][ch] - l.sub[1][ch]);
        z = l.sub[1][ch];
    }
    if (subOrder >= 2)
    {
        l.sub[2][ch] += subCoefficient * (z - l.sub[2][ch]);
        l.sub[3][ch] += subCoefficient * (l.sub[2][ch] - l.sub[3][ch]);
        z = l.sub[3][ch];
    }

    auto& envelope = l.envelope[ch];
    envelope += (magnitude > envelope ? attack : release) * (magnitude - envelope);

    if (envelope > gateOpen)
        l.gate[ch] = true;
    else if (envelope < gateClose)
        l.gate[ch] = false;

    // A quiet band: the direction starts again from where prepare puts it, so the octave-down
    // of the next sound does not depend on how many crossings came before.
    if (! l.gate[ch])
        l.direction[ch] = l.smoothedDirection[ch] = 1.0;

    double y = x + (double) amount * (l.gate[ch] ? z : 0.0) * 0.5;

    auto& b = bloomState[ch];
    if (bloomEngaged (b))
        y = applyBloom (b, envelope, y);
    return y;
}

void HysteresisCore::processStereo (double* left, double* right, const float* amounts, int numSamples) noexcept
{
#if VELTRANE_HYSTERESIS_SSE2
    // The same operations in the same order as processSample, on both lanes at once: every
    // lane's result is bit for bit the scalar one. Only the direction crosses lanes.
    auto& l = lanes;
    __m128d s1[bandSections], s2[bandSections];
    __m128d direction, smoothed, previous, envelope, sub[subPoles], gate;

    auto load = [&]
    {
        for (int k = 0; k < bandSections; ++k)
        {
            s1[k] = _mm_load_pd (l.s1[k]);
            s2[k] = _mm_load_pd (l.s2[k]);
        }
        for (int p = 0; p < subPoles; ++p)
            sub[p] = _mm_load_pd (l.sub[p]);
        direction = _mm_load_pd (l.direction);
        smoothed = _mm_load_pd (l.smoothedDirection);
        previous = _mm_load_pd (l.previousBand);
        envelope = _mm_load_pd (l.envelope);
        gate = _mm_castsi128_pd (_mm_set_epi64x (l.gate[1] ? -1 : 0, l.gate[0] ? -1 : 0));
    };
    auto store = [&]
    {
        for (int k = 0; k < bandSections; ++k)
        {
            _mm_store_pd (l.s1[k], s1[k]);
            _mm_store_pd (l.s2[k], s2[k]);
        }
        for (int p = 0; p < subPoles; ++p)
            _mm_store_pd (l.sub[p], sub[p]);
        _mm_store_pd (l.direction, direction);
        _mm_store_pd (l.smoothedDirection, smoothed);
        _mm_store_pd (l.previousBand, previous);
        _mm_store_pd (l.envelope, envelope);
        const int g = _mm_movemask_pd (gate);
        l.gate[0] = (g & 1) != 0;
        l.gate[1] = (g & 2) != 0;
    };

    __m128d b0[bandSections], b1[bandSections], b2[bandSections], a1[bandSections], a2[bandSections];
    for (int k = 0; k < bandSections; ++k)
    {
        b0[k] = _mm_set1_pd (band[k].b0);
        b1[k] = _mm_set1_pd (band[k].b1);
        b2[k] = _mm_set1_pd (band[k].b2);
        a1[k] = _mm_set1_pd (band[k].a1);
        a2[k] = _mm_set1_pd (band[k].a2);
    }
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0), half = _mm_set1_pd (0.5);
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d smoothing = _mm_set1_pd (1.0 - directionSmoothing);
    const __m128d sub1 = _mm_set1_pd (subCoefficient);
    const __m128d attackV = _mm_set1_pd (attack), releaseV = _mm_set1_pd (release);
    const __m128d openV = _mm_set1_pd (gateOpen), closeV = _mm_set1_pd (gateClose);
    const int order = subOrder;

    load();
    for (int i = 0; i < numSamples; ++i)
    {
        const float amount = amounts[i];
        if (amount <= 0.0f)
        {
            if (running)
            {
                rest(); // clears the lanes; take the cleared state into the registers
                load();
            }
            continue;
        }
        running = true;

        const __m128d x = _mm_set_pd (right[i], left[i]);
        __m128d v = x;
        for (int k = 0; k < bandSections; ++k)
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (b0[k], v), s1[k]);
            s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], v), _mm_mul_pd (a1[k], y)), s2[k]);
            s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], v), _mm_mul_pd (a2[k], y));
            v = y;
        }

        // The envelope and gate depend on the band alone, so both are known before the
        // direction, which needs the left channel's gate.
        const __m128d magnitude = _mm_andnot_pd (signBit, v);
        const __m128d rising = _mm_cmpgt_pd (magnitude, envelope);
        const __m128d rate = _mm_or_pd (_mm_and_pd (rising, attackV), _mm_andnot_pd (rising, releaseV));
        envelope = _mm_add_pd (envelope, _mm_mul_pd (rate, _mm_sub_pd (magnitude, envelope)));
        gate = _mm_or_pd (_mm_cmpgt_pd (envelope, openV), _mm_andnot_pd (_mm_cmplt_pd (envelope, closeV), gate));

        // Left: flips on a negative-going crossing. Right: takes the left's direction as the
        // left leaves this sample (back at +1 when its gate is closed).
        const __m128d crossing = _mm_and_pd (_mm_cmplt_pd (v, zero), _mm_cmpge_pd (previous, zero));
        const __m128d flipped = _mm_xor_pd (direction, _mm_and_pd (crossing, signBit));
        const __m128d leftAfterGate = _mm_or_pd (_mm_and_pd (gate, flipped), _mm_andnot_pd (gate, one));
        const __m128d heading = _mm_unpacklo_pd (flipped, leftAfterGate);
        previous = v;

        smoothed = _mm_add_pd (smoothed, _mm_mul_pd (smoothing, _mm_sub_pd (heading, smoothed)));
        __m128d z = _mm_mul_pd (smoothed, magnitude);
        if (order >= 1)
        {
            sub[0] = _mm_add_pd (sub[0], _mm_mul_pd (sub1, _mm_sub_pd (z, sub[0])));
            sub[1] = _mm_add_pd (sub[1], _mm_mul_pd (sub1, _mm_sub_pd (sub[0], sub[1])));
            z = sub[1];
        }
        if (order >= 2)
        {
            sub[2] = _mm_add_pd (sub[2], _mm_mul_pd (sub1, _mm_sub_pd (z, sub[2])));
            sub[3] = _mm_add_pd (sub[3], _mm_mul_pd (sub1, _mm_sub_pd (sub[2], sub[3])));
            z = sub[3];
        }

        direction = _mm_or_pd (_mm_and_pd (gate, heading), _mm_andnot_pd (gate, one));
        smoothed = _mm_or_pd (_mm_and_pd (gate, smoothed), _mm_andnot_pd (gate, one));

        const __m128d added = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd ((double) amount), _mm_and_pd (gate, z)), half);
        const __m128d y = _mm_add_pd (x, added);
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);

        if (bloomEngaged (bloomState[0]) || bloomEngaged (bloomState[1]))
        {
            alignas (16) double env[maxChannels];
            _mm_store_pd (env, envelope);
            for (int ch = 0; ch < maxChannels; ++ch)
            {
                double* out = ch == 0 ? left + i : right + i;
                if (bloomEngaged (bloomState[ch]))
                    *out = applyBloom (bloomState[ch], env[ch], *out);
            }
        }
    }
    store();
#else
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = processSample (0, true, left[i], amounts[i]);
        right[i] = processSample (1, true, right[i], amounts[i]);
    }
#endif
}
