#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// The two one-shot gain-matching measurements. Compensate Gain listens to the raw input
// for three seconds and works out the input trim that puts it at the reference level;
// Loudness Match compares weighted input and output energy for three seconds and works out
// the output trim correction. Runs on the audio thread; results leave as Events, which the
// processor posts to the message thread.
class GainMatcher
{
public:
    // A measurement whose level stays below this floor (silence, a muted track) has nothing to
    // match: it fails, and the receiver only switches it off, leaving every trim as it was.
    static constexpr float measurementFloorDb = -70.0f;

    struct Events
    {
        bool compensateReady = false; // compensateTargetDb holds the new input trim
        float compensateTargetDb = 0.0f;
        bool compensateFailed = false; // below the floor: switch Compensate Gain off, no trim
        bool loudnessReady = false;    // loudnessDb holds the output trim correction
        float loudnessDb = 0.0f;
        bool loudnessFailed = false; // below the floor: switch Loudness Match off, no trim
    };

    void prepare (double sampleRate);

    // Arming and the input-side measurements, on the block as it came from the host.
    template <typename Sample>
    void measureInput (const juce::AudioBuffer<Sample>& block, int nCh, bool loudnessOn, bool compensateOn, float referenceDb, Events& events) noexcept;

    // After dropped input: a measurement that has begun starts again from its arming on the
    // next block (its switch is still on); a finished one keeps its result.
    void restartMeasurements() noexcept;

    // The output side of the loudness match, on the final output.
    template <typename Sample>
    void measureOutput (const juce::AudioBuffer<Sample>& block, int nCh, Events& events) noexcept;

    // 0 idle, 1 capturing, 2 done. Written on the audio thread (a few times per block at most)
    // and read by the editor's timer, so each is one atomic value.
    std::atomic<int> loudnessMatchState { 0 };
    std::atomic<float> loudnessMatchResultDb { 0.0f };
    std::atomic<int> compensateGainState { 0 };

private:
    using Filter = juce::dsp::IIR::Filter<double>;
    struct Weighting
    {
        std::array<Filter, 2> shelf, highPass;
        double process (int ch, double x) noexcept { return highPass[static_cast<size_t> (ch)].processSample (shelf[static_cast<size_t> (ch)].processSample (x)); }
        void reset() noexcept
        {
            for (auto& f : shelf)
                f.reset();
            for (auto& f : highPass)
                f.reset();
        }
    };

    double rate = 44100.0;
    Weighting inputWeighting, outputWeighting;

    int loudnessCountdown = 0;
    double inputEnergy = 0.0, outputEnergy = 0.0;
    long long sampleCount = 0;

    int compensateCountdown = 0;
    double accumulatedLevel = 0.0;
    int blockCount = 0;
};
