#include "TestSupport.h"
#include "dsp/NonBlocking.h"
#include "models/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// What a host's audio thread may rely on: processBlock never allocates, whatever changes
// between blocks, and one block of NaN or infinity costs that block and nothing after it.
namespace
{
using testsupport::set;

constexpr double rate = 48000.0;
constexpr int block = 256;

struct ModeRow
{
    int mode;
    bool standard;
};
// Every engine: the static curves (Standard Mode switch), then the seven model modes.
constexpr ModeRow modes[] = { { 0, true }, { 0, false }, { 1, false }, { 2, false }, { 3, false }, { 4, false }, { 5, false }, { 6, false } };

template <typename Sample>
juce::AudioBuffer<Sample> signalBlock (long start, int n = block)
{
    juce::AudioBuffer<Sample> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (start + i);
            b.setSample (ch, i, static_cast<Sample> (0.3 * std::sin (0.031 * t + ch) + 0.1 * std::sin (0.0047 * t)));
        }
    return b;
}

template <typename Sample>
juce::AudioBuffer<Sample> process (VeltraneProcessor& p, juce::AudioBuffer<Sample> b)
{
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    return b;
}

// Both stages on, so each mode runs its engines in the tube and the transformer. The wow's
// random walk differs between instances, so it stays out of comparisons.
void configure (VeltraneProcessor& p, const ModeRow& m)
{
    set (p, "tubeBypass", 0.0f);
    set (p, "modelMode", static_cast<float> (m.mode));
    set (p, "standardMode", m.standard ? 1.0f : 0.0f);
    set (p, "amplitudeLfo", 0.0f);
}

template <typename Sample>
void expectCleanRestart (const ModeRow& m, double bad)
{
    SCOPED_TRACE (std::string (sizeof (Sample) == 4 ? "float" : "double") + " mode " + std::to_string (m.mode)
                  + (m.standard ? " standard" : "") + " input " + std::to_string (bad));
    VeltraneProcessor hit, fresh;
    for (auto* p : { &hit, &fresh })
    {
        configure (*p, m);
        p->prepareToPlay (rate, block);
    }

    long t = 0;
    juce::AudioBuffer<Sample> last;
    for (int b = 0; b < 4; ++b, t += block)
        last = process (hit, signalBlock<Sample> (t));
    auto poisoned = signalBlock<Sample> (t);
    constexpr int badAt = block / 2;
    poisoned.setSample (1, badAt, static_cast<Sample> (bad));
    const auto dropped = process (hit, poisoned);
    // What came before the bad sample fades out, in both channels, and from where the bad
    // sample would come out the block is silent.
    const int silentFrom = std::min (block, badAt + hit.getLatencySamples());
    double steadyStep = 0.0, dropStep = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
        {
            const auto y = dropped.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (static_cast<double> (y))) << "channel " << ch << " sample " << i;
            if (i >= silentFrom)
            {
                ASSERT_EQ (y, Sample (0)) << "channel " << ch << " sample " << i;
            }
            const auto before = i > 0 ? dropped.getSample (ch, i - 1) : last.getSample (ch, block - 1);
            dropStep = std::max (dropStep, std::abs (static_cast<double> (y - before)));
            if (i > 0)
                steadyStep = std::max (steadyStep, std::abs (static_cast<double> (last.getSample (ch, i) - last.getSample (ch, i - 1))));
        }
    EXPECT_LT (dropStep, 1.5 * steadyStep) << "the sound before the bad sample fades out";

    // Both start from clean state on the block after the bad one: from there both must give
    // the same output for the same input.
    t += block;
    double energy = 0.0;
    for (int b = 0; b < 3; ++b, t += block)
    {
        const auto got = process (hit, signalBlock<Sample> (t));
        const auto want = process (fresh, signalBlock<Sample> (t));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const auto y = got.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (static_cast<double> (y))) << "block " << b << " channel " << ch << " sample " << i;
                ASSERT_NEAR (y, want.getSample (ch, i), 1.0e-4) << "block " << b << " channel " << ch << " sample " << i;
                energy += static_cast<double> (y) * static_cast<double> (y);
            }
    }
    EXPECT_GT (energy, 1.0); // the comparison was of sound, not of two silences
}

// Counts what processBlock allocates, and names the step that did.
struct AllocationProbe
{
    int total = 0;
    std::string firstOffender;

    template <typename Sample>
    void run (VeltraneProcessor& p, const std::string& step, int blocks, int n = block)
    {
        for (int b = 0; b < blocks; ++b)
        {
            auto buffer = signalBlock<Sample> (position, n);
            position += n;
            juce::MidiBuffer midi;
            int count = 0;
            {
                AllocationCounter counter;
                p.processBlock (buffer, midi);
                count = counter.count();
            }
            if (count > 0 && firstOffender.empty())
                firstOffender = step + ": " + std::to_string (count);
            total += count;
        }
    }

    long position = 0;
};

struct Change
{
    const char* id;
    float on, off;
};

// Every switch, the clipper position and mode, the model mode and the factor, each changed
// between blocks and changed back.
constexpr Change changes[] = {
    { "bypass", 1, 0 },
    { "tubeBypass", 1, 0 },
    { "transBypass", 1, 0 },
    { "clipBypass", 1, 0 },
    { "hysteresisBypass", 1, 0 },
    { "lowShelfBypass", 0, 1 },
    { "highShelfBypass", 0, 1 },
    { "lpfBypass", 1, 0 },
    { "hpfBypass", 1, 0 },
    { "expansionBypass", 1, 0 },
    { "invertPolarity", 1, 0 },
    { "clipperPos", 1, 0 },
    { "clipPostOutput", 1, 0 },
    { "hpfTight", 1, 0 },
    { "transPattern", 1, 0 },
    { "analogExpansionMS", 1, 0 },
    { "deltaMonitor", 1, 0 },
    { "standardMode", 1, 0 },
    { "modelMode", 4, 6 },
    { "oversample", 2, 1 },
    { "oversample", 0, 1 },
};

template <typename Sample>
void expectNoAllocation()
{
    SCOPED_TRACE (sizeof (Sample) == 4 ? "float" : "double");
    VeltraneProcessor p;
    set (p, "tubeBypass", 0.0f);
    set (p, "lowShelfBypass", 0.0f);
    set (p, "highShelfBypass", 0.0f);
    set (p, "analogExpansion", 50.0f);
    p.prepareToPlay (rate, block);
    AllocationProbe probe;

    // Each engine at each factor, through the factor change's silent blocks into its fade-in.
    for (const auto& m : modes)
    {
        set (p, "modelMode", static_cast<float> (m.mode));
        set (p, "standardMode", m.standard ? 1.0f : 0.0f);
        for (int factor : { 0, 2, 1 })
        {
            set (p, "oversample", static_cast<float> (factor));
            probe.run<Sample> (p, "mode " + std::to_string (m.mode) + (m.standard ? " standard" : "") + " factor " + std::to_string (factor), 6);
        }
    }
    set (p, "modelMode", 6.0f);
    set (p, "standardMode", 0.0f);

    for (const auto& c : changes)
    {
        set (p, c.id, c.on);
        probe.run<Sample> (p, std::string (c.id) + " on", 2);
        set (p, c.id, c.off);
        probe.run<Sample> (p, std::string (c.id) + " off", 2);
    }

    probe.run<Sample> (p, "block longer than announced", 1, 3 * block + 17);
    probe.run<Sample> (p, "block after the long one", 1);

    // Three seconds each, so that both measurements finish inside processBlock.
    const int threeSeconds = static_cast<int> (3.1 * rate / block);
    set (p, "compensateGain", 1.0f);
    probe.run<Sample> (p, "compensate gain", threeSeconds);
    EXPECT_EQ (p.getGainMatcher().compensateGainState, 2);
    set (p, "loudnessMatch", 1.0f);
    probe.run<Sample> (p, "loudness match", threeSeconds);
    EXPECT_EQ (p.getGainMatcher().loudnessMatchState, 2);

    EXPECT_EQ (probe.total, 0) << "first: " << probe.firstOffender;
}

// Under the real-time sanitizer (tools/run-hardening.sh) the mark must reach the compiler, or
// the tree would run processBlock unchecked.
#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define VELTRANE_CHECKS_MARKS 1
#endif
#endif
[[maybe_unused]] void allocateWhileMarked (std::vector<float>& v) VELTRANE_NONBLOCKING
{
    v.resize (v.size() + 4096);
}
} // namespace

TEST (NonFiniteInput, DropsTheBlockAndRestartsCleanInEveryMode)
{
    testsupport::ScopedHome home;
    for (const auto& m : modes)
        for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        {
            expectCleanRestart<float> (m, bad);
            expectCleanRestart<double> (m, bad);
        }
}

TEST (RealTimeSafety, ProcessBlockNeverAllocates)
{
    testsupport::ScopedHome home;
    expectNoAllocation<float>();
    expectNoAllocation<double>();
}

// Telling the host of a new latency takes the processor's listener lock, and the VST3 wrapper
// posts a message from it: a factor change inside processBlock leaves that to the message thread.
TEST (RealTimeSafety, LatencyChangesReachTheHostFromTheMessageThread)
{
    testsupport::ScopedHome home;
    struct Listener : juce::AudioProcessorListener
    {
        bool processing = false;
        int changes = 0, changesWhileProcessing = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (! details.latencyChanged)
                return;
            ++changes;
            changesWhileProcessing += processing ? 1 : 0;
        }
    } listener;

    VeltraneProcessor p;
    set (p, "oversample", 1.0f);
    p.prepareToPlay (rate, block);
    ASSERT_GT (p.getLatencySamples(), 0);
    p.addListener (&listener);
    set (p, "oversample", 0.0f);
    // Through the fade-out to the change to 1x, which reports no latency.
    for (long t = 0; t < static_cast<long> (0.2 * rate); t += block)
    {
        listener.processing = true;
        process (p, signalBlock<float> (t));
        listener.processing = false;
    }
    ASSERT_EQ (p.getFactorIndex(), 0);
    EXPECT_EQ (listener.changesWhileProcessing, 0);
    testsupport::pumpMessages (5 * LatencyHandOff::pollMs);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (listener.changes, 1);
    p.removeListener (&listener);
}

TEST (RealTimeSafety, TheSanitizerStopsAnAllocationInAMarkedFunction)
{
#ifdef VELTRANE_CHECKS_MARKS
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    std::vector<float> v;
    EXPECT_DEATH (allocateWhileMarked (v), "RealtimeSanitizer");
#else
    GTEST_SKIP() << "only the real-time sanitizer's tree checks the mark";
#endif
}
