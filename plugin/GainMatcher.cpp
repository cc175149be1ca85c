/*
 * Runs two independent measurements as small state machines, stepped once per block.
 * measureInput() arms both, completes the compensate measurement alone and adds up the input side
 * of the loudness match; measureOutput() has to follow on the same block to add the output side
 * and run the clock. A finished measurement stays in state 2 until its switch is seen off or
 * prepare() runs, so a switch left on does not measure again.
 */
#include "plugin/GainMatcher.h"

#include <cmath>

namespace
{
float gainToDb (double gain)
{
    // Zero has no finite logarithm, so silence is reported as -100 dB, the same limit very small
    // gains get.
    return gain <= 0.0 ? -100.0f : static_cast<float> (std::max (-100.0, 20.0 * std::log10 (gain)));
}

// The peak level of a sine with that mean square: how both measurements state a level.
float sineLevelDb (double meanSquare) { return gainToDb (std::sqrt (meanSquare) * std::sqrt (2.0)); }
} // namespace

void GainMatcher::prepare (double sampleRate)
{
    rate = sampleRate;
    // A K-style weighting: +4 dB above 1.5 kHz, rumble removed below 60 Hz.
    auto shelf = juce::dsp::IIR::Coefficients<double>::makeHighShelf (sampleRate, 1500.0, 0.707107, 1.58489319246);
    auto highPass = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, 60.0, 0.5);
    // Both sides share the same coefficients but each channel's filter keeps its own state, so
    // equal signals give equal energies.
    for (auto* w : { &inputWeighting, &outputWeighting })
    {
        for (auto& f : w->shelf)
            f.coefficients = shelf;
        for (auto& f : w->highPass)
            f.coefficients = highPass;
        // Resetting after the new coefficients are in place lets each filter size its state here
        // instead of on the audio thread.
        w->reset();
    }
    loudnessMatchState = 0;
    compensateGainState = 0;
    loudnessCountdown = compensateCountdown = 0;
    inputEnergy = outputEnergy = accumulatedLevel = 0.0;
    sampleCount = 0;
    blockCount = 0;
}

void GainMatcher::restartMeasurements() noexcept
{
    // Going back to 0 is enough, because measureInput() clears the sums and reloads the countdown
    // when it arms.
    if (compensateGainState == 1)
        compensateGainState = 0;
    if (loudnessMatchState == 1)
        loudnessMatchState = 0;
}

template <typename Sample>
void GainMatcher::measureInput (const juce::AudioBuffer<Sample>& block, int nCh, bool loudnessOn, bool compensateOn, float referenceDb, Events& events) noexcept
{
    const int n = block.getNumSamples();

    if (compensateOn && compensateGainState == 0)
    {
        // Three seconds in samples: 144000 at 48 kHz. The capture ends on a block boundary, so
        // blocks of 512 need 282 of them.
        compensateCountdown = static_cast<int> (3.0 * rate);
        accumulatedLevel = 0.0;
        blockCount = 0;
        compensateGainState = 1;
    }
    else if (! compensateOn && compensateGainState == 2)
        compensateGainState = 0;

    if (loudnessOn && loudnessMatchState == 0)
    {
        loudnessCountdown = static_cast<int> (3.0 * rate);
        inputEnergy = outputEnergy = 0.0;
        sampleCount = 0;
        // Filter state left from an earlier capture would otherwise ring into the new sums.
        inputWeighting.reset();
        outputWeighting.reset();
        loudnessMatchState = 1;
    }
    else if (! loudnessOn && loudnessMatchState == 2)
        loudnessMatchState = 0;

    if (compensateGainState == 1)
    {
        double loudest = 0.0;
        for (int ch = 0; ch < nCh; ++ch)
        {
            const auto* d = block.getReadPointer (ch);
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += static_cast<double> (d[i]) * static_cast<double> (d[i]);
            // The loudest channel alone stands for the block, so a silent second channel does not
            // pull the level down.
            loudest = std::max (loudest, sum / n);
        }
        accumulatedLevel += loudest;
        ++blockCount;
        compensateCountdown -= n;
        if (compensateCountdown <= 0)
        {
            // This is a mean of block means: each block weighs the same, whatever its length.
            const double mean = accumulatedLevel / std::max (blockCount, 1);
            const float level = sineLevelDb (mean);
            if (level < measurementFloorDb)
                events.compensateFailed = true;
            else
            {
                events.compensateReady = true;
                // A sine peaking at 0.1 has a mean square of 0.005, which reads as -20 dB; with a
                // reference of -18 dB the target is +2 dB.
                events.compensateTargetDb = referenceDb - level;
            }
            // Set after a failure too, so that the measurement does not start over while its
            // switch is still on.
            compensateGainState = 2;
        }
    }

    if (loudnessMatchState == 1)
    {
        for (int ch = 0; ch < nCh; ++ch)
        {
            const auto* d = block.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const auto y = static_cast<float> (inputWeighting.process (ch, static_cast<double> (d[i])));
                inputEnergy += static_cast<double> (y) * static_cast<double> (y);
            }
        }
        // Counts the samples of all channels together. The output energy is divided by this same
        // count, so both calls need the same block length and channel count.
        sampleCount += static_cast<long long> (n) * nCh;
    }
}

template <typename Sample>
void GainMatcher::measureOutput (const juce::AudioBuffer<Sample>& block, int nCh, Events& events) noexcept
{
    if (loudnessMatchState != 1)
        return;
    const int n = block.getNumSamples();
    for (int ch = 0; ch < nCh; ++ch)
    {
        const auto* d = block.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const auto y = static_cast<float> (outputWeighting.process (ch, static_cast<double> (d[i])));
            outputEnergy += static_cast<double> (y) * static_cast<double> (y);
        }
    }
    // The clock runs only here, once both sides have taken the block, so the two energies cover
    // the same blocks.
    loudnessCountdown -= n;
    if (loudnessCountdown > 0)
        return;

    const double count = static_cast<double> (std::max (sampleCount, 1LL));
    const double inMean = inputEnergy / count;
    const double outMean = outputEnergy / count;
    // Either side below the floor leaves nothing to compare: a ratio of two silences is noise.
    if (sineLevelDb (inMean) >= measurementFloorDb && sineLevelDb (outMean) >= measurementFloorDb)
    {
        // The means are energies, hence the factor 10: an input mean of 0.02 against an output
        // mean of 0.005 gives 10 * log10 (4), about +6 dB.
        loudnessMatchResultDb = juce::jlimit (-24.0f, 24.0f, static_cast<float> (10.0 * std::log10 (inMean / outMean)));
        events.loudnessReady = true;
        events.loudnessDb = loudnessMatchResultDb;
    }
    else
        events.loudnessFailed = true;
    loudnessMatchState = 2;
}

// The templates are defined in this source file, so the two sample types have to be instantiated
// here for other files to link.
template void GainMatcher::measureInput<float> (const juce::AudioBuffer<float>&, int, bool, bool, float, Events&) noexcept;
template void GainMatcher::measureInput<double> (const juce::AudioBuffer<double>&, int, bool, bool, float, Events&) noexcept;
template void GainMatcher::measureOutput<float> (const juce::AudioBuffer<float>&, int, Events&) noexcept;
template void GainMatcher::measureOutput<double> (const juce::AudioBuffer<double>&, int, Events&) noexcept;
