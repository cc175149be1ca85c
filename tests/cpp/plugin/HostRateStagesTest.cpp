// The frame's host-rate stages: the fallback high-pass, the low-pass and the wow modulator.

#include "plugin/VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double pi = 3.141592653589793;

void set (VeltraneProcessor& p, const char* id, float realValue)
{
    auto* param = p.getParameters().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}

double designGain (const FilterBank::Filter::Coefficients& c, double f, double sampleRate)
{
    const auto z = std::polar (1.0, -2.0 * pi * f / sampleRate);
    return std::abs ((c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z));
}

// 1x, every stage and both filters out: the output is the input unless a test switches something in.
struct Host
{
    VeltraneProcessor processor;
    std::vector<float> in, out;

    Host()
    {
        set (processor, "oversample", 0.0f);
        for (const char* id : { "tubeBypass", "transBypass", "clipBypass", "lowShelfBypass", "highShelfBypass", "hpfBypass", "lpfBypass" })
            set (processor, id, 1.0f);
    }

    void run (const std::function<float (long)>& signal, double seconds)
    {
        processor.prepareToPlay (rate, block);
        in.clear();
        out.clear();
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (long start = 0; start < (long) (seconds * rate); start += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const float s = signal (start + i);
                in.push_back (s);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            processor.processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
                out.push_back (buffer.getSample (0, i));
        }
    }

    // Level of a tone over the last `seconds` of the output, relative to `amplitude`.
    double gainAt (double f, double amplitude, double seconds) const
    {
        const size_t length = (size_t) (seconds * rate), start = out.size() - length;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const double w = 2.0 * pi * f * (double) (start + i) / rate;
            re += (double) out[start + i] * std::cos (w);
            im += (double) out[start + i] * std::sin (w);
        }
        return 2.0 * std::hypot (re, im) / (double) length / amplitude;
    }
};

std::function<float (long)> tone (double f, double amplitude)
{
    return [f, amplitude] (long i) { return (float) (amplitude * std::sin (2.0 * pi * f * (double) i / rate)); };
}
} // namespace

// The high-pass runs exactly once: inside the chain when a stage is active, at the host rate
// when none is. Twice would square its gain below the corner.
TEST (HostRateStages, HighPassRunsOnceWhetherOrNotAStageIsActive)
{
    const double f = 3.0; // below the 5 Hz corner, where one pass gives about 0.4
    for (const bool stageActive : { false, true })
    {
        SCOPED_TRACE (stageActive ? "clipper in" : "no stage");
        Host host;
        set (host.processor, "hpfBypass", 0.0f);
        set (host.processor, "clipBypass", stageActive ? 0.0f : 1.0f); // 0.1 stays on its linear segment
        host.run (tone (f, 0.1), 6.0);

        const auto& filters = host.processor.getStageChain().getFilters();
        const double expected = stageActive ? designGain (filters.chainHighPassCoefficients(), f, rate)
                                            : designGain (filters.fallbackHighPassCoefficients(), f, rate);
        EXPECT_LT (expected, 0.6);
        EXPECT_NEAR (host.gainAt (f, 0.1, 2.0), expected, 0.01 * expected);
    }

    Host bypassed;
    bypassed.run (tone (f, 0.1), 6.0);
    EXPECT_NEAR (bypassed.gainAt (f, 0.1, 2.0), 1.0, 1e-3);
}

TEST (HostRateStages, LowPassFollowsScaleAndResonance)
{
    const double f = 20000.0;
    Host host;
    set (host.processor, "lpfBypass", 0.0f);
    set (host.processor, "lpfScale", 2.0f); // 75.90 kHz is out of reach at 48 kHz
    set (host.processor, "lpfResonance", 100.0f);
    host.run (tone (f, 0.1), 0.5);

    const auto& filters = host.processor.getStageChain().getFilters();
    EXPECT_DOUBLE_EQ (filters.currentLowPassCutoff(), 18975.78);
    EXPECT_FLOAT_EQ (filters.currentLowPassQ(), filters.getDocumentValues().lowPassQ);
    const double expected = designGain (filters.lowPassCoefficients(), f, rate);
    EXPECT_LT (expected, 0.9);
    EXPECT_NEAR (host.gainAt (f, 0.1, 0.25), expected, 0.01 * expected);
}

// The wow delay lies between 0 and d samples, so on a rising slope every output sample sits
// between the input itself and the input d samples back.
TEST (HostRateStages, WowDelaysTheWetPathOnlyWhenItsConditionsHold)
{
    auto slow = [] (long i) { return (float) (0.25 + 0.2 * std::sin (0.001 * (double) i)); };
    const double depth = 10.0 * 0.1 * rate * 0.00012259191;

    Host host;
    host.processor.tubeModelLoaded = false; // the tube switched in but without its colour, so only the wow moves the signal
    // A fixed walk: an unlucky random one can stay near no delay for the whole run.
    host.processor.setWowSeed (1);
    set (host.processor, "tubeBypass", 0.0f);
    set (host.processor, "amplitudeLfo", 10.0f);
    host.run (slow, 2.0);

    int fractional = 0;
    const long skip = 8 * block; // well past the start-up silence and fade-in
    for (long n = skip; n < (long) host.out.size(); ++n)
    {
        if (std::cos (0.001 * (double) (n - 8)) < 0.05)
            continue; // only where the input keeps rising
        const double late = (double) host.in[(size_t) n];
        const double early = (double) host.in[(size_t) (n - (long) std::ceil (depth))];
        const double y = (double) host.out[(size_t) n];
        ASSERT_LE (y, late + 1e-5) << n;
        ASSERT_GE (y, early - 1e-5) << n;
        fractional += std::abs (y - late) > 1e-4 ? 1 : 0;
    }
    EXPECT_GT (fractional, 1000) << "the delay should wander";

    // Any of the conditions failing leaves the wet path equal to the input (1x, every other
    // stage out): the output is the input, or nothing at all in delta monitoring.
    struct Off
    {
        const char* id;
        float value;
    };
    for (const Off off : { Off { "tubeBypass", 1.0f }, Off { "dryWet", 99.9f }, Off { "deltaMonitor", 1.0f }, Off { "amplitudeLfo", 0.01f } })
    {
        SCOPED_TRACE (off.id);
        Host still;
        still.processor.tubeModelLoaded = false;
        set (still.processor, "tubeBypass", 0.0f);
        set (still.processor, "amplitudeLfo", 10.0f);
        set (still.processor, off.id, off.value);
        still.run (slow, 0.2);
        const bool delta = std::string (off.id) == "deltaMonitor";
        for (long n = skip; n < (long) still.out.size(); ++n)
            ASSERT_NEAR (still.out[(size_t) n], delta ? 0.0f : still.in[(size_t) n], 1e-6) << n;
    }
}
