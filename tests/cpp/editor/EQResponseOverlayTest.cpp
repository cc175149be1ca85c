#include "dsp/FilterBank.h"
#include "editor/EQResponseOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace
{
constexpr double toleranceDb = 0.1;

struct Knobs
{
    const char* name;
    double hostRate;
    int factor; // oversampling: the chain runs at hostRate × factor
    float lowShelfDb, highShelfDb;
    bool lowShelfOn, highShelfOn;
    int lpfScale;
    float lpfResonance;
    bool lpfOn;
    bool hpfTight;
    float hpfResonance;
    bool hpfOn;
};

// A filter bank set up the way the processor does it for these knobs.
FilterBank bankFor (const Knobs& k)
{
    FilterBank bank;
    bank.setDocumentValues (FilterCoefficientValues {});
    bank.prepare (k.hostRate, k.hostRate * k.factor);
    bank.updateLowPass (k.lpfResonance, k.lpfScale);
    bank.updateHighPass (k.hpfResonance, k.hpfTight);
    bank.updateShelves (k.lowShelfDb, k.highShelfDb);
    return bank;
}

// What the editor hands the display: switches and gains from the knobs, rates, and the
// low-pass and high-pass designs the bank applied.
EQResponseOverlay::Settings settingsFor (const Knobs& k, const FilterBank& bank)
{
    EQResponseOverlay::Settings s;
    s.hostRate = k.hostRate;
    s.oversampledRate = k.hostRate * k.factor;
    s.lowShelfGainDb = k.lowShelfDb;
    s.highShelfGainDb = k.highShelfDb;
    s.lowShelfOn = k.lowShelfOn;
    s.highShelfOn = k.highShelfOn;
    s.lowPassOn = k.lpfOn;
    s.highPassOn = k.hpfOn;
    s.lowPassFrequency = bank.currentLowPassCutoff();
    s.lowPassQ = bank.currentLowPassQ();
    const auto& doc = bank.getDocumentValues();
    s.highPassFrequency = k.hpfTight ? doc.tubeHighPassFrequency : doc.transformerHighPassFrequency;
    s.highPassQ = bank.currentHighPassQ (k.hpfTight);
    return s;
}

double coefficientGainDb (const Biquad<double>::Coefficients& c, double frequency, double rate)
{
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / rate);
    return 20.0 * std::log10 (std::abs ((c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z)));
}

// Steady-state gain of a sine through one filter of the bank: settle, then a least-squares
// fit of sine and cosine over at least one period.
double sineGainDb (FilterBank bank, double (FilterBank::*process) (int, double), double frequency, double rate)
{
    constexpr double settleSeconds = 0.75; // the 5 Hz high-pass rings for about 0.1 s
    const int settle = (int) (rate * settleSeconds);
    const int window = std::max ((int) std::ceil (rate / frequency), (int) (rate * 0.02));
    const auto step = std::polar (1.0, juce::MathConstants<double>::twoPi * frequency / rate);
    std::complex<double> phasor { 1.0, 0.0 };
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int n = 0; n < settle + window; ++n)
    {
        const double s = phasor.imag(), c = phasor.real();
        const double y = (bank.*process) (0, s);
        if (n >= settle)
        {
            ss += s * s;
            cc += c * c;
            sc += s * c;
            ys += y * s;
            yc += y * c;
        }
        phasor *= step;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return 20.0 * std::log10 (std::hypot (a, b));
}

const Knobs knobCases[] = {
    // name, host, factor, LS dB, HS dB, LS on, HS on, LPF scale, LPF res, LPF on, tight, HPF res, HPF on
    { "48k x2, -6/+6, defaults", 48000.0, 2, -6.0f, 6.0f, true, true, 0, 50.0f, true, false, 50.0f, true },
    { "44.1k x1, +3/-3, full resonance, tight", 44100.0, 1, 3.0f, -3.0f, true, true, 0, 100.0f, true, true, 100.0f, true },
    { "96k x4, +6/+3, 37.95 kHz, no resonance", 96000.0, 4, 6.0f, 3.0f, true, true, 1, 0.0f, true, false, 0.0f, true },
    { "192k x2, 75.90 kHz, -6 high shelf only", 192000.0, 2, 0.0f, -6.0f, false, true, 2, 80.0f, true, true, 30.0f, true },
    { "48k x4, shelves only", 48000.0, 4, 4.5f, 6.0f, true, true, 0, 50.0f, false, false, 50.0f, false },
    { "44.1k x2, low-pass and high-pass only", 44100.0, 2, 6.0f, 6.0f, false, false, 1, 100.0f, true, true, 0.0f, true },
};
} // namespace

TEST (EQResponseOverlay, SumMatchesTheProcessorsFilters)
{
    for (const auto& k : knobCases)
    {
        SCOPED_TRACE (k.name);
        const auto bank = bankFor (k);
        EQResponseOverlay overlay;
        ASSERT_TRUE (overlay.refresh (settingsFor (k, bank)));
        const auto& sum = overlay.getSum();
        const double chainRate = k.hostRate * k.factor;

        struct Stage
        {
            bool on;
            const Biquad<double>::Coefficients& coefficients;
            double (FilterBank::*process) (int, double);
            double rate;
        } const stages[] = {
            { k.lowShelfOn, bank.lowShelfCoefficients(), &FilterBank::processLowShelf, chainRate },
            { k.highShelfOn, bank.highShelfCoefficients(), &FilterBank::processHighShelf, chainRate },
            { k.lpfOn, bank.lowPassCoefficients(), &FilterBank::processLowPass, k.hostRate },
            { k.hpfOn, bank.chainHighPassCoefficients(), &FilterBank::processChainHighPass, chainRate },
        };

        // Every point against the bank's own coefficients.
        for (int i = 0; i < EQResponseOverlay::numPoints; ++i)
        {
            const double f = EQResponseOverlay::frequencyAt (i, k.hostRate);
            double expected = 0.0;
            for (const auto& s : stages)
                if (s.on)
                    expected += coefficientGainDb (s.coefficients, f, s.rate);
            ASSERT_NEAR (sum[(size_t) i], expected, toleranceDb) << "point " << i << " at " << f << " Hz";
        }

        // A spread of points against sines run through the bank's filters.
        for (int i = 0; i < EQResponseOverlay::numPoints; i += (i + 9 < EQResponseOverlay::numPoints ? 9 : 1))
        {
            const double f = EQResponseOverlay::frequencyAt (i, k.hostRate);
            double heard = 0.0;
            for (const auto& s : stages)
                if (s.on)
                    heard += sineGainDb (bank, s.process, f, s.rate);
            EXPECT_NEAR (sum[(size_t) i], heard, toleranceDb) << "point " << i << " at " << f << " Hz";
        }

        // The drawn curve averages each point with up to 9 neighbours a side, fewer at the ends.
        const auto mean = [&sum] (int from, int to) {
            double total = 0.0;
            for (int j = from; j <= to; ++j)
                total += sum[(size_t) j];
            return total / (to - from + 1);
        };
        EXPECT_NEAR (overlay.getCurve()[0], mean (0, 9), 1e-4);
        EXPECT_NEAR (overlay.getCurve()[64], mean (55, 73), 1e-4);
        EXPECT_NEAR (overlay.getCurve()[127], mean (118, 127), 1e-4);
    }
}

TEST (EQResponseOverlay, AllFiltersOffIsFlat)
{
    EQResponseOverlay overlay;
    EQResponseOverlay::Settings s;
    s.hostRate = 48000.0;
    s.oversampledRate = 96000.0;
    s.lowShelfGainDb = 6.0f;
    s.highShelfGainDb = -6.0f;
    ASSERT_TRUE (overlay.refresh (s));
    EXPECT_FALSE (overlay.refresh (s));

    // Shelves switched in at (almost) 0 dB draw flat as well.
    auto nearlyFlat = s;
    nearlyFlat.lowShelfOn = nearlyFlat.highShelfOn = true;
    nearlyFlat.lowShelfGainDb = 0.04f;
    nearlyFlat.highShelfGainDb = -0.04f;

    for (const auto& settings : { s, nearlyFlat })
    {
        overlay.refresh (settings);
        for (int i = 0; i < EQResponseOverlay::numPoints; ++i)
        {
            ASSERT_EQ (overlay.getSum()[(size_t) i], 0.0f) << i;
            ASSERT_EQ (overlay.getCurve()[(size_t) i], 0.0f) << i;
        }
    }
}

TEST (EQResponseOverlay, PointsSpanThreeHertzToARateOver2p4)
{
    const struct
    {
        double rate, top;
    } cases[] = { { 48000.0, 20000.0 }, { 96000.0, 40000.0 }, { 44100.0, 18375.0 }, { 32000.0, 18375.0 }, // never below the 44.1 kHz span
                  { 0.0, 40000.0 } };                                                                     // unknown rate: 96 kHz
    for (const auto& c : cases)
    {
        EXPECT_NEAR (EQResponseOverlay::frequencyAt (0, c.rate), 3.0, 1e-12) << c.rate;
        EXPECT_NEAR (EQResponseOverlay::frequencyAt (EQResponseOverlay::numPoints - 1, c.rate), c.top, 0.01) << c.rate;
    }
}
