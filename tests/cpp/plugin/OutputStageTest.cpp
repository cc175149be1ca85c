/*
 * Checks how the processor's output side puts together trims, polarity, dry/wet and delta
 * monitoring, and how two level measurements write their results back into parameters. The fixture
 * sends one continuous sine through processBlock in 10 ms blocks, and the tests compare what
 * returns with the same sine computed directly. A measurement reaches state 2 while blocks are
 * processed, but its parameter changes are checked after messages are pumped, so tests render
 * first and pump second. The GainMatcher tests at the end drive that class alone, without a
 * processor.
 */
#include "TestSupport.h"

#include <cmath>
#include <memory>
#include <new>

using testsupport::get;
using testsupport::set;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

class OutputStage : public ::testing::Test
{
protected:
    // Declared ahead of the processor, so it is in place when the processor is constructed and is
    // destroyed after it.
    testsupport::ScopedHome home;
    VeltraneProcessor processor;
    // Absolute index of the next input sample. It carries the phase of the sine across block
    // borders, so the processor sees no jumps.
    long position = 0;
    double amplitude = 0.5;
    // A cycle is 48 samples long and its crest falls on sample 12, so the peak of a 480-sample
    // block equals the amplitude exactly.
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

    // The argument is a choice index, not a factor: 0 is 1x and 1 is 2x. It is written before
    // prepareToPlay so that preparation already sees it.
    void prepare (float oversample = 1.0f)
    {
        set (processor, "oversample", oversample);
        processor.prepareToPlay (rate, block);
    }

    void runSeconds (double seconds)
    {
        // The cast drops a partial block: 3.05 s gives 305 blocks, 0.1 s gives 10.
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
    // next() moves the position on, so the start of the compared block is saved first.
    const long start = position;
    const auto out = next();
    const int latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);
    // +6 dB and -3 dB multiply to about 1.41, negated by the polarity switch, so the 0.5 sine
    // should come out with a peak near 0.71.
    const float g = -juce::Decibels::decibelsToGain (6.0f) * juce::Decibels::decibelsToGain (-3.0f);
    // Sample i is compared with the input from latency samples earlier, so a wrongly reported
    // latency fails here just as a wrong gain does.
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out.getSample (0, i), g * input (start + i - latency), 1.0e-4f);
}

TEST_F (OutputStage, UnityGainDrivesTheStagesButKeepsTheLevel)
{
    // The tube stage and both shelves start bypassed, so these four are the ones left to switch
    // out.
    for (const char* id : { "transBypass", "clipBypass", "hpfBypass", "lpfBypass" })
        set (processor, id, 1.0f);
    set (processor, "unityMode", 1.0f);
    set (processor, "inputTrim", 6.0f);
    prepare (0.0f);
    runSeconds (0.05);
    const auto out = next();
    // The meter reads the input after its trim, 0.5 * 1.995 = 0.998, while the output is back at
    // 0.5.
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
    // With a fade the second sample is still small next to the last one. A difference that
    // appeared at full size at once could break this bound.
    EXPECT_LT (std::abs (fading.getSample (0, 1)), std::abs (fading.getSample (0, block - 1)) + 1.0e-3f);
}

TEST_F (OutputStage, CompensateGainAimsTheInputAtTheReferenceLevel)
{
    // 18 dB is the level aimed at, so a -30 dBFS sine needs -18 - (-30) = +12 dB of input trim.
    amplitude = juce::Decibels::decibelsToGain (-30.0);
    prepare();
    set (processor, "compensateGain", 1.0f);
    runSeconds (3.05);
    EXPECT_EQ (processor.getGainMatcher().compensateGainState, 2);
    // State 2 says that the measurement has ended; the trim and the switches are looked at after
    // the message thread has run.
    testsupport::pumpMessages();
    // The trim moves in steps of 0.1 dB, so rounding alone can cost 0.05.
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
    // The bypassed chain adds just the +6 dB output trim, so the match is -6 dB, and 6 - 6 leaves
    // the trim at 0.
    EXPECT_NEAR (processor.getGainMatcher().loudnessMatchResultDb, -6.0f, 0.1f);
    testsupport::pumpMessages();
    EXPECT_NEAR (get (processor, "outputTrim"), 0.0f, 0.11f);
    EXPECT_EQ (get (processor, "loudnessMatch"), 0.0f);
}

// On silence both measurements fail: each switch comes back off and no trim moves.
TEST_F (OutputStage, FailedMeasurementsOnlySwitchThemselvesOff)
{
    amplitude = 0.0;
    prepare();
    set (processor, "compensateGain", 1.0f);
    set (processor, "loudnessMatch", 1.0f);
    runSeconds (3.1);
    ASSERT_EQ (processor.getGainMatcher().compensateGainState, 2);
    ASSERT_EQ (processor.getGainMatcher().loudnessMatchState, 2);
    testsupport::pumpMessages();
    // loudnessMatch must stay off too, whereas a successful compensation switches it on.
    for (const char* id : { "compensateGain", "loudnessMatch", "inputTrim", "outputTrim" })
        EXPECT_EQ (get (processor, id), 0.0f) << id;
}

// A result measured by an instance that is gone must land nowhere, also not in a new instance
// built where the old one lived (where a stale pointer to it would now point).
TEST_F (OutputStage, ResultsOfAnInstanceThatIsGoneLandNowhere)
{
    // Releases the raw memory without running a destructor, which is why both instances are
    // destroyed by hand. The alignment has to match the one given to operator new.
    struct Free
    {
        void operator() (void* p) const { ::operator delete (p, std::align_val_t (alignof (VeltraneProcessor))); }
    };
    std::unique_ptr<void, Free> place (::operator new (sizeof (VeltraneProcessor), std::align_val_t (alignof (VeltraneProcessor))));

    auto* p = new (place.get()) VeltraneProcessor();
    set (*p, "compensateGain", 1.0f);
    p->prepareToPlay (rate, block);
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    for (long start = 0; start < static_cast<long> (3.1 * rate); start += block)
    {
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, static_cast<float> (0.03 * std::sin (0.1 * static_cast<double> (start + i))));
        p->processBlock (b, midi);
    }
    ASSERT_EQ (p->getGainMatcher().compensateGainState, 2); // a result is waiting
    // No messages are pumped between the measurement and this point, so the result is still
    // pending when its owner goes.
    p->~VeltraneProcessor();

    auto* q = new (place.get()) VeltraneProcessor();
    testsupport::pumpMessages (200);
    // The 0.03 sine lies near -30.5 dBFS, so a result that did land would show as a trim of about
    // +12.5 dB.
    EXPECT_EQ (get (*q, "inputTrim"), 0.0f);
    EXPECT_EQ (get (*q, "loudnessMatch"), 0.0f);
    q->~VeltraneProcessor();
}

// A measurement of silence aims at nothing: below the floor it fails instead of setting a trim
// (+24 dB on silence), and it ends all the same so that its switch can be reset.
TEST (GainMatcher, MeasurementsBelowTheFloorFailAndStillEnd)
{
    struct Case
    {
        const char* name;
        double inputPeak, outputGain;
        bool compensateFails, loudnessFails;
    };
    // Dividing or multiplying by 3.16 moves a level by 10 dB, well clear of the threshold on
    // either side.
    const double atFloor = juce::Decibels::decibelsToGain (static_cast<double> (GainMatcher::measurementFloorDb));
    const Case cases[] = {
        { "silence", 0.0, 1.0, true, true },
        { "10 dB below the floor", atFloor / 3.16, 1.0, true, true },
        { "10 dB above the floor", atFloor * 3.16, 1.0, false, false },
        { "-30 dBFS, silent output", juce::Decibels::decibelsToGain (-30.0), 0.0, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GainMatcher m;
        m.prepare (rate);
        GainMatcher::Events all;
        juce::AudioBuffer<float> in (2, block), out (2, block);
        for (long start = 0; start < static_cast<long> (3.1 * rate); start += block)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    in.setSample (ch, i, static_cast<float> (c.inputPeak * std::sin (2.0 * 3.141592653589793 * 1000.0 * static_cast<double> (start + i) / rate)));
            GainMatcher::Events e;
            m.measureInput (in, 2, true, true, -18.0f, e);
            out.makeCopyOf (in);
            out.applyGain (static_cast<float> (c.outputGain));
            m.measureOutput (out, 2, e);
            // Events are fresh for each block, so the flags are gathered here; the target is
            // copied just from a block that reports it ready.
            all.compensateReady |= e.compensateReady;
            all.compensateFailed |= e.compensateFailed;
            all.loudnessReady |= e.loudnessReady;
            all.loudnessFailed |= e.loudnessFailed;
            if (e.compensateReady)
                all.compensateTargetDb = e.compensateTargetDb;
        }
        EXPECT_EQ (m.compensateGainState, 2);
        EXPECT_EQ (m.loudnessMatchState, 2);
        EXPECT_EQ (all.compensateFailed, c.compensateFails);
        EXPECT_EQ (all.compensateReady, ! c.compensateFails);
        EXPECT_EQ (all.loudnessFailed, c.loudnessFails);
        EXPECT_EQ (all.loudnessReady, ! c.loudnessFails);
        if (all.compensateReady)
        {
            EXPECT_NEAR (all.compensateTargetDb, -18.0f - juce::Decibels::gainToDecibels (static_cast<float> (c.inputPeak)), 0.05f);
        }
    }
}

// After dropped input a measurement in progress starts again from its arming (its switch is
// still on); one that has finished keeps its result until its switch goes off.
TEST (GainMatcher, RestartSendsOnlyMeasurementsInProgressBackToTheirArming)
{
    constexpr double slowRate = 8000.0;
    constexpr int slowBlock = 400;
    GainMatcher m;
    m.prepare (slowRate);
    juce::AudioBuffer<float> in (2, slowBlock);
    for (int i = 0; i < slowBlock; ++i)
        for (int ch = 0; ch < 2; ++ch)
            in.setSample (ch, i, 0.25f * static_cast<float> (std::sin (0.7 * i)));
    // The events are discarded because this test looks at states alone: 0 before the start, 1
    // while measuring, 2 when finished.
    auto run = [&] (int blocks, bool loudness, bool compensate) {
        for (int b = 0; b < blocks; ++b)
        {
            GainMatcher::Events e;
            m.measureInput (in, 2, loudness, compensate, -18.0f, e);
            m.measureOutput (in, 2, e);
        }
    };

    run (1, true, false);
    ASSERT_EQ (m.loudnessMatchState, 1);
    ASSERT_EQ (m.compensateGainState, 0);
    m.restartMeasurements();
    EXPECT_EQ (m.loudnessMatchState, 0);
    EXPECT_EQ (m.compensateGainState, 0);

    // 24800 / 400 = 62 blocks of 50 ms, which is 3.1 s.
    run (static_cast<int> (3.1 * slowRate) / slowBlock, true, false); // loudness finishes
    run (1, true, true);                                              // compensate begins
    ASSERT_EQ (m.loudnessMatchState, 2);
    ASSERT_EQ (m.compensateGainState, 1);
    m.restartMeasurements();
    EXPECT_EQ (m.loudnessMatchState, 2);
    EXPECT_EQ (m.compensateGainState, 0);
}
