// The same input renders the same output whatever the host's buffer size and whatever the
// instance played before: renders at several buffer sizes, and after different earlier
// material, are compared sample for sample, in process and through the built bundles.
#include "TestSupport.h"
#include "dsp/ExactlyEqual.h"
#include "host/BundleHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// Neither compared nor fed (the material is silent until then). The frame's start-up (its
// silence and fade after preparation) lasts a fixed time, so renders agree from the first
// sample and no window is needed; kept as a knob for material that wants a quiet lead-in.
constexpr double startupSeconds = 0.0;
constexpr double comparedSeconds = 0.6;
constexpr int referenceBlock = 512;
constexpr int otherBlocks[] = { 1, 32, 64, 511, 4096 };
// Renders that agree to this (difference energy over output energy) are the same render.
constexpr double agreementDb = -100.0;
constexpr int modelModes = 7;
constexpr int defaultMode = 6;

int samples (double seconds) { return static_cast<int> (seconds * rate); }

// What the core reacts to: bass notes that start and stop, so its gate opens and closes; a
// low kick; chords and hiss on top, so no stretch of the output is silent.
double material (int channel, int i, double bassHz = 41.2)
{
    const double t = i / rate;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double note = std::fmod (t, 0.3);
    const double hz = std::fmod (t, 0.6) < 0.3 ? bassHz : bassHz * 4.0 / 3.0;
    const double bass = note < 0.2 ? 0.45 * std::sin (twoPi * hz * t) * std::exp (-note * 4.0) : 0.0;
    const double kickT = std::fmod (t + 0.15, 0.3);
    const double kick = 0.4 * std::sin (twoPi * (45.0 + 80.0 * std::exp (-kickT * 25.0)) * kickT) * std::exp (-kickT * 14.0);
    const double chord = 0.08 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * (channel == 0 ? 277.2 : 329.6) * t));
    auto h = static_cast<juce::uint32> (i * 2 + channel) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    const double hiss = 0.02 * (static_cast<double> (h & 0xffffu) / 32768.0 - 1.0);
    return bass + kick + chord + hiss;
}

// Silence for the start-up window, then the material.
double startThenMaterial (int channel, int i) { return i < samples (startupSeconds) ? 0.0 : material (channel, i); }

using Signal = std::function<double (int channel, int index)>;
using Values = std::vector<std::pair<const char*, float>>;
using Render = std::vector<double>; // channels interleaved

// Every stage in: the tube on mid/side with its expansion, the core driven with bloom, both
// shelves (one before the transformer, one after), clipper and both filters.
const Values everythingIn = { { "tubeBypass", 0.0f }, { "hysteresis", 10.0f }, { "hysteresisBloom", 5.0f }, { "lowShelfBypass", 0.0f }, { "lowShelfGain", 3.0f }, { "highShelfBypass", 0.0f }, { "highShelfGain", -2.0f }, { "highShelfPreTrans", 1.0f } };

// Feeds `signal` from `from` to `to` (samples since preparation) in blocks of `block`.
template <typename Sample, typename Processor>
void play (Processor& p, const Signal& signal, int from, int to, int block, Render* out)
{
    juce::AudioBuffer<Sample> buffer (2, block);
    juce::MidiBuffer midi;
    for (int pos = from; pos < to; pos += block)
    {
        const int n = std::min (block, to - pos);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, static_cast<Sample> (signal (ch, pos + i)));
        p.processBlock (buffer, midi);
        if (out != nullptr)
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    out->push_back (static_cast<double> (buffer.getSample (ch, i)));
    }
}

template <typename Sample>
void preparePrecision (juce::AudioProcessor& p, int block)
{
    p.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// A fresh instance with the wow off (a case may switch it on: its random walk is seeded).
std::unique_ptr<VeltraneProcessor> instance (int mode, const Values& values)
{
    auto p = std::make_unique<VeltraneProcessor>();
    p->setWowSeed (1);
    testsupport::set (*p, "amplitudeLfo", 0.0f);
    testsupport::set (*p, "modelMode", static_cast<float> (mode));
    for (const auto& [id, value] : values)
        testsupport::set (*p, id, value);
    return p;
}

// The compared stretch of a render of the start-up window and the material.
template <typename Sample>
Render renderInProcess (int mode, const Values& values, int block)
{
    auto p = instance (mode, values);
    preparePrecision<Sample> (*p, block);
    play<Sample> (*p, startThenMaterial, 0, samples (startupSeconds), block, nullptr);
    Render out;
    play<Sample> (*p, startThenMaterial, samples (startupSeconds), samples (startupSeconds + comparedSeconds), block, &out);
    return out;
}

// Difference energy relative to the reference's, in dB (-400 for identical renders).
double differenceDb (const Render& reference, const Render& other)
{
    double difference = 0.0, energy = 0.0;
    for (size_t i = 0; i < std::min (reference.size(), other.size()); ++i)
    {
        const double e = reference[i] - other[i];
        difference += e * e;
        energy += reference[i] * reference[i];
    }
    EXPECT_EQ (reference.size(), other.size());
    EXPECT_GT (energy, 1.0) << "the compared stretch is all but silent";
    return exactlyEqual (difference, 0.0) ? -400.0 : 10.0 * std::log10 (difference / std::max (energy, 1e-30));
}

template <typename Sample>
void expectBlockSizeInvariance (int mode, const Values& values)
{
    const auto reference = renderInProcess<Sample> (mode, values, referenceBlock);
    for (const int block : otherBlocks)
        EXPECT_LT (differenceDb (reference, renderInProcess<Sample> (mode, values, block)), agreementDb)
            << "block " << block << (std::is_same_v<Sample, double> ? ", double" : ", float");
}

// Two histories, then a quiet stretch, then the same material: earlier loud bass at another
// pitch, or nothing (a fresh export). The core's gate closes in the quiet stretch.
constexpr double historySeconds = 0.5;
constexpr double quietSeconds = 1.0;
int historyEnd() { return samples (startupSeconds + historySeconds); }
int materialStart() { return samples (startupSeconds + historySeconds + quietSeconds); }
int materialEnd() { return materialStart() + samples (comparedSeconds); }

Signal withHistory (bool loudHistory)
{
    return [loudHistory] (int channel, int i) {
        if (i < samples (startupSeconds) || i >= materialStart())
            return i < materialStart() ? 0.0 : material (channel, i - materialStart() + samples (startupSeconds));
        if (i >= historyEnd() || ! loudHistory)
            return 0.0;
        return 1.6 * material (1 - channel, i, 55.0);
    };
}

template <typename Sample, typename Processor>
Render playHistory (Processor& p, bool loudHistory, int block)
{
    const auto signal = withHistory (loudHistory);
    play<Sample> (p, signal, 0, materialStart(), block, nullptr);
    Render out;
    play<Sample> (p, signal, materialStart(), materialEnd(), block, &out);
    return out;
}

//==============================================================================
// The built bundles, hosted as a host does, parameters found by name and set in real units.
using hosttest::Bundle;
using hosttest::bundles;
// Sanitizer trees build the tests without the bundles.
using hosttest::sanitizerTree;

// Instances of one bundle, created as the host tests create them, with the wow off and values
// set in real units through our own layout.
class HostedBundle
{
public:
    explicit HostedBundle (const Bundle& b) : bundle (b) {}

    // An instance with the wow off, the values set, prepared for `block`.
    std::unique_ptr<juce::AudioPluginInstance> create (const Values& values, int block)
    {
        juce::String error;
        auto plugin = host.create (bundle, rate, block, error);
        if (plugin == nullptr)
            return nullptr;
        std::map<juce::String, juce::AudioProcessorParameter*> byName;
        for (auto* p : plugin->getParameters())
            byName[p->getName (1024)] = p;
        auto set = [&] (const char* id, float real) {
            auto* ours = dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters().getParameter (id));
            const auto it = ours != nullptr ? byName.find (ours->getName (1024)) : byName.end();
            ASSERT_NE (it, byName.end()) << "the bundle does not offer " << id;
            it->second->setValue (ours->convertTo0to1 (real));
        };
        set ("amplitudeLfo", 0.0f);
        for (const auto& [id, value] : values)
            set (id, value);
        preparePrecision<float> (*plugin, block);
        testsupport::pumpMessages (5);
        return plugin;
    }

private:
    Bundle bundle;
    hosttest::BundleHost host;
    VeltraneProcessor reference; // our layout: names and ranges
};

class BundleInvariance : public ::testing::TestWithParam<Bundle>
{
};
} // namespace

//==============================================================================
// (model mode, double precision)
class BlockSizeInvarianceInModes : public ::testing::TestWithParam<std::tuple<int, bool>>
{
};

TEST_P (BlockSizeInvarianceInModes, EveryStageIn)
{
    const auto [mode, doublePrecision] = GetParam();
    if (doublePrecision)
        expectBlockSizeInvariance<double> (mode, everythingIn);
    else
        expectBlockSizeInvariance<float> (mode, everythingIn);
}

INSTANTIATE_TEST_SUITE_P (ModesAndPrecisions, BlockSizeInvarianceInModes, ::testing::Combine (::testing::Range (0, modelModes), ::testing::Bool()));

TEST (BlockSizeInvariance, DefaultsFactorsAndMix)
{
    struct Case
    {
        const char* name;
        Values values;
    };
    const Case cases[] = {
        { "defaults", {} },
        { "1x", { { "oversample", 0.0f }, { "tubeBypass", 0.0f }, { "hysteresis", 10.0f } } },
        { "4x", { { "oversample", 2.0f }, { "tubeBypass", 0.0f }, { "hysteresis", 10.0f } } },
        { "half dry", { { "dryWet", 50.0f }, { "tubeBypass", 0.0f } } },
        { "delta", { { "deltaMonitor", 1.0f }, { "tubeBypass", 0.0f } } },
        { "wow", { { "amplitudeLfo", 10.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectBlockSizeInvariance<float> (defaultMode, c.values);
    }
    expectBlockSizeInvariance<double> (defaultMode, {});
}

TEST (HistoryInvariance, EarlierMaterialLeavesNoTraceAfterAQuietStretch)
{
    for (int mode = 0; mode < modelModes; ++mode)
    {
        SCOPED_TRACE ("mode " + juce::String (mode));
        auto played = instance (mode, everythingIn), fresh = instance (mode, everythingIn);
        preparePrecision<float> (*played, referenceBlock);
        preparePrecision<float> (*fresh, referenceBlock);
        const auto a = playHistory<float> (*played, true, referenceBlock);
        const auto b = playHistory<float> (*fresh, false, referenceBlock);
        EXPECT_LT (differenceDb (a, b), agreementDb);
    }
    // The same instance exporting twice gives the same export.
    auto twice = instance (defaultMode, everythingIn);
    preparePrecision<double> (*twice, referenceBlock);
    const auto first = playHistory<double> (*twice, true, referenceBlock);
    const auto second = playHistory<double> (*twice, true, referenceBlock);
    EXPECT_LT (differenceDb (first, second), agreementDb);
}

// With every stage out the chain does not run, so nothing in it moves. Switched back in, it
// starts from rest, not from what was playing when the stages went out: the material renders
// as on an instance that had played nothing. The stages go out while the loud history still
// plays, so the frame's up-sampler and alignment delay hold it too.
TEST (HistoryInvariance, StagesSwitchedOutAndBackStartFromRest)
{
    const char* stages[] = { "tubeBypass", "transBypass", "clipBypass", "lowShelfBypass", "highShelfBypass" };
    const int out = historyEnd() - samples (0.1), back = out + samples (0.35);
    // Compared from a little after the switch back (the frame mutes the blocks around it).
    const int from = back + samples (0.1), to = from + samples (comparedSeconds);
    for (const int mode : { 0, defaultMode })
    {
        SCOPED_TRACE ("mode " + juce::String (mode));
        Render renders[2];
        for (const bool loudHistory : { true, false })
        {
            auto p = instance (mode, everythingIn);
            preparePrecision<float> (*p, referenceBlock);
            const auto history = withHistory (loudHistory);
            const Signal signal = [&] (int channel, int i) { return i < back ? history (channel, i) : material (channel, i - back); };
            play<float> (*p, signal, 0, out, referenceBlock, nullptr);
            for (const char* id : stages)
                testsupport::set (*p, id, 1.0f);
            play<float> (*p, signal, out, back, referenceBlock, nullptr);
            for (const char* id : stages)
                testsupport::set (*p, id, 0.0f);
            play<float> (*p, signal, back, from, referenceBlock, nullptr);
            play<float> (*p, signal, from, to, referenceBlock, &renders[loudHistory ? 0 : 1]);
        }
        EXPECT_LT (differenceDb (renders[0], renders[1]), agreementDb);
    }
}

TEST_P (BundleInvariance, BufferSizeAndHistory)
{
    if (sanitizerTree && ! hosttest::bundleBuilt (GetParam()))
        GTEST_SKIP() << "no bundles in a sanitizer tree";
    HostedBundle host (GetParam());
    auto renderHosted = [&] (int block) {
        auto p = host.create (everythingIn, block);
        Render out;
        if (p == nullptr)
            return out;
        play<float> (*p, startThenMaterial, 0, samples (startupSeconds), block, nullptr);
        play<float> (*p, startThenMaterial, samples (startupSeconds), samples (startupSeconds + comparedSeconds), block, &out);
        return out;
    };
    const auto reference = renderHosted (referenceBlock);
    ASSERT_FALSE (reference.empty()) << "no instance from " << GetParam().path;
    for (const int block : otherBlocks)
        EXPECT_LT (differenceDb (reference, renderHosted (block)), agreementDb) << "block " << block;

    auto played = host.create (everythingIn, referenceBlock), fresh = host.create (everythingIn, referenceBlock);
    ASSERT_TRUE (played != nullptr && fresh != nullptr);
    EXPECT_LT (differenceDb (playHistory<float> (*played, true, referenceBlock), playHistory<float> (*fresh, false, referenceBlock)), agreementDb)
        << "after different earlier material";
}

INSTANTIATE_TEST_SUITE_P (BuiltBundles, BundleInvariance, ::testing::ValuesIn (bundles));
