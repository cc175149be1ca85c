/*
 * Drives the whole processor block by block with a known sine and compares each output block with
 * the recorded input, shifted by the latency the processor reports. Runner generates the signal,
 * keeps its history and counts the position, while the BlockFrame fixture prepares the processor
 * and does the delayed comparison. Most checks follow one pattern: an event mutes a fixed number
 * of blocks, one block fades in, and the block after that must match the input again. A block's
 * start must be read from the runner before the block is run, because running it moves the
 * position on.
 */
#include "plugin/VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Parameters take normalised values, so the real value is converted through the parameter's own
// range first. A failed ASSERT leaves only this helper, so the null pointer is not used but the
// calling test carries on.
void set (VeltraneProcessor& p, const char* id, float realValue)
{
    auto* param = p.getParameters().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}

// Output equals the input (delayed) when no stage runs and both filters are out.
void makeTransparent (VeltraneProcessor& p)
{
    set (p, "transBypass", 1.0f);
    set (p, "clipBypass", 1.0f);
    set (p, "hpfBypass", 1.0f);
    set (p, "lpfBypass", 1.0f);
}

struct Runner
{
    VeltraneProcessor& processor;
    long position = 0;
    std::vector<float> history; // every input sample of channel 0 so far

    // Stays between 0.05 and 0.45 and so never touches zero: a block that is exactly zero can only
    // come from a mute, not from the signal itself.
    static float signal (long i) { return 0.25f + 0.2f * static_cast<float> (std::sin (0.01 * static_cast<double> (i))); }

    // Processes the next n samples in place and returns the result. The input goes into the
    // history first, since processBlock overwrites the buffer.
    juce::AudioBuffer<float> next (int n = block)
    {
        juce::AudioBuffer<float> buffer (2, n);
        for (int i = 0; i < n; ++i)
        {
            const float s = signal (position + i);
            history.push_back (s);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        position += n;
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    // A negative index asks for a sample from before the first block, where an empty delay line
    // gives zero. With a latency of 40, output sample 10 of the first block maps to index -30.
    float inputAt (long index) const { return index < 0 ? 0.0f : history[static_cast<size_t> (index)]; }
};

// Compares with exact zero, so it fails on any filter residue; use it only where the output is
// truly muted.
bool silent (const juce::AudioBuffer<float>& b) { return b.getMagnitude (0, b.getNumSamples()) == 0.0f; }

// A muted block with the low-pass in: only the filter's own decay from the last sample remains.
bool silentAfterFilterDecay (const juce::AudioBuffer<float>& b) { return b.getMagnitude (32, b.getNumSamples() - 32) < 1.0e-4f; }

class BlockFrame : public ::testing::Test
{
protected:
    VeltraneProcessor processor;
    Runner run { processor };

    // The index selects the factor: 0 is 1x, 1 is 2x, 2 is 4x. It is set before prepareToPlay so
    // that the preparation already sees it and no factor change follows in the first blocks.
    void prepare (float oversampleIndex)
    {
        set (processor, "oversample", oversampleIndex);
        processor.prepareToPlay (rate, block);
    }

    // Output block equals the input delayed by the reported latency, times the expected gain.
    void expectDelayedInput (const juce::AudioBuffer<float>& out, long blockStart, float tolerance = 1.0e-5f)
    {
        // Read on each call, because a change of oversampling can alter the reported latency
        // between two comparisons.
        const int latency = processor.getLatencySamples();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), run.inputAt (blockStart + i - latency), tolerance) << "channel " << ch << " sample " << i;
    }
};
} // namespace

TEST_F (BlockFrame, FirstBlockIsSilentAndTheSecondFadesIn)
{
    makeTransparent (processor);
    prepare (0.0f);
    EXPECT_TRUE (silent (run.next()));
    const auto second = run.next();
    // The ramp weight is (i + 1) / 256: sample 0 gets 1/256 and sample 255 gets exactly 1, so the
    // next block continues at full level without a step. At 1x there is no latency, so the input
    // index needs no shift.
    for (int i = 0; i < block; ++i)
        EXPECT_NEAR (second.getSample (0, i), run.inputAt (block + i) * static_cast<float> (i + 1) / block, 1.0e-6f);
    expectDelayedInput (run.next(), 2 * block);
}

TEST_F (BlockFrame, LaterPrepareMutesTwoBlocksThenFades)
{
    makeTransparent (processor);
    prepare (0.0f);
    run.next();
    run.next();
    // The runner's position does not restart here. Blocks 0 and 1 are done, 2 and 3 are muted, and
    // the fade covers block 4, which is samples 1024 to 1279.
    processor.prepareToPlay (rate, block);
    EXPECT_TRUE (silent (run.next()));
    EXPECT_TRUE (silent (run.next()));
    const auto third = run.next();
    EXPECT_NEAR (third.getSample (0, block - 1), run.inputAt (5 * block - 1), 1.0e-6f);
    EXPECT_NEAR (third.getSample (0, 0), run.inputAt (4 * block) / block, 1.0e-6f);
}

TEST_F (BlockFrame, MainBypassPassesInputDelayedByTheReportedLatency)
{
    makeTransparent (processor);
    prepare (1.0f); // 2x: the latency is not zero
    const int latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);
    // One silent block, one fade-in and two at full level, so the bypass is switched from a
    // settled state.
    for (int i = 0; i < 4; ++i)
        run.next();

    // The block that sees the switch is muted, and the delayed input only follows from the next
    // one.
    set (processor, "bypass", 1.0f);
    EXPECT_TRUE (silent (run.next()));
    for (int b = 0; b < 3; ++b)
    {
        const long start = run.position;
        const auto out = run.next();
        if (b > 0) // the first bypassed block still holds the freshly reset delay line
            expectDelayedInput (out, start);
    }

    set (processor, "bypass", 0.0f);
    EXPECT_TRUE (silent (run.next()));
    const auto fade = run.next();
    // The first fade sample is weighted by 1/256, so an input of at most 0.45 gives less than
    // 0.002. Anything near 0.01 would be sound that skipped the fade.
    EXPECT_LT (std::abs (fade.getSample (0, 0)), 0.01f);
    const long start = run.position;
    expectDelayedInput (run.next(), start);
}

TEST_F (BlockFrame, LeavingMainBypassFadesInFromCleanFiltersAndWow)
{
    // Low-pass in, tube and wow running: each holds the audio from before the bypass unless
    // the release clears it, and would add it unfaded to the start of the fade-in block.
    set (processor, "tubeBypass", 0.0f);
    prepare (1.0f);
    for (int i = 0; i < 6; ++i)
        run.next();
    // Two blocks run under bypass, the muted toggle block and one that is held, before the
    // release.
    set (processor, "bypass", 1.0f);
    run.next();
    run.next();
    set (processor, "bypass", 0.0f);
    EXPECT_TRUE (silent (run.next()));
    const auto fade = run.next();
    // Only the first three samples are checked, where the ramp is still at most 3/256 and leftover
    // audio would stand out above it.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3; ++i)
            EXPECT_LT (std::abs (fade.getSample (ch, i)), 0.01f) << "channel " << ch << " sample " << i;
}

TEST_F (BlockFrame, OversamplingChangeMutesFourBlocksAndKeepsTheLatency)
{
    makeTransparent (processor);
    prepare (1.0f);
    const int latency = processor.getLatencySamples();
    for (int i = 0; i < 4; ++i)
        run.next();

    // Moves from 2x to 4x while running. Four blocks must be silent, and the fifth must already
    // carry sound, which pins the mute to exactly that length.
    set (processor, "oversample", 2.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (silent (run.next())) << "block " << i;
    // Both oversampled paths report the same latency, so the host need not realign the track when
    // the user moves between them.
    EXPECT_EQ (processor.getLatencySamples(), latency);
    EXPECT_EQ (processor.getFactorIndex(), 2);
    const auto fade = run.next();
    EXPECT_FALSE (silent (fade));
    EXPECT_LT (std::abs (fade.getSample (0, 0)), 0.01f);
    long start = run.position;
    expectDelayedInput (run.next(), start);

    // Going down to 1x does drop the latency to zero, so the last comparison is with the undelayed
    // input.
    set (processor, "oversample", 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (silent (run.next()));
    EXPECT_EQ (processor.getLatencySamples(), 0);
    run.next();
    start = run.position;
    expectDelayedInput (run.next(), start);
}

TEST_F (BlockFrame, ReportedLatencyIsTheLargerPathLatencyAndZeroAt1x)
{
    // A separate chain supplies the expected values, so the processor's report is not compared
    // with itself.
    StageChain chain;
    const int l1 = chain.pathLatency (1, block);
    const int l2 = chain.pathLatency (2, block);
    prepare (1.0f);
    EXPECT_EQ (processor.getLatencySamples(), std::max (l1, l2));
    prepare (2.0f);
    EXPECT_EQ (processor.getLatencySamples(), std::max (l1, l2));
    prepare (0.0f);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST_F (BlockFrame, SwitchChangesMuteButContinuousMovesDoNot)
{
    prepare (1.0f);
    for (int i = 0; i < 4; ++i)
        run.next();

    // The rows add up: each change is made on top of the ones before it, in the same running
    // processor.
    struct Case { const char* id; float value; bool mutes; };
    const Case cases[] = {
        { "tubeDrive", 80.0f, false },
        { "outputTrim", -3.0f, false },
        { "invertPolarity", 1.0f, true },
        { "clipperPos", 1.0f, true },
        { "modelMode", 2.0f, true },
        { "expansionBypass", 1.0f, false }, // not part of the topology
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        set (processor, c.id, c.value);
        // Needs the decay-tolerant check because this test leaves the low-pass in, and its tail
        // keeps a muted block from being exactly zero.
        EXPECT_EQ (silentAfterFilterDecay (run.next()), c.mutes);
        const auto after = run.next();
        EXPECT_FALSE (silent (after));
        // Lets the fade finish, so the next row starts from a block at full level.
        run.next();
    }
}

TEST_F (BlockFrame, AllStagesOffSkipsTheChainButKeepsTheLatency)
{
    makeTransparent (processor);
    // Neither of these may affect the sound once every stage is bypassed, but the output trim must
    // still apply: -6 dB is a gain of about 0.501.
    set (processor, "hysteresis", 10.0f);
    set (processor, "analogExpansion", 100.0f);
    set (processor, "outputTrim", -6.0f);
    prepare (2.0f);
    for (int i = 0; i < 6; ++i)
        run.next();
    const long start = run.position;
    const auto out = run.next();
    const int latency = processor.getLatencySamples();
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    // Checks the right channel against the history of the left one, which works because the runner
    // feeds both the same samples.
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out.getSample (1, i), g * run.inputAt (start + i - latency), 1.0e-5f);
}

TEST_F (BlockFrame, MonoInStereoOutProcessesTwoEqualChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be in place before the preparation below, which sets the processor up for
    // it.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    set (processor, "outputTrim", -3.0f);
    prepare (1.0f);
    juce::MidiBuffer midi;
    for (int b = 0; b < 6; ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < block; ++i)
        {
            // Only channel 0 is real input. If the 0.9 in channel 1 were processed, the two
            // outputs would differ and the exact comparison below would fail.
            buffer.setSample (0, i, Runner::signal (b * block + i));
            buffer.setSample (1, i, 0.9f); // whatever the host left there
        }
        processor.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
        // By the sixth block the mute and fade are over, so this rules out two channels that are
        // equal only because both are silent.
        if (b == 5)
            EXPECT_GT (buffer.getMagnitude (0, 0, block), 0.1f);
    }
}

// A host that overruns its announced block size gets what the same audio in announced-size
// blocks gives (the frame runs the long block in such stretches).
TEST_F (BlockFrame, BlockLongerThanAnnouncedMatchesAnnouncedBlocks)
{
    VeltraneProcessor twin;
    for (auto* p : { &processor, &twin })
    {
        set (*p, "tubeBypass", 0.0f);
        set (*p, "amplitudeLfo", 0.0f); // the wow's random walk differs between instances
        p->prepareToPlay (rate, block);
    }
    // Both runners start at position 0 and advance by the same number of samples, so the two
    // processors hear identical input throughout.
    Runner pieces { twin };
    for (int b = 0; b < 4; ++b) // past the fade-in
    {
        run.next();
        pieces.next();
    }
    // 785 samples: three full stretches of 256 and a remainder of 17, which covers a last stretch
    // shorter than the announced size.
    const int longBlock = 3 * block + 17;
    const auto whole = run.next (longBlock);
    for (int done = 0; done < longBlock; done += block)
    {
        const auto part = pieces.next (std::min (block, longBlock - done));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < part.getNumSamples(); ++i)
                ASSERT_NEAR (whole.getSample (ch, done + i), part.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << done + i;
    }
    EXPECT_GT (whole.getMagnitude (0, longBlock), 0.1f);
}

TEST_F (BlockFrame, DoublePrecisionPathMatchesTheFloatPath)
{
    VeltraneProcessor twin;
    for (auto* p : { &processor, &twin })
    {
        set (*p, "oversample", 1.0f);
        set (*p, "outputTrim", -2.0f);
        // The precision is chosen before prepareToPlay, so that each instance is prepared for the
        // sample type it will be given.
        p->setProcessingPrecision (p == &twin ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
        p->prepareToPlay (rate, block);
    }
    juce::MidiBuffer midi;
    float largest = 0.0f;
    for (int b = 0; b < 8; ++b)
    {
        juce::AudioBuffer<float> f (2, block);
        juce::AudioBuffer<double> d (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                f.setSample (ch, i, Runner::signal (b * block + i));
                // The signal is computed as float and then widened, so both paths start from the
                // same values and differ only in their processing.
                d.setSample (ch, i, Runner::signal (b * block + i));
            }
        processor.processBlock (f, midi);
        twin.processBlock (d, midi);
        for (int i = 0; i < block; ++i)
        {
            ASSERT_NEAR (f.getSample (0, i), d.getSample (0, i), 1.0e-4);
            // Tracks the peak so that two silent outputs cannot pass as a match.
            largest = std::max (largest, std::abs (f.getSample (0, i)));
        }
    }
    EXPECT_GT (largest, 0.1f);
}

TEST (Processor, IdentityBusesAndTail)
{
    VeltraneProcessor p;
    EXPECT_EQ (p.getName(), "KRM-717 Veltrane");
    // Read before any preparation; the check at the end reads the tail again once the processor is
    // prepared with oversampling.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.01);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    struct Case { juce::AudioChannelSet in, out; bool ok; };
    // Mono may widen to stereo but stereo may not fold down to mono, and neither side may have
    // more than two channels.
    const Case cases[] = {
        { mono, mono, true }, { mono, stereo, true }, { stereo, stereo, true }, { stereo, mono, false },
        { juce::AudioChannelSet::create5point1(), stereo, false }, { stereo, juce::AudioChannelSet::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    set (p, "oversample", 1.0f);
    p.prepareToPlay (rate, block);
    EXPECT_GT (p.getTailLengthSeconds(), 0.005);
}

TEST (Processor, OfflineRenderRunsAt4xWhenTheSettingAsks)
{
    VeltraneProcessor p;
    // The setting counts only together with the offline flag. Preparing again in real time returns
    // to index 1, the parameter's default, although the setting is still on.
    p.settings.bounceAutoOS = true;
    p.setNonRealtime (true);
    p.prepareToPlay (rate, block);
    EXPECT_EQ (p.getFactorIndex(), 2);
    p.setNonRealtime (false);
    p.prepareToPlay (rate, block);
    EXPECT_EQ (p.getFactorIndex(), 1);
}
