// Every host rate up to 384 kHz at every oversampling factor (stage rates up to 1.536 MHz), in
// both precisions: loud, bass-heavy material with every stage in and driven stays finite and
// bounded. The clipper is out, so a stage that grows cannot hide behind it.
#include "TestSupport.h"

#include <cmath>

namespace
{
constexpr double hostRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
constexpr int factorIndices = 3;
constexpr double seconds = 0.5;
constexpr int block = 512;
// Nothing the chain does to a 0 dBFS input may lift it past this.
constexpr float loudestOutputDb = 24.0f;

// Bass at the core's band (two notes, with gaps), a low kick and full-band noise, peaking
// near full scale.
double loud (int channel, int i, double rate)
{
    const double t = i / rate;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double note = std::fmod (t, 0.25);
    const double bass = note < 0.18 ? 0.55 * std::sin (twoPi * (std::fmod (t, 0.5) < 0.25 ? 41.2 : 61.7) * t) : 0.0;
    const double kick = 0.3 * std::sin (twoPi * (40.0 + 90.0 * std::exp (-note * 30.0)) * note) * std::exp (-note * 10.0);
    auto h = static_cast<juce::uint32> (i * 2 + channel) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return bass + kick + 0.1 * (static_cast<double> (h & 0xffffu) / 32768.0 - 1.0);
}

struct Outcome
{
    int nonFinite = 0;
    double peak = 0.0;
};

template <typename Sample>
Outcome run (double rate, int factorIndex)
{
    VeltraneProcessor p;
    const std::pair<const char*, float> values[] = {
        { "oversample", static_cast<float> (factorIndex) },
        { "tubeBypass", 0.0f },
        { "clipBypass", 1.0f },
        { "hysteresis", 10.0f },
        { "hysteresisBloom", 10.0f },
        { "lowShelfBypass", 0.0f },
        { "lowShelfGain", 6.0f },
        { "highShelfBypass", 0.0f },
        { "highShelfGain", 6.0f },
        { "lpfScale", 2.0f },
        { "amplitudeLfo", 10.0f },
    };
    for (const auto& [id, value] : values)
        testsupport::set (p, id, value);
    p.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);

    Outcome o;
    juce::AudioBuffer<Sample> buffer (2, block);
    juce::MidiBuffer midi;
    const int total = static_cast<int> (seconds * rate);
    for (int pos = 0; pos < total; pos += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, static_cast<Sample> (loud (ch, pos + i, rate)));
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const auto y = static_cast<double> (buffer.getSample (ch, i));
                if (! std::isfinite (y))
                    ++o.nonFinite;
                else
                    o.peak = std::max (o.peak, std::abs (y));
            }
    }
    return o;
}

class StageRateStability : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (StageRateStability, EveryFactorBothPrecisionsStaysFiniteAndBounded)
{
    const double bound = juce::Decibels::decibelsToGain (static_cast<double> (loudestOutputDb));
    for (int factor = 0; factor < factorIndices; ++factor)
    {
        SCOPED_TRACE ("stage rate " + juce::String (static_cast<int> (GetParam()) * (1 << factor)) + " Hz");
        for (const bool doublePrecision : { false, true })
        {
            const auto o = doublePrecision ? run<double> (GetParam(), factor) : run<float> (GetParam(), factor);
            EXPECT_EQ (o.nonFinite, 0) << (doublePrecision ? "double" : "float");
            EXPECT_LT (o.peak, bound) << (doublePrecision ? "double" : "float");
            EXPECT_GT (o.peak, 0.1) << "the material did not come through";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, StageRateStability, ::testing::ValuesIn (hostRates));
