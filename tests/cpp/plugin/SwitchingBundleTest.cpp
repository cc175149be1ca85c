// A host flips topology switches and its bypass mid-stream under a steady tone, through the
// built VST3 and LV2 bundles at the default setting: around each flip, neither the output's
// sample-to-sample steps nor its energy above 5 kHz may stand out from steady playback.
#include "host/BundleHost.h"
#include "SwitchingMeasure.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using namespace switching;
using hosttest::BundleTest;

constexpr double rate = 48000.0;

struct Flip
{
    const char* name;
    const char* id; // nullptr: the host's bypass
    float a, b;
};

// Each is flipped to b and back to a; the host's bypass both ways.
const Flip flips[] = { { "tube bypass", "tubeBypass", 0, 1 },
                       { "transformer bypass", "transBypass", 0, 1 },
                       { "polarity", "invertPolarity", 0, 1 },
                       { "host bypass", nullptr, 0, 1 } };

// The tone's frequency and the host's block size, a row per instance.
struct Playing
{
    double hz;
    int block;
};
const Playing playingTable[] = { { 150.0, 1000 }, { 440.0, 64 } };

class SwitchingBundle : public BundleTest
{
};

TEST_P (SwitchingBundle, FlipsMidStreamStayWithinSteadyPlayback)
{
    for (const auto& pl : playingTable)
    {
        auto hosted = load (rate, pl.block);
        if (hosted == nullptr)
            return;
        auto& plugin = **hosted;
        hosted->set ("amplitudeLfo", 0.0f); // the wow's random walk would be a moving target
        hosted->set ("tubeBypass", 0.0f);
        ASSERT_TRUE (hosted->prepare (rate, pl.block));
        auto* hostBypass = plugin.getBypassParameter();
        ASSERT_NE (hostBypass, nullptr) << "the host finds no bypass";

        const auto blocksFor = [&] (double seconds) { return static_cast<long> (std::ceil (seconds * rate / pl.block)) * pl.block; };
        // Long enough for any fade or silence a flip causes, and for two of the host's blocks.
        const long settle = std::max (blocksFor (0.06), 2L * pl.block + blocksFor (0.001));
        const long steadyLength = blocksFor (0.06);
        const long warmUp = std::max (blocksFor (0.2), 3L * pl.block);
        const long period = settle + steadyLength;
        const int flipCount = 2 * static_cast<int> (std::size (flips));
        const long total = warmUp + flipCount * period;
        const long margin = static_cast<long> (0.005 * rate);
        const double w = 2.0 * juce::MathConstants<double>::pi * pl.hz / rate;

        std::vector<float> out (static_cast<size_t> (total));
        std::vector<Span> steady { { warmUp - steadyLength, warmUp } };
        std::vector<std::vector<Span>> around (std::size (flips));
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), pl.block);
        juce::MidiBuffer midi;
        for (long t = 0; t < total; t += pl.block)
        {
            const long sinceWarm = t - warmUp;
            if (sinceWarm >= 0 && sinceWarm % period == 0)
            {
                const auto k = static_cast<size_t> (sinceWarm / period);
                const auto& flip = flips[k / 2];
                const float value = k % 2 == 0 ? flip.b : flip.a;
                if (flip.id != nullptr)
                    hosted->set (flip.id, value);
                else
                    hostBypass->setValue (value);
                around[k / 2].push_back ({ t - margin, t + settle });
                steady.push_back ({ t + settle, t + period });
            }
            buffer.clear();
            for (int i = 0; i < pl.block; ++i)
            {
                const auto s = static_cast<float> (toneGain * std::sin (w * static_cast<double> (t + i)));
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            plugin.processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + pl.block, out.begin() + t);
            if (sinceWarm >= 0 && sinceWarm % period == 0)
            {
                // The flip reached the plug-in itself.
                const auto k = static_cast<size_t> (sinceWarm / period);
                const auto& flip = flips[k / 2];
                EXPECT_EQ (hosttest::pluginsOwnValues (plugin)[flip.id != nullptr ? flip.id : "bypass"], k % 2 == 0 ? flip.b : flip.a) << flip.name;
            }
        }

        BandAboveEdge filter (rate);
        const auto band = filter.run (out);
        const auto still = measure (out, band, steady, rate);
        // A sine's own largest step, within 6 dB: the tone passes.
        EXPECT_GT (still.step, 0.5 * toneGain * w) << pl.hz << " Hz: the tone does not come through";
        for (size_t f = 0; f < std::size (flips); ++f)
        {
            const auto r = measure (out, band, around[f], rate);
            const double stepRatio = r.step / std::max (1.0e-9, still.step);
            const auto context = std::string (GetParam().format) + ": " + flips[f].name + ", " + std::to_string (static_cast<int> (pl.hz))
                                 + " Hz, block " + std::to_string (pl.block);
            std::cout << "[ switch   ] " << context << ": step " << stepRatio << " x steady; above 5 kHz " << r.bandDb << " dBFS against "
                      << still.bandDb << " dBFS\n";
            EXPECT_LT (stepRatio, stepAllowance) << context;
            EXPECT_LT (r.bandDb, still.bandDb + bandAllowanceDb) << context;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, SwitchingBundle, ::testing::ValuesIn (hosttest::bundles), hosttest::bundleName);
} // namespace
