#pragma once

#include "dsp/Biquad.h"

// Corner frequencies and full-resonance Q values of the measured filters, as read from the
// filter_coefficients model document. The member defaults are the values held before the
// document is read (they equal the shipped document). The low-pass cutoff comes from the
// scale table, not from the document.
struct FilterCoefficientValues
{
    float lowPassQ = 1.1986276677578838f;
    float transformerHighPassFrequency = 5.0f;
    float transformerHighPassQ = 1.2549249999999987f;
    float tubeHighPassFrequency = 5.46875f;
    float tubeHighPassQ = 1.222336718749999f;
};

// The four linear filters of the wet path and their update rules: the high-pass (a set at the
// oversampled rate inside the chain and a fallback set at the host rate for blocks in which no
// stage runs), the host-rate low-pass, and the oversampled-rate low and high shelves.
// Two channels each. Updates are cheap and allocation-free, so they may run per block.
class FilterBank
{
public:
    static constexpr int maxChannels = 2;
    using Filter = Biquad<double>;

    // Full-resonance Q values come from the document; the current Qs restart from them.
    void setDocumentValues (const FilterCoefficientValues& values) noexcept;
    const FilterCoefficientValues& getDocumentValues() const noexcept { return doc; }

    void prepare (double hostRate, double oversampledRate) noexcept;

    // Factor change: the chain high-pass follows the new rate, the shelves redesign on the
    // next block, high-pass and shelf states are cleared; the low-pass keeps its state.
    void setOversampledRate (double oversampledRate) noexcept;

    // Clears the high-pass sets and the shelves (the low-pass keeps ringing through a resume).
    void resetChainState() noexcept;
    // Clears the host-rate filters (low-pass and fallback high-pass): the frame calls it where
    // the signal restarts, so the first samples carry nothing from before.
    void resetHostRateState() noexcept;

    // Per block, before the chain. Redesigns only when the values moved.
    void updateHighPass (float resonance, bool tight) noexcept;
    void updateLowPass (float resonance, int scaleIndex) noexcept;

    // Per active chain block. Gains in dB.
    void updateShelves (float lowGainDb, float highGainDb) noexcept;
    void forceShelfRedesign() noexcept;

    double processChainHighPass (int channel, double x) noexcept { return chainHighPass[channel].processSample (x); }
    double processFallbackHighPass (int channel, double x) noexcept { return fallbackHighPass[channel].processSample (x); }
    double processLowPass (int channel, double x) noexcept { return lowPass[channel].processSample (x); }
    double processLowShelf (int channel, double x) noexcept { return lowShelf[channel].processSample (x); }
    double processHighShelf (int channel, double x) noexcept { return highShelf[channel].processSample (x); }

    // The same over n samples of one or two channels in place, the pair in one pass.
    template <typename Sample>
    void chainHighPassBlock (Sample* const* channels, int nch, int n) noexcept
    {
        runSet (chainHighPass, channels, nch, n);
    }
    template <typename Sample>
    void fallbackHighPassBlock (Sample* const* channels, int nch, int n) noexcept
    {
        runSet (fallbackHighPass, channels, nch, n);
    }
    template <typename Sample>
    void lowPassBlock (Sample* const* channels, int nch, int n) noexcept
    {
        runSet (lowPass, channels, nch, n);
    }
    template <typename Sample>
    void lowShelfBlock (Sample* const* channels, int nch, int n) noexcept
    {
        runSet (lowShelf, channels, nch, n);
    }
    template <typename Sample>
    void highShelfBlock (Sample* const* channels, int nch, int n) noexcept
    {
        runSet (highShelf, channels, nch, n);
    }

    // Current designs, for the response display and tests.
    const Filter::Coefficients& chainHighPassCoefficients() const noexcept { return chainHighPass[0].getCoefficients(); }
    const Filter::Coefficients& fallbackHighPassCoefficients() const noexcept { return fallbackHighPass[0].getCoefficients(); }
    const Filter::Coefficients& lowPassCoefficients() const noexcept { return lowPass[0].getCoefficients(); }
    const Filter::Coefficients& lowShelfCoefficients() const noexcept { return lowShelf[0].getCoefficients(); }
    const Filter::Coefficients& highShelfCoefficients() const noexcept { return highShelf[0].getCoefficients(); }

    float currentLowPassQ() const noexcept { return lowPassQ; }
    float currentHighPassQ (bool tight) const noexcept { return tight ? tubeHighPassQ : transformerHighPassQ; }
    double currentLowPassCutoff() const noexcept { return lowPassCutoff (hostRate, currentScale); }

    // 0.707 at r = 0 % (Butterworth-like), the measured Q at r = 100 %.
    static float resonanceToQ (float resonancePercent, float fullResonanceQ) noexcept;

    // The "18.97kHz" / "37.95kHz" / "75.90kHz" choices, limited by what the host rate can carry.
    static double lowPassCutoff (double hostRate, int scaleIndex) noexcept;

    static double lowShelfCorner (float gainDb) noexcept;
    static double highShelfCorner (float gainDb) noexcept;
    static constexpr double lowShelfQ = 0.603;
    static constexpr double highShelfQ = 0.352;
    // The linear gain the shelf designs take for a gain in dB (0 at -100 dB and below).
    static double gainFactor (float gainDb) noexcept;

private:
    template <typename Sample>
    static void runSet (Filter (&set)[maxChannels], Sample* const* channels, int nch, int n) noexcept
    {
        if (nch >= 2)
            Filter::processPair (set[0], set[1], channels[0], channels[1], n);
        else if (nch == 1)
            set[0].process (channels[0], n);
    }

    void designHighPassSets() noexcept;
    void designLowPass() noexcept;

    FilterCoefficientValues doc;
    double hostRate = 44100.0, oversampledRate = 44100.0;

    float transformerHighPassQ = doc.transformerHighPassQ;
    float tubeHighPassQ = doc.tubeHighPassQ;
    float lowPassQ = doc.lowPassQ;
    int currentScale = 0;

    float lastHighPassResonance = -1.0f;
    bool lastTight = false;
    float lastLowPassResonance = -1.0f;
    int lastScale = -1;
    float lastLowShelfGain = -999.0f, lastHighShelfGain = -999.0f;

    Filter chainHighPass[maxChannels], fallbackHighPass[maxChannels], lowPass[maxChannels];
    Filter lowShelf[maxChannels], highShelf[maxChannels];
};
