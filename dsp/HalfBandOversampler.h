#pragma once

#include "dsp/NonBlocking.h"

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <vector>

// 2x / 4x up- and down-sampler with the framework's maximum-quality equiripple half-band
// filters (its design, its stage order, its latency), computed polyphase: the zero taps are
// skipped, the two symmetric halves share one multiply, and several output samples run in
// vector lanes. Each lane does the framework's sums in its order, so the output is the
// framework oversampler's own to float rounding. Same interface as the framework class for
// the calls the processor makes; factor index 0 copies.
template <typename Sample>
class HalfBandOversampler
{
public:
    static constexpr size_t maxChannels = 2;

    // The half-band sums run on AVX2 where the CPU has it (the same result), unless baseline
    // is asked for.
    enum class Kernel
    {
        best,
        baseline
    };

    // Channels beyond maxChannels are not processed.
    HalfBandOversampler (size_t numChannels, size_t factorIndex, Kernel kernel = Kernel::best);

    // Sizes every buffer for blocks of up to this many host samples and clears the state.
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);
    void reset() noexcept;

    // The round trip in host samples (fractional), as the framework reports it.
    Sample getLatencyInSamples() const noexcept { return latency; }
    size_t getOversamplingFactor() const noexcept { return size_t { 1 } << stages.size(); }
    bool runsAvx2() const noexcept { return usesAvx2; }

    // Up-samples the input's channels; the block returned has every channel of the oversampler
    // and is empty before initProcessing.
    juce::dsp::AudioBlock<Sample> processSamplesUp (const juce::dsp::AudioBlock<const Sample>& input) noexcept VELTRANE_NONBLOCKING;
    // Down-samples the block last returned by processSamplesUp into the output's channels.
    void processSamplesDown (juce::dsp::AudioBlock<Sample>& output) noexcept VELTRANE_NONBLOCKING;

private:
    // One half-band filter: h[0..n] are the non-zero taps of one symmetric half, centre the
    // middle tap; output i sums h[j] * (x[i - span + j] + x[i - j]) over j, then the centre.
    struct HalfBand
    {
        std::vector<Sample> h;
        Sample centre = 0;
        int span = 0; // 2n + 1 input samples between the outer taps

        void design (float transitionWidth, float stopbandDb);
        int order() const noexcept { return 2 * span; } // taps - 1
    };

    using Sum = void (*) (const Sample* x, const Sample* h, int taps, int span, Sample* y, int count) noexcept;

    struct Stage
    {
        HalfBand up, down;
        Sum sum = nullptr;
        juce::AudioBuffer<Sample> buffer; // the stage's output at its doubled rate
        int capacity = 0;                 // input samples per block (at the lower rate)
        // Per channel: inputs with the span before them (up: 2x; down: the even phase), the
        // odd phase of the down-sampler's input, and the filter output before interleaving.
        std::vector<std::vector<Sample>> upHistory, evenHistory, oddHistory;
        std::vector<Sample> scratch;

        void allocate (size_t channels, int maxInput);
        void clear() noexcept;
        void processUp (const Sample* const* in, size_t channels, int n) noexcept;
        void processDown (Sample* const* out, size_t channels, int n) noexcept;
    };

    size_t numChannels;
    std::vector<Stage> stages;
    juce::AudioBuffer<Sample> copyBuffer; // factor index 0
    Sample latency = 0;
    int hostCapacity = 0;
    bool ready = false;
    bool usesAvx2 = false;
};
