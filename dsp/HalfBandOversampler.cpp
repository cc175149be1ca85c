/*
 * Raises the sample rate through a chain of 2x stages and brings it back down through the same
 * chain in reverse. The constructor designs the filters and picks the sum routine, initProcessing
 * allocates, and only then do the process calls do anything. processSamplesUp returns a view of
 * the last stage's buffer, which the caller may change in place before processSamplesDown reads
 * it. On the way down each stage writes into the buffer of the stage below, so one set of buffers
 * serves both directions. Filter histories carry over from block to block until reset clears them.
 */
#include "dsp/HalfBandOversampler.h"

#include "dsp/HalfBandKernel.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#define VELTRANE_HALF_BAND_AVX2 1
void halfBandSumAvx2 (const float* x, const float* h, int taps, int span, float* y, int count) noexcept;
void halfBandSumAvx2 (const double* x, const double* h, int taps, int span, double* y, int count) noexcept;
#endif

namespace
{
// 16-byte vectors in the compiler's generic vector types: SSE2 on the baseline x86-64 build,
// NEON elsewhere.
typedef float Floats4 __attribute__ ((vector_size (16)));
typedef double Doubles2 __attribute__ ((vector_size (16)));

void halfBandSumBaseline (const float* x, const float* h, int taps, int span, float* y, int count) noexcept
{
    symmetricHalfBandBody<float, Floats4> (x, h, taps, span, y, count);
}

void halfBandSumBaseline (const double* x, const double* h, int taps, int span, double* y, int count) noexcept
{
    symmetricHalfBandBody<double, Doubles2> (x, h, taps, span, y, count);
}

// The CPU is asked once and the answer kept. The constructor stores the chosen routine in each
// stage, so no check runs per block.
bool cpuHasAvx2() noexcept
{
#if VELTRANE_HALF_BAND_AVX2
    static const bool has = __builtin_cpu_supports ("avx2");
    return has;
#else
    return false;
#endif
}

// Keeps the last `keep` samples of a history that grew by n as the start of the next block.
template <typename Sample>
void keepTail (std::vector<Sample>& history, int keep, int n) noexcept
{
    // memmove, because the ranges overlap when keep exceeds n: with keep = 5 and n = 3, samples
    // 3..7 move to 0..4.
    std::memmove (history.data(), history.data() + n, static_cast<size_t> (keep) * sizeof (Sample));
}
} // namespace

template <typename Sample>
void HalfBandOversampler<Sample>::HalfBand::design (float transitionWidth, float stopbandDb)
{
    const auto fir = juce::dsp::FilterDesign<Sample>::designFIRLowpassHalfBandEquirippleMethod (static_cast<Sample> (transitionWidth),
                                                                                                static_cast<Sample> (stopbandDb));
    const auto* c = fir->getRawCoefficients();
    const int taps = static_cast<int> (fir->getFilterOrder()) + 1; // 4n + 3
    const int n = (taps - 3) / 4;
    // Also the index of the middle tap. For 11 taps n is 2 and span is 5: the centre is c[5], h
    // takes c[0], c[2] and c[4], and c[6], c[8] and c[10] are their mirror images. The other odd
    // taps are zero in a half-band filter and are dropped.
    span = 2 * n + 1;
    centre = c[span];
    h.resize (static_cast<size_t> (n + 1));
    for (int j = 0; j <= n; ++j)
        h[static_cast<size_t> (j)] = c[2 * j];
}

// Needs both filters designed first, since the history lengths come from their spans and tap
// counts. Each history has room for the samples kept from the last block followed by one full
// block of input.
template <typename Sample>
void HalfBandOversampler<Sample>::Stage::allocate (size_t channels, int maxInput)
{
    capacity = maxInput;
    buffer.setSize (static_cast<int> (channels), 2 * maxInput, false, false, true);
    const int half = static_cast<int> (down.h.size()); // n + 1: the odd phase's delay
    upHistory.assign (channels, std::vector<Sample> (static_cast<size_t> (up.span + maxInput)));
    evenHistory.assign (channels, std::vector<Sample> (static_cast<size_t> (down.span + maxInput)));
    oddHistory.assign (channels, std::vector<Sample> (static_cast<size_t> (half + maxInput)));
    scratch.assign (static_cast<size_t> (maxInput), Sample {});
    clear();
}

template <typename Sample>
void HalfBandOversampler<Sample>::Stage::clear() noexcept
{
    buffer.clear();
    for (auto* set : { &upHistory, &evenHistory, &oddHistory })
        for (auto& v : *set)
            std::fill (v.begin(), v.end(), Sample {});
}

template <typename Sample>
void HalfBandOversampler<Sample>::Stage::processUp (const Sample* const* in, size_t channels, int n) noexcept
{
    const int taps = static_cast<int> (up.h.size());
    const int oddDelay = taps - 1; // the centre tap sits n input samples back
    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto& hist = upHistory[ch];
        Sample* x = hist.data();
        // Doubled because up-sampling puts a zero between input samples, which would halve the
        // level.
        for (int i = 0; i < n; ++i)
            x[up.span + i] = 2 * in[ch][i];

        // Output i reads x[i] to x[i + span], whose last entry is the input sample just stored for
        // i.
        sum (x, up.h.data(), taps, up.span, scratch.data(), n);

        Sample* out = buffer.getWritePointer (static_cast<int> (ch));
        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = scratch[static_cast<size_t> (i)];
            // Odd outputs meet only the centre tap, so they are a scaled and delayed copy of the
            // input. With 11 taps the delay is 2 input samples.
            out[2 * i + 1] = x[up.span + i - oddDelay] * up.centre;
        }
        keepTail (hist, up.span, n);
    }
}

template <typename Sample>
void HalfBandOversampler<Sample>::Stage::processDown (Sample* const* out, size_t channels, int n) noexcept
{
    const int taps = static_cast<int> (down.h.size());
    const int oddDelay = taps; // n + 1 samples of the odd phase
    for (size_t ch = 0; ch < channels; ++ch)
    {
        const Sample* in = buffer.getReadPointer (static_cast<int> (ch));
        Sample* even = evenHistory[ch].data();
        Sample* odd = oddHistory[ch].data();
        for (int i = 0; i < n; ++i)
        {
            // Only every second filter output is kept, so the even inputs meet the symmetric taps
            // and the odd inputs only the centre tap.
            even[down.span + i] = in[2 * i];
            odd[oddDelay + i] = in[2 * i + 1];
        }

        sum (even, down.h.data(), taps, down.span, scratch.data(), n);

        Sample* y = out[ch];
        // odd[i] is the odd sample stored oddDelay places before the current one, which lines it
        // up with the centre tap. With 11 taps that is 3 odd samples back.
        for (int i = 0; i < n; ++i)
            y[i] = scratch[static_cast<size_t> (i)] + odd[i] * down.centre;
        keepTail (evenHistory[ch], down.span, n);
        keepTail (oddHistory[ch], oddDelay, n);
    }
}

template <typename Sample>
HalfBandOversampler<Sample>::HalfBandOversampler (size_t channels, size_t factorIndex, Kernel kernel)
    : numChannels (std::clamp<size_t> (channels, 1, maxChannels))
{
    Sum sum = &halfBandSumBaseline;
#if VELTRANE_HALF_BAND_AVX2
    if (kernel == Kernel::best && cpuHasAvx2())
        sum = &halfBandSumAvx2;
#else
    juce::ignoreUnused (kernel);
#endif
    // The cast picks the overload for this sample type, as the bare name stands for both the float
    // and the double version.
    usesAvx2 = sum != static_cast<Sum> (&halfBandSumBaseline);
    // The framework's maximum-quality figures: the first stage is twice as steep, each later
    // one 10 dB less deep.
    stages.resize (factorIndex);
    // The stage's rate relative to the host. It is doubled before the division below because a
    // stage's filters run at its output rate.
    size_t order = 1;
    for (size_t s = 0; s < factorIndex; ++s)
    {
        stages[s].sum = sum;
        const float first = s == 0 ? 0.5f : 1.0f;
        stages[s].up.design (0.10f * first, -90.0f + 10.0f * static_cast<float> (s));
        stages[s].down.design (0.12f * first, -75.0f + 10.0f * static_cast<float> (s));

        order *= 2;
        // A symmetric filter delays by half its order. Orders of 10 and 6 in the first stage give
        // 8 samples at 2x, which is 4 host samples.
        const Sample stageLatency = static_cast<Sample> (stages[s].up.order() + stages[s].down.order()) * 0.5f;
        latency += stageLatency / static_cast<Sample> (order);
    }
}

template <typename Sample>
void HalfBandOversampler<Sample>::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    hostCapacity = static_cast<int> (maximumNumberOfSamplesBeforeOversampling);
    // Each stage receives twice as many samples as the one before: for 512 host samples the second
    // stage is sized for 1024.
    int n = hostCapacity;
    for (auto& s : stages)
    {
        s.allocate (numChannels, n);
        n *= 2;
    }
    copyBuffer.setSize (static_cast<int> (numChannels), hostCapacity, false, false, true);
    // Set before reset, which returns early while it is false.
    ready = true;
    reset();
}

template <typename Sample>
void HalfBandOversampler<Sample>::reset() noexcept
{
    if (! ready)
        return;
    for (auto& s : stages)
        s.clear();
    copyBuffer.clear();
}

template <typename Sample>
juce::dsp::AudioBlock<Sample> HalfBandOversampler<Sample>::processSamplesUp (const juce::dsp::AudioBlock<const Sample>& input) noexcept
{
    if (! ready)
        return {};

    jassert (static_cast<int> (input.getNumSamples()) <= hostCapacity);
    // A block longer than the prepared size is cut to fit the buffers, so the returned block is
    // then shorter than the input promises.
    const int n = std::min (static_cast<int> (input.getNumSamples()), hostCapacity);
    const size_t inChannels = std::min (input.getNumChannels(), numChannels);

    const Sample* in[maxChannels] {};
    for (size_t ch = 0; ch < inChannels; ++ch)
        in[ch] = input.getChannelPointer (ch);

    // With no stages the samples pass through copyBuffer, so the caller still gets a block it can
    // change without touching the input.
    if (stages.empty())
    {
        for (size_t ch = 0; ch < inChannels; ++ch)
            copyBuffer.copyFrom (static_cast<int> (ch), 0, input.getChannelPointer (ch), n);
        return juce::dsp::AudioBlock<Sample> (copyBuffer).getSubBlock (0, static_cast<size_t> (n));
    }

    // The first stage takes the input's channels, every later one all channels of the stage
    // before (as the framework does).
    stages[0].processUp (in, inChannels, n);
    int len = 2 * n;
    for (size_t s = 1; s < stages.size(); ++s)
    {
        const auto& prev = stages[s - 1].buffer;
        stages[s].processUp (prev.getArrayOfReadPointers(), numChannels, len);
        len *= 2;
    }
    return juce::dsp::AudioBlock<Sample> (stages.back().buffer).getSubBlock (0, static_cast<size_t> (len));
}

template <typename Sample>
void HalfBandOversampler<Sample>::processSamplesDown (juce::dsp::AudioBlock<Sample>& output) noexcept
{
    if (! ready)
        return;

    const int n = std::min (static_cast<int> (output.getNumSamples()), hostCapacity);
    const size_t outChannels = std::min (output.getNumChannels(), numChannels);

    if (stages.empty())
    {
        for (size_t ch = 0; ch < outChannels; ++ch)
            juce::FloatVectorOperations::copy (output.getChannelPointer (ch), copyBuffer.getReadPointer (static_cast<int> (ch)), n);
        return;
    }

    // From the highest rate down to stage 1. Stage 0 is left out because it writes to the caller's
    // output, and stopping at 0 keeps the unsigned index from wrapping.
    for (size_t s = stages.size() - 1; s > 0; --s)
    {
        // The stage's output length: for n = 64, stage 1 turns 256 samples into 128.
        const int len = n << s;
        stages[s].processDown (stages[s - 1].buffer.getArrayOfWritePointers(), numChannels, len);
    }
    Sample* out[maxChannels] {};
    for (size_t ch = 0; ch < outChannels; ++ch)
        out[ch] = output.getChannelPointer (ch);
    stages[0].processDown (out, outChannels, n);
}

// The member templates are defined in this source, so other sources can link only against the two
// sample types instantiated here.
template class HalfBandOversampler<float>;
template class HalfBandOversampler<double>;
