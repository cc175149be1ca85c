#include "dsp/HysteresisCore.h"

#include "dsp/ExactlyEqual.h"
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
constexpr double twoPi = 6.283185307179586;
// Bloom's all-pass corner at rest (no envelope), and the grid it is held on: the coefficient
// is a function of the corner alone (never of the path it took there), and is only worked
// out again when the corner moves to another grid point.
constexpr double bloomRestFrequency = 5.0;
constexpr double bloomFrequencyGrid = 0.01;
// The gate glide's curve: flat at both ends, so neither end of a glide has a corner.
inline float smoothCurve (float p) noexcept { return p * p * (3.0f - 2.0f * p); }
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
    rampStep = 1.0f / (float) std::max (1, RampTime::steps (fs));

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
    l.glide[ch] = 0.0f;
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
    s.bloomMix = bloomOn ? std::min (1.0f, s.bloomMix + rampStep) : std::max (0.0f, s.bloomMix - rampStep);
    s.bloomFrequency.setTargetValue ((double) bloom * envelope * 115.0 + bloomRestFrequency);
    const double f = std::round (s.bloomFrequency.getNextValue() / bloomFrequencyGrid) * bloomFrequencyGrid;
    if (! exactlyEqual (f, s.lastBloomFrequency))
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

float HysteresisCore::gateWeight (int ch) noexcept
{
    auto& glide = lanes.glide[ch];
    if (! lanes.gate[ch])
        glide = 0.0f; // an opening starts the glide again
    const auto above = (lanes.envelope[ch] - gateClose) / (gateOpen - gateClose);
    const float out = static_cast<float> (juce::jlimit (0.0, 1.0, above));
    return juce::jmax (rampStep, smoothCurve (glide) * smoothCurve (out));
}

void HysteresisCore::advanceGateGlide (int ch) noexcept
{
    auto& glide = lanes.glide[ch];
    if (lanes.gate[ch])
        glide = juce::jmin (1.0f, glide + rampStep);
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
    const float weighted = amount * gateWeight (ch);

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

    advanceGateGlide (ch);

    double y = x + (double) weighted * (l.gate[ch] ? z : 0.0) * 0.5;

    auto& b = bloomState[ch];
    if (bloomEngaged (b))
        y = applyBloom (b, envelope, y);
    return y;
}

#if VELTRANE_HYSTERESIS_SSE2
__attribute__ ((always_inline)) inline void HysteresisCore::runLanes (double* left, double* right, const float* amounts, int numSamples, double* envelopes) noexcept
{
    // The same operations in the same order as processSample, on both lanes at once: every
    // lane's result is bit for bit the scalar one. Only the direction crosses lanes. Every
    // state is a named local and nothing here calls out, so the states stay in registers
    // from sample to sample.
    auto& l = lanes;
    __m128d s1a = _mm_load_pd (l.s1[0]), s2a = _mm_load_pd (l.s2[0]);
    __m128d s1b = _mm_load_pd (l.s1[1]), s2b = _mm_load_pd (l.s2[1]);
    __m128d s1c = _mm_load_pd (l.s1[2]), s2c = _mm_load_pd (l.s2[2]);
    __m128d s1d = _mm_load_pd (l.s1[3]), s2d = _mm_load_pd (l.s2[3]);
    __m128d sub0 = _mm_load_pd (l.sub[0]), sub1 = _mm_load_pd (l.sub[1]);
    __m128d sub2 = _mm_load_pd (l.sub[2]), sub3 = _mm_load_pd (l.sub[3]);
    __m128d direction = _mm_load_pd (l.direction);
    __m128d smoothed = _mm_load_pd (l.smoothedDirection);
    __m128d previous = _mm_load_pd (l.previousBand);
    __m128d envelope = _mm_load_pd (l.envelope);
    __m128d gate = _mm_castsi128_pd (_mm_set_epi64x (l.gate[1] ? -1 : 0, l.gate[0] ? -1 : 0));
    __m128 glide = _mm_set_ps (0.0f, 0.0f, l.glide[1], l.glide[0]); // single precision, lanes 0 and 1

    // Coefficients are read from memory as operands: held in registers they would push the
    // states out to the stack, onto the recursions' critical paths.
    alignas (16) double coefficients[bandSections][5][2];
    for (int k = 0; k < bandSections; ++k)
    {
        const double c[5] = { band[k].b0, band[k].b1, band[k].b2, band[k].a1, band[k].a2 };
        for (int j = 0; j < 5; ++j)
            coefficients[k][j][0] = coefficients[k][j][1] = c[j];
    }
    const auto section = [&coefficients] (int k, __m128d v, __m128d& s1, __m128d& s2) {
        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (coefficients[k][0]), v), s1);
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_load_pd (coefficients[k][1]), v), _mm_mul_pd (_mm_load_pd (coefficients[k][3]), y)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (_mm_load_pd (coefficients[k][2]), v), _mm_mul_pd (_mm_load_pd (coefficients[k][4]), y));
        return y;
    };
    const auto pole = [] (__m128d& state, __m128d in, __m128d coefficient) {
        state = _mm_add_pd (state, _mm_mul_pd (coefficient, _mm_sub_pd (in, state)));
        return state;
    };
    const auto select = [] (__m128d mask, __m128d a, __m128d b) { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); };

    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0), half = _mm_set1_pd (0.5);
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d smoothing = _mm_set1_pd (1.0 - directionSmoothing);
    const __m128d subStep = _mm_set1_pd (subCoefficient);
    const __m128d attackV = _mm_set1_pd (attack), releaseV = _mm_set1_pd (release);
    const __m128d openV = _mm_set1_pd (gateOpen), closeV = _mm_set1_pd (gateClose);
    const __m128d gateSpan = _mm_set1_pd (gateOpen - gateClose);
    const __m128 stepF = _mm_set1_ps (rampStep), oneF = _mm_set1_ps (1.0f);
    const __m128 twoF = _mm_set1_ps (2.0f), threeF = _mm_set1_ps (3.0f);
    const int order = subOrder;
    // The gate's 64-bit lane masks as the glide's 32-bit lanes 0 and 1.
    const auto gateLanes = [] (__m128d g) { const __m128 f = _mm_castpd_ps (g); return _mm_shuffle_ps (f, f, _MM_SHUFFLE (0, 0, 2, 0)); };
    const auto curve = [twoF, threeF] (__m128 p) { return _mm_mul_ps (_mm_mul_ps (p, p), _mm_sub_ps (threeF, _mm_mul_ps (twoF, p))); };

    for (int i = 0; i < numSamples; ++i)
    {
        // The gate glide's weight from the gate and envelope as this sample finds them.
        glide = _mm_and_ps (gateLanes (gate), glide);
        const __m128d above = _mm_div_pd (_mm_sub_pd (envelope, closeV), gateSpan);
        const __m128 out = _mm_cvtpd_ps (_mm_min_pd (_mm_max_pd (above, zero), one));
        const __m128 weight = _mm_max_ps (_mm_mul_ps (curve (glide), curve (out)), stepF);
        const __m128d weighted = _mm_cvtps_pd (_mm_mul_ps (_mm_set1_ps (amounts[i]), weight));

        const __m128d x = _mm_set_pd (right[i], left[i]);
        __m128d v = section (0, x, s1a, s2a);
        v = section (1, v, s1b, s2b);
        v = section (2, v, s1c, s2c);
        v = section (3, v, s1d, s2d);

        // The envelope and gate depend on the band alone, so both are known before the
        // direction, which needs the left channel's gate.
        const __m128d magnitude = _mm_andnot_pd (signBit, v);
        const __m128d rate = select (_mm_cmpgt_pd (magnitude, envelope), attackV, releaseV);
        envelope = _mm_add_pd (envelope, _mm_mul_pd (rate, _mm_sub_pd (magnitude, envelope)));
        gate = _mm_or_pd (_mm_cmpgt_pd (envelope, openV), _mm_andnot_pd (_mm_cmplt_pd (envelope, closeV), gate));
        glide = _mm_or_ps (_mm_and_ps (gateLanes (gate), _mm_min_ps (_mm_add_ps (glide, stepF), oneF)), _mm_andnot_ps (gateLanes (gate), glide));

        // Left: flips on a negative-going crossing. Right: takes the left's direction as the
        // left leaves this sample (back at +1 when its gate is closed).
        const __m128d crossing = _mm_and_pd (_mm_cmplt_pd (v, zero), _mm_cmpge_pd (previous, zero));
        const __m128d flipped = _mm_xor_pd (direction, _mm_and_pd (crossing, signBit));
        const __m128d heading = _mm_unpacklo_pd (flipped, select (gate, flipped, one));
        previous = v;

        smoothed = _mm_add_pd (smoothed, _mm_mul_pd (smoothing, _mm_sub_pd (heading, smoothed)));
        __m128d z = _mm_mul_pd (smoothed, magnitude);
        if (order >= 1)
        {
            pole (sub0, z, subStep);
            z = pole (sub1, sub0, subStep);
        }
        if (order >= 2)
        {
            pole (sub2, z, subStep);
            z = pole (sub3, sub2, subStep);
        }

        direction = select (gate, heading, one);
        smoothed = select (gate, smoothed, one);

        const __m128d added = _mm_mul_pd (_mm_mul_pd (weighted, _mm_and_pd (gate, z)), half);
        const __m128d y = _mm_add_pd (x, added);
        _mm_storel_pd (left + i, y);
        _mm_storeh_pd (right + i, y);
        if (envelopes != nullptr)
            _mm_store_pd (envelopes + 2 * i, envelope);
    }

    _mm_store_pd (l.s1[0], s1a), _mm_store_pd (l.s2[0], s2a);
    _mm_store_pd (l.s1[1], s1b), _mm_store_pd (l.s2[1], s2b);
    _mm_store_pd (l.s1[2], s1c), _mm_store_pd (l.s2[2], s2c);
    _mm_store_pd (l.s1[3], s1d), _mm_store_pd (l.s2[3], s2d);
    _mm_store_pd (l.sub[0], sub0), _mm_store_pd (l.sub[1], sub1);
    _mm_store_pd (l.sub[2], sub2), _mm_store_pd (l.sub[3], sub3);
    _mm_store_pd (l.direction, direction);
    _mm_store_pd (l.smoothedDirection, smoothed);
    _mm_store_pd (l.previousBand, previous);
    _mm_store_pd (l.envelope, envelope);
    alignas (16) float glides[4];
    _mm_store_ps (glides, glide);
    l.glide[0] = glides[0];
    l.glide[1] = glides[1];
    const int g = _mm_movemask_pd (gate);
    l.gate[0] = (g & 1) != 0;
    l.gate[1] = (g & 2) != 0;
}

namespace
{
bool cpuHasAvx512vl() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
    return has;
}
} // namespace

void HysteresisCore::processLanes (double* left, double* right, const float* amounts, int numSamples, double* envelopes) noexcept
{
    if (cpuHasAvx512vl())
        runLanesAvx512 (left, right, amounts, numSamples, envelopes);
    else
        runLanesBaseline (left, right, amounts, numSamples, envelopes);
}

void HysteresisCore::runLanesBaseline (double* left, double* right, const float* amounts, int numSamples, double* envelopes) noexcept
{
    runLanes (left, right, amounts, numSamples, envelopes);
}

// The wider register file only: the source is the same SSE2 operations, and the file is built
// without contracting a multiply and an add into one (the AVX-512 target would allow it).
__attribute__ ((target ("avx512f,avx512vl"))) void HysteresisCore::runLanesAvx512 (double* left, double* right, const float* amounts, int numSamples, double* envelopes) noexcept
{
    runLanes (left, right, amounts, numSamples, envelopes);
}

#endif

void HysteresisCore::processStereo (double* left, double* right, const float* amounts, int numSamples) noexcept
{
#if VELTRANE_HYSTERESIS_SSE2
    // Runs of running samples go through the lanes; a sample at amount 0 rests the core. Bloom
    // never feeds back into the core, so it follows each run from the envelopes the run left.
    constexpr int run = 64;
    alignas (16) double envelopes[2 * run];
    int i = 0;
    while (i < numSamples)
    {
        if (amounts[i] <= 0.0f)
        {
            rest();
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < numSamples && end - i < run && amounts[end] > 0.0f)
            ++end;

        running = true;
        const bool bloomRuns = bloomEngaged (bloomState[0]) || bloomEngaged (bloomState[1]);
        processLanes (left + i, right + i, amounts + i, end - i, bloomRuns ? envelopes : nullptr);
        if (bloomRuns)
        {
            for (int j = i; j < end; ++j)
            {
                const double* e = envelopes + 2 * (j - i);
                if (bloomEngaged (bloomState[0]))
                    left[j] = applyBloom (bloomState[0], e[0], left[j]);
                if (bloomEngaged (bloomState[1]))
                    right[j] = applyBloom (bloomState[1], e[1], right[j]);
            }
        }
        i = end;
    }
#else
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = processSample (0, true, left[i], amounts[i]);
        right[i] = processSample (1, true, right[i], amounts[i]);
    }
#endif
}
