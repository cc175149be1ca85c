#include "dsp/ExactlyEqual.h"
#include "plugin/FrameTransitions.h"
#include "TestSupport.h"
#include "plugin/VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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
    explicit Runner (VeltraneProcessor& p) : processor (p) {}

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
};
} // namespace

namespace
{
// The host block sizes every fixed-time behaviour is checked at.
constexpr int hostBlocks[] = { 16, 64, 512, 8192 };
const int fadeLength = static_cast<int> (std::lround (FrameTransitions::fadeSeconds * rate));
const int silenceLength = static_cast<int> (std::lround (FrameTransitions::silenceSeconds * rate));

// Channel 0 of `total` samples of Runner::signal through `p` in blocks of `n`, with `change`
// called before the block that starts at each of `at` (multiples of every block size).
template <typename Change>
std::vector<float> render (VeltraneProcessor& p, int n, long total, const std::vector<long>& at, Change&& change)
{
    Runner r { p };
    std::vector<float> out;
    size_t next = 0;
    while (r.position < total)
    {
        if (next < at.size() && r.position == at[next])
            change (next++);
        const auto b = r.next (n);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + n);
    }
    return out;
}

float input (long i) { return i < 0 ? 0.0f : Runner::signal (i); }

// Indices in [from, to) where out is exactly 0.
int zerosIn (const std::vector<float>& out, long from, long to)
{
    int n = 0;
    for (long i = from; i < to; ++i)
        n += exactlyEqual (out[static_cast<size_t> (i)], 0.0f) ? 1 : 0;
    return n;
}

float largestStep (const std::vector<float>& out, long from, long to)
{
    float worst = 0.0f;
    for (long i = std::max (1L, from); i < to; ++i)
        worst = std::max (worst, std::abs (out[static_cast<size_t> (i)] - out[static_cast<size_t> (i - 1)]));
    return worst;
}

// The signal's own largest step (it moves by at most 0.2 * 0.01 per sample).
constexpr float signalStep = 0.002f;
} // namespace

// After preparation the output is silent for the latency and a fixed silence, then fades in
// over a fixed time: the same samples whatever the host's block size, and again after a later
// preparation.
TEST (BlockFrameTimes, PreparationSilenceAndFadeInAreFixedTimes)
{
    for (const float factor : { 0.0f, 1.0f })
    {
        std::vector<float> first;
        for (const int n : hostBlocks)
        {
            SCOPED_TRACE ("factor " + std::to_string (factor) + ", block " + std::to_string (n));
            VeltraneProcessor p;
            makeTransparent (p);
            set (p, "oversample", factor);
            for (int round = 0; round < 2; ++round)
            {
                p.prepareToPlay (rate, n);
                const int latency = p.getLatencySamples();
                const long total = 2 * 8192;
                const auto out = render (p, n, total, {}, [] (size_t) {});
                const long opens = latency + silenceLength;
                EXPECT_EQ (zerosIn (out, 0, opens), opens);
                EXPECT_GT (std::abs (out[static_cast<size_t> (opens + fadeLength / 2 + latency)]), 0.0f);
                // Open from here: the input delayed by the reported latency.
                for (long i = opens + fadeLength + latency; i < total; ++i)
                    ASSERT_NEAR (out[static_cast<size_t> (i)], input (i - latency), 1.0e-5f) << i;
                EXPECT_LT (largestStep (out, 0, total), 2.0f * signalStep + 4.0f * 0.45f / static_cast<float> (fadeLength));
                if (first.empty())
                    first = out;
                else
                    for (size_t i = 0; i < out.size(); ++i)
                        ASSERT_NEAR (out[i], first[i], 1.0e-6f) << "sample " << i << " differs from the first block size";
            }
        }
    }
}

// The host's bypass crossfades to the input delayed by the reported latency over the fade
// time; released, the bypassed signal holds while the chain starts again, then crossfades
// back. Processed here is the delayed input at -6 dB, so the mix shows in the level.
TEST (BlockFrameTimes, MainBypassCrossfadesBothWays)
{
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    for (const int n : hostBlocks)
    {
        SCOPED_TRACE ("block " + std::to_string (n));
        VeltraneProcessor p;
        makeTransparent (p);
        set (p, "outputTrim", -6.0f);
        set (p, "oversample", 1.0f);
        p.prepareToPlay (rate, n);
        const int latency = p.getLatencySamples();
        ASSERT_GT (latency, 0);
        const long engage = 8192, release = 3 * 8192, total = 5 * 8192;
        const auto out = render (p, n, total, { engage, release }, [&] (size_t k) { set (p, "bypass", k == 0 ? 1.0f : 0.0f); });
        const auto ratio = [&] (long i) { return out[static_cast<size_t> (i)] / input (i - latency); };

        EXPECT_NEAR (ratio (engage - 1), g, 1.0e-4f);
        EXPECT_NEAR (ratio (engage), g, 1.0e-4f); // no cut: the crossfade starts from the processed signal
        EXPECT_GT (ratio (engage + fadeLength / 2), g + 0.1f);
        EXPECT_LT (ratio (engage + fadeLength / 2), 0.9f);
        for (long i = engage + fadeLength; i < release + fadeLength; ++i)
            ASSERT_NEAR (out[static_cast<size_t> (i)], input (i - latency), 1.0e-5f) << i;
        const long back = release + fadeLength + latency + silenceLength;
        for (long i = release; i < back; ++i)
            ASSERT_NEAR (out[static_cast<size_t> (i)], input (i - latency), 1.0e-5f) << "still bypassed at " << i;
        EXPECT_LT (ratio (back + fadeLength / 2), 0.9f);
        for (long i = back + fadeLength; i < total; ++i)
            ASSERT_NEAR (ratio (i), g, 1.0e-4f) << i;
        EXPECT_LT (largestStep (out, engage - 1, total), signalStep + 2.0f * 0.5f / static_cast<float> (fadeLength));
    }
}

// An oversampling change fades the output out over the fade time, stays silent for the new
// path's latency and the silence, and fades in; the reported latency stays unless the change
// is to 1x.
TEST (BlockFrameTimes, OversamplingChangeFadesOutFirstAndKeepsTheLatency)
{
    for (const int n : hostBlocks)
    {
        SCOPED_TRACE ("block " + std::to_string (n));
        VeltraneProcessor p;
        makeTransparent (p);
        set (p, "oversample", 1.0f);
        p.prepareToPlay (rate, n);
        const int latency = p.getLatencySamples();
        const long to4x = 8192, to1x = 3 * 8192, total = 5 * 8192;
        int latencyAt4x = -1;
        const auto out = render (p, n, total, { to4x, to1x }, [&] (size_t k) {
            if (k == 1)
                latencyAt4x = p.getLatencySamples();
            set (p, "oversample", k == 0 ? 2.0f : 0.0f);
        });
        EXPECT_EQ (latencyAt4x, latency);
        testsupport::pumpMessages (5 * LatencyHandOff::pollMs); // the host hears of it from the message thread
        EXPECT_EQ (p.getLatencySamples(), 0);
        EXPECT_EQ (p.getFactorIndex(), 0);

        struct Change
        {
            long at;
            int latencyBefore, latencyAfter;
        };
        for (const Change c : { Change { to4x, latency, latency }, Change { to1x, latency, 0 } })
        {
            SCOPED_TRACE ("change at " + std::to_string (c.at));
            EXPECT_NEAR (out[static_cast<size_t> (c.at)], input (c.at - c.latencyBefore), 1.0e-5f); // no cut
            EXPECT_GT (std::abs (out[static_cast<size_t> (c.at + fadeLength / 2)]), 0.05f);
            const long opens = c.at + fadeLength + c.latencyAfter + silenceLength;
            EXPECT_EQ (zerosIn (out, c.at + fadeLength, opens), opens - c.at - fadeLength);
            for (long i = opens + fadeLength + c.latencyAfter; i < c.at + 2 * 8192; ++i)
                ASSERT_NEAR (out[static_cast<size_t> (i)], input (i - c.latencyAfter), 1.0e-5f) << i;
        }
        EXPECT_LT (largestStep (out, 8192 - 1, total), 2.0f * signalStep + 4.0f * 0.45f / static_cast<float> (fadeLength));
    }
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

// A switch that changes the topology keeps the old topology sounding while it fades out, then
// a silence of the latency and a fixed time, then the new one fades in; continuous controls
// never mute.
TEST (BlockFrameTimes, SwitchChangesFadeOutSilenceAndFadeInButContinuousMovesDoNot)
{
    struct Case
    {
        const char* id;
        float value;
        bool mutes;
    };
    const Case cases[] = {
        { "tubeDrive", 80.0f, false },
        { "outputTrim", -3.0f, false },
        { "invertPolarity", 1.0f, true },
        { "clipperPos", 1.0f, true },
        { "modelMode", 2.0f, true },
        { "expansionBypass", 1.0f, false }, // not part of the topology
    };
    for (const int n : { 16, 512, 8192 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.id) + ", block " + std::to_string (n));
            VeltraneProcessor p, twin;
            for (auto* q : { &p, &twin })
            {
                set (*q, "amplitudeLfo", 0.0f);
                q->prepareToPlay (rate, n);
            }
            const long at = 8192, total = 3 * 8192;
            const auto out = render (p, n, total, { at }, [&] (size_t) { set (p, c.id, c.value); });
            const auto unchanged = render (twin, n, total, {}, [] (size_t) {});
            // The block that sees the change still sounds as before.
            for (long i = at; i < at + std::min (n, 8); ++i)
                ASSERT_NEAR (out[static_cast<size_t> (i)], unchanged[static_cast<size_t> (i)], 1.0e-4f) << i;
            // Silent while the old sound leaves the chain and the new topology settles.
            const int latency = p.getLatencySamples();
            const int silent = zerosIn (out, at, at + 2 * fadeLength + latency + silenceLength);
            if (c.mutes)
            {
                // The fades' far ends round to zero in single precision, a sample or two each.
                EXPECT_GE (silent, latency + silenceLength);
                EXPECT_LE (silent, latency + silenceLength + 6);
                EXPECT_EQ (zerosIn (out, at, at + fadeLength / 2), 0);
            }
            else
                EXPECT_EQ (silent, 0);
            EXPECT_GT (std::abs (out[static_cast<size_t> (at + 4 * fadeLength)]) + std::abs (out[static_cast<size_t> (at + 4 * fadeLength + 50)]), 0.01f);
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
    ASSERT_TRUE (processor.setBusesLayout (layout));
    set (processor, "outputTrim", -3.0f);
    prepare (1.0f);
    juce::MidiBuffer midi;
    for (int b = 0; b < 6; ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample (0, i, Runner::signal (b * block + i));
            buffer.setSample (1, i, 0.9f); // whatever the host left there
        }
        processor.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
        if (b == 5)
        {
            EXPECT_GT (buffer.getMagnitude (0, 0, block), 0.1f);
        }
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
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.01);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    struct Case
    {
        juce::AudioChannelSet in, out;
        bool ok;
    };
    const Case cases[] = {
        { mono, mono, true },
        { mono, stereo, true },
        { stereo, stereo, true },
        { stereo, mono, false },
        { juce::AudioChannelSet::create5point1(), stereo, false },
        { stereo, juce::AudioChannelSet::quadraphonic(), false },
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

// With dry signal in the mix (which no topology fade covers), the polarity switch turns the
// dry part over through zero instead of flipping it.
TEST (BlockFrameTimes, PolaritySwitchWithDryInTheMixDoesNotJump)
{
    for (const int n : { 16, 8192 })
    {
        SCOPED_TRACE ("block " + std::to_string (n));
        VeltraneProcessor p;
        set (p, "amplitudeLfo", 0.0f);
        set (p, "dryWet", 50.0f);
        p.prepareToPlay (rate, n);
        const long at = 2 * 8192, total = 4 * 8192;
        std::vector<float> out;
        juce::AudioBuffer<float> b (2, n);
        juce::MidiBuffer midi;
        for (long t = 0; t < total; t += n)
        {
            if (t == at)
                set (p, "invertPolarity", 1.0f);
            for (int i = 0; i < n; ++i)
            {
                const auto s = static_cast<float> (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * static_cast<double> (t + i) / rate));
                b.setSample (0, i, s);
                b.setSample (1, i, s);
            }
            p.processBlock (b, midi);
            out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + n);
        }
        const float steady = std::max (largestStep (out, at - 8192, at), largestStep (out, total - 8192, total));
        EXPECT_GT (steady, 0.005f);
        EXPECT_LT (largestStep (out, at, at + 8192), 1.5f * steady);
    }
}

// Low-pass in, tube and wow running: each held the audio from before the bypass. Released, the
// bypassed input sounds unchanged until the crossfade, and the crossfade brings in nothing of
// what they held (no step beyond those of steady playback).
TEST (BlockFrameTimes, LeavingMainBypassBringsNothingFromBeforeIt)
{
    VeltraneProcessor p;
    set (p, "tubeBypass", 0.0f);
    set (p, "oversample", 1.0f);
    p.prepareToPlay (rate, block);
    const int latency = p.getLatencySamples();
    const long engage = 8192, release = 3 * 8192, total = 5 * 8192;
    const auto tone = [] (long i) { return i < 0 ? 0.0f : static_cast<float> (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * static_cast<double> (i) / rate)); };
    std::vector<float> out;
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    for (long t = 0; t < total; t += block)
    {
        if (t == engage || t == release)
            set (p, "bypass", t == engage ? 1.0f : 0.0f);
        for (int i = 0; i < block; ++i)
        {
            b.setSample (0, i, tone (t + i));
            b.setSample (1, i, tone (t + i));
        }
        p.processBlock (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }
    for (long i = release; i < release + fadeLength + latency + silenceLength; ++i)
        ASSERT_NEAR (out[static_cast<size_t> (i)], tone (i - latency), 1.0e-5f) << i;
    const float steady = std::max (largestStep (out, engage - 4096, engage), largestStep (out, total - 4096, total));
    EXPECT_LT (largestStep (out, release, release + 8192), 1.5f * steady);
}
