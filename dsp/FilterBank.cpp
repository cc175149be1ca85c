/*
 * Designs the wet path's high-pass, low-pass and shelf biquads and redesigns them when a knob has
 * moved far enough. prepare sets both rates and designs from the current Q values; after that the
 * update methods run per block and compare each value with the last one applied. Those last values
 * double as markers: setting one out of range forces a redesign at the next update. Changing
 * coefficients leaves the filter states alone, which are cleared separately by the reset methods.
 */
#include "dsp/FilterBank.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lowPassTable[] = { 18975.78, 37951.57, 75903.14 };
constexpr double lowShelfBaseCorner = 125.8;
constexpr double highShelfBaseCorner = 2212.5;
} // namespace

float FilterBank::resonanceToQ (float resonancePercent, float fullResonanceQ) noexcept
{
    // Linear between the two Q values, with the knob held to 0..100 %: 50 % and a full Q of 1.2
    // give 0.707 + 0.493 × 0.5 = 0.9535.
    return 0.707f + (fullResonanceQ - 0.707f) * std::clamp (resonancePercent / 100.0f, 0.0f, 1.0f);
}

double FilterBank::lowPassCutoff (double rate, int scaleIndex) noexcept
{
    // The rate limits the choice: at 96 kHz the highest index is 1, so asking for 2 gives 37951.57
    // Hz. The cap at 0.45 × rate takes over at low rates, such as 14400 Hz at 32 kHz.
    const int maxIndex = rate >= 176400.0 ? 2 : (rate >= 88200.0 ? 1 : 0);
    const int i = std::clamp (scaleIndex, 0, maxIndex);
    return std::min (lowPassTable[i], 0.45 * rate);
}

double FilterBank::lowShelfCorner (float gainDb) noexcept
{
    // Boost and cut move the corner down alike, halving it for every 3 dB: +6 dB and -6 dB both
    // give 125.8 / 4 = 31.45 Hz.
    return lowShelfBaseCorner * std::pow (2.0, -std::abs ((double) gainDb) / 3.0);
}

double FilterBank::highShelfCorner (float gainDb) noexcept
{
    // Mirror image of the low shelf: the corner doubles for every 3 dB of boost or cut, so 3 dB
    // gives 4425 Hz.
    return highShelfBaseCorner * std::pow (2.0, std::abs ((double) gainDb) / 3.0);
}

double FilterBank::gainFactor (float gainDb) noexcept
{
    return gainDb <= -100.0f ? 0.0 : std::pow (10.0, (double) gainDb / 20.0);
}

void FilterBank::setDocumentValues (const FilterCoefficientValues& values) noexcept
{
    doc = values;
    transformerHighPassQ = doc.transformerHighPassQ;
    tubeHighPassQ = doc.tubeHighPassQ;
    lowPassQ = doc.lowPassQ;
    // The next block applies the knobs to the new full-resonance values.
    lastHighPassResonance = -1.0f;
    lastLowPassResonance = -1.0f;
}

void FilterBank::prepare (double newHostRate, double newOversampledRate) noexcept
{
    hostRate = newHostRate;
    oversampledRate = newOversampledRate;

    designLowPass();
    // No valid scale index equals -1, so the next updateLowPass redesigns even if the knob has not
    // moved.
    lastScale = -1;
    designHighPassSets();

    for (int ch = 0; ch < maxChannels; ++ch)
        lowShelf[ch].setCoefficients (Filter::makeLowShelf (oversampledRate, lowShelfBaseCorner, lowShelfQ, 1.0));
    forceShelfRedesign();

    for (int ch = 0; ch < maxChannels; ++ch)
        lowPass[ch].reset();
    resetChainState();
}

void FilterBank::setOversampledRate (double newOversampledRate) noexcept
{
    oversampledRate = newOversampledRate;
    // Only the chain set is designed again, since the fallback set runs at the host rate, which
    // stays the same here.
    const auto tight = lastTight;
    const auto c = tight ? Filter::makeHighPass (oversampledRate, doc.tubeHighPassFrequency, tubeHighPassQ)
                         : Filter::makeHighPass (oversampledRate, doc.transformerHighPassFrequency, transformerHighPassQ);
    for (auto& f : chainHighPass)
        f.setCoefficients (c);
    forceShelfRedesign();
    resetChainState();
}

void FilterBank::resetChainState() noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        chainHighPass[ch].reset();
        fallbackHighPass[ch].reset();
        lowShelf[ch].reset();
        highShelf[ch].reset();
    }
}

void FilterBank::resetHostRateState() noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        lowPass[ch].reset();
        fallbackHighPass[ch].reset();
    }
}

void FilterBank::updateHighPass (float resonance, bool tight) noexcept
{
    // The comparison is with the last applied value, not the last one seen, so slow movement adds
    // up: steps of 0.004 trigger a redesign on the third, at 0.012.
    if (std::abs (resonance - lastHighPassResonance) <= 0.01f && tight == lastTight)
        return;

    lastHighPassResonance = resonance;
    lastTight = tight;

    // Only the selected mode's Q is refreshed. The other may be out of date, but switching modes
    // gets past the early return above and refreshes it.
    if (tight)
        tubeHighPassQ = resonanceToQ (resonance, doc.tubeHighPassQ);
    else
        transformerHighPassQ = resonanceToQ (resonance, doc.transformerHighPassQ);

    designHighPassSets();
}

void FilterBank::designHighPassSets() noexcept
{
    const double frequency = lastTight ? doc.tubeHighPassFrequency : doc.transformerHighPassFrequency;
    const double q = lastTight ? tubeHighPassQ : transformerHighPassQ;
    const auto chainDesign = Filter::makeHighPass (oversampledRate, frequency, q);
    const auto fallbackDesign = Filter::makeHighPass (hostRate, frequency, q);

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        chainHighPass[ch].setCoefficients (chainDesign);
        fallbackHighPass[ch].setCoefficients (fallbackDesign);
    }
}

void FilterBank::updateLowPass (float resonance, int scaleIndex) noexcept
{
    if (std::abs (resonance - lastLowPassResonance) <= 0.01f && scaleIndex == lastScale)
        return;

    lastLowPassResonance = resonance;
    lastScale = scaleIndex;
    // Kept apart from lastScale, which prepare sets to -1 as a marker, so designLowPass and
    // currentLowPassCutoff still have the scale last chosen.
    currentScale = scaleIndex;
    lowPassQ = resonanceToQ (resonance, doc.lowPassQ);
    designLowPass();
}

void FilterBank::designLowPass() noexcept
{
    const auto c = Filter::makeLowPass (hostRate, lowPassCutoff (hostRate, currentScale), lowPassQ);
    for (auto& f : lowPass)
        f.setCoefficients (c);
}

void FilterBank::forceShelfRedesign() noexcept
{
    lastLowShelfGain = -999.0f;
    lastHighShelfGain = -999.0f;
}

void FilterBank::updateShelves (float lowGainDb, float highGainDb) noexcept
{
    if (std::abs (lowGainDb - lastLowShelfGain) > 0.05f)
    {
        lastLowShelfGain = lowGainDb;
        const auto c = Filter::makeLowShelf (oversampledRate, lowShelfCorner (lowGainDb), lowShelfQ, gainFactor (lowGainDb));
        for (auto& f : lowShelf)
            f.setCoefficients (c);
    }

    if (std::abs (highGainDb - lastHighShelfGain) > 0.05f)
    {
        lastHighShelfGain = highGainDb;
        const auto c = Filter::makeHighShelf (oversampledRate, highShelfCorner (highGainDb), highShelfQ, gainFactor (highGainDb));
        for (auto& f : highShelf)
            f.setCoefficients (c);
    }
}
