#include "TestSupport.h"

#include <cmath>

using testsupport::get;
using testsupport::set;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

class OutputStage : public ::testing::Test
{
protected:
    testsupport::ScopedHome home;
    VeltraneProcessor processor;
    long position = 0;
    double amplitude = 0.5;
    double frequency = 1000.0;

    float input (long i) const { return static_cast<float> (amplitude * std::sin (2.0 * 3.141592653589793 * frequency * static_cast<double> (i) / rate)); }

    juce::AudioBuffer<float> next()
    {
        juce::AudioBuffer<float> b (2, block);
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, input (position + i));
        position += block;
        juce::MidiBuffer midi;
        processor.processBlock (b, midi);
        return b;
    }

    void prepare (float oversample = 1.0f)
    {
        set (processor, "oversample", oversample);
        processor.prepareToPlay (rate, block);
    }

    void runSeconds (double seconds)
    {
        for (int i = 0; i < static_cast<int> (seconds * rate / block); ++i)
            next();
    }
};
} // namespace

TEST_F (OutputStage, DryOnlyIsTheDelayedTrimmedInputAtTheOutputTrim)
{
    set (processor, "dryWet", 0.0f);
    set (processor, "inputTrim", 6.0f);
    set (processor, "outputTrim", -3.0f);
    set (processor, "invertPolarity", 1.0f);
    prepare();
    runSeconds (0.1);
    const long start = position;
    const auto out = next();
    const int latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);
    const float g = -juce::Decibels::decibelsToGain (6.0f) * juce::Decibels::decibelsToGain (-3.0f);
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out.getSample (0, i), g * input (start + i - latency), 1.0e-4f);
}

TEST_F (OutputStage, UnityGainDrivesTheStagesButKeepsTheLevel)
{
    for (const char* id : { "transBypass", "clipBypass", "hpfBypass", "lpfBypass" })
        set (processor, id, 1.0f);
    set (processor, "unityMode", 1.0f);
    set (processor, "inputTrim", 6.0f);
    prepare (0.0f);
    runSeconds (0.05);
    const auto out = next();
    EXPECT_NEAR (processor.meters.inputPeak[0], amplitude * juce::Decibels::decibelsToGain (6.0), 1.0e-3);
    EXPECT_NEAR (out.getMagnitude (0, 0, block), amplitude, 1.0e-3);
}

TEST_F (OutputStage, DeltaWithEverythingBypassedIsNearSilenceAndFadesInAfterASwitch)
{
    for (const char* id : { "transBypass", "clipBypass", "hpfBypass", "lpfBypass" })
        set (processor, id, 1.0f);
    set (processor, "outputTrim", -4.0f);
    set (processor, "deltaMonitor", 1.0f);
    prepare();
    runSeconds (0.2);
    const auto quiet = next();
    EXPECT_LT (quiet.getMagnitude (0, 0, block), 1.0e-5f); // dry and wet line up sample for sample

    set (processor, "clipBypass", 0.0f);
    const auto fading = next(); // the switch block: the difference starts from 0
    EXPECT_LT (std::abs (fading.getSample (0, 0)), 1.0e-3f);
    EXPECT_LT (std::abs (fading.getSample (0, 1)), std::abs (fading.getSample (0, block - 1)) + 1.0e-3f);
}

TEST_F (OutputStage, CompensateGainAimsTheInputAtTheReferenceLevel)
{
    amplitude = juce::Decibels::decibelsToGain (-30.0);
    prepare();
    set (processor, "compensateGain", 1.0f);
    runSeconds (3.05);
    EXPECT_EQ (processor.getGainMatcher().compensateGainState, 2);
    testsupport::pumpMessages();
    EXPECT_NEAR (get (processor, "inputTrim"), 12.0f, 0.051f);
    EXPECT_EQ (get (processor, "compensateGain"), 0.0f);
    EXPECT_EQ (get (processor, "loudnessMatch"), 1.0f); // the clipper is not after the output trim
}

TEST_F (OutputStage, LoudnessMatchTakesBackWhatTheChainAdds)
{
    for (const char* id : { "transBypass", "clipBypass", "hpfBypass", "lpfBypass" })
        set (processor, id, 1.0f);
    set (processor, "outputTrim", 6.0f);
    prepare();
    runSeconds (0.1);
    set (processor, "loudnessMatch", 1.0f);
    runSeconds (3.1);
    EXPECT_EQ (processor.getGainMatcher().loudnessMatchState, 2);
    EXPECT_NEAR (processor.getGainMatcher().loudnessMatchResultDb, -6.0f, 0.1f);
    testsupport::pumpMessages();
    EXPECT_NEAR (get (processor, "outputTrim"), 0.0f, 0.11f);
    EXPECT_EQ (get (processor, "loudnessMatch"), 0.0f);
}

TEST_F (OutputStage, ResultsPostedAfterTheProcessorIsGoneAreIgnored)
{
    auto p = std::make_unique<VeltraneProcessor>();
    set (*p, "compensateGain", 1.0f);
    p->prepareToPlay (rate, block);
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < static_cast<int> (3.1 * rate / block); ++i)
    {
        b.clear();
        p->processBlock (b, midi);
    }
    ASSERT_EQ (p->getGainMatcher().compensateGainState, 2);
    p.reset();
    testsupport::pumpMessages(); // must not touch the destroyed processor
    SUCCEED();
}
