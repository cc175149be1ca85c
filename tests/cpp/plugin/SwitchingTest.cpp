// Every switch flipped back and forth under steady tones, at block sizes from 16 to 8192: what
// comes out around a switch may be quieter or louder, but neither its sample-to-sample steps
// nor its energy above 5 kHz may stand out from steady playback.
#include "SwitchingMeasure.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using namespace switching;
using testsupport::set;

constexpr double rate = 48000.0;
constexpr int switches = 4; // a -> b -> a -> b -> a

struct Switch
{
    const char* name;
    const char* id;
    float a, b;
};

const Switch switchTable[] = {
    { "tube bypass", "tubeBypass", 0, 1 },
    { "transformer bypass", "transBypass", 0, 1 },
    { "clipper bypass", "clipBypass", 0, 1 },
    { "polarity", "invertPolarity", 0, 1 },
    { "clipper position", "clipperPos", 0, 1 },
    { "model mode", "modelMode", 2, 4 },
    { "standard mode", "standardMode", 0, 1 },
    { "pattern", "transPattern", 0, 1 },
    { "main bypass", "bypass", 0, 1 },
    { "factor 2x/4x", "oversample", 1, 2 },
    { "factor 2x/1x", "oversample", 1, 0 },
};

// Tone, phase at the first switch, and block size: each switch gets every row.
struct Playing
{
    double hz, phase;
    int block;
};
const Playing playingTable[] = { { 150.0, 0.0, 16 }, { 1000.0, 1.3, 64 }, { 440.0, 2.6, 512 }, { 1000.0, 0.4, 8192 }, { 150.0, 2.1, 1000 } };

struct Result
{
    Figures steady, around;
};

// What else is set while a switch flips.
struct Setting
{
    const char* name;
    float mode;
    bool hysteresis;
};

Result play (const Switch& sw, const Playing& pl, const Setting& setting)
{
    VeltraneProcessor p;
    set (p, "amplitudeLfo", 0.0f); // the wow's random walk would be a moving target
    set (p, "modelMode", setting.mode);
    set (p, "hysteresisBypass", setting.hysteresis ? 0.0f : 1.0f);
    if (juce::String (sw.id) != "tubeBypass")
        set (p, "tubeBypass", 0.0f);
    set (p, sw.id, sw.a);
    p.prepareToPlay (rate, pl.block);

    const auto blocksFor = [&] (double seconds) { return static_cast<long> (std::ceil (seconds * rate / pl.block)) * pl.block; };
    // Long enough for any fade or silence a switch causes, and for two blocks of the host.
    const long settle = std::max (blocksFor (0.06), 2L * pl.block + blocksFor (0.001));
    const long steadyLength = blocksFor (0.06);
    const long warmUp = std::max (blocksFor (0.2), 3L * pl.block);
    const long period = settle + steadyLength;
    const long total = warmUp + switches * period + settle + steadyLength;
    const double w = 2.0 * juce::MathConstants<double>::pi * pl.hz / rate;
    const double start = pl.phase - w * static_cast<double> (warmUp);

    std::vector<float> out (static_cast<size_t> (total));
    std::vector<Span> steady, around;
    juce::AudioBuffer<float> buffer (2, pl.block);
    juce::MidiBuffer midi;
    const long margin = static_cast<long> (0.005 * rate);
    for (long t = 0; t < total; t += pl.block)
    {
        const long sinceWarm = t - warmUp;
        if (sinceWarm >= 0 && sinceWarm % period == 0 && sinceWarm / period < switches)
        {
            const bool toB = (sinceWarm / period) % 2 == 0;
            set (p, sw.id, toB ? sw.b : sw.a);
            around.push_back ({ t - margin, t + settle });
        }
        if (sinceWarm >= 0 && (sinceWarm - settle) % period == 0)
            steady.push_back ({ t, t + steadyLength });
        for (int i = 0; i < pl.block; ++i)
        {
            const auto s = static_cast<float> (toneGain * std::sin (start + w * static_cast<double> (t + i)));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + pl.block, out.begin() + t);
    }
    // The steady stretch before the first switch counts too.
    steady.push_back ({ warmUp - steadyLength, warmUp });

    BandAboveEdge filter (rate);
    const auto band = filter.run (out);
    return { measure (out, band, steady, rate), measure (out, band, around, rate) };
}

void flipEverySwitch (const Setting& setting)
{
    for (const auto& sw : switchTable)
        for (const auto& pl : playingTable)
        {
            const auto r = play (sw, pl, setting);
            const double stepRatio = r.around.step / std::max (1.0e-9, r.steady.step);
            const auto context = std::string (setting.name) + ": " + sw.name + ", " + std::to_string (static_cast<int> (pl.hz)) + " Hz, block " + std::to_string (pl.block);
            std::cout << "[ switch   ] " << context << ": step " << stepRatio << " x steady; above 5 kHz " << r.around.bandDb
                      << " dBFS against " << r.steady.bandDb << " dBFS\n";
            // A sine's own largest step, within 6 dB: the tone passes.
            EXPECT_GT (r.steady.step, 0.5 * toneGain * 2.0 * juce::MathConstants<double>::pi * pl.hz / rate) << context;
            EXPECT_LT (stepRatio, stepAllowance) << context;
            EXPECT_LT (r.around.bandDb, r.steady.bandDb + bandAllowanceDb) << context;
        }
}
} // namespace

// LSTM engines, hysteresis core out: nothing but the frame's own transitions.
TEST (Switching, NoSwitchStandsOutFromSteadyPlayback)
{
    testsupport::ScopedHome home;
    flipEverySwitch ({ "LSTM engines, core out", 2.0f, false });
}

// The default setting: FiLM engines, which start again wherever a stage, pattern or mode
// comes back, and the hysteresis core, which starts from rest and whose gate opens and
// closes as a switch fades the band out and in.
TEST (Switching, StepsStayWithinSteadyPlaybackAtTheDefaultSetting)
{
    testsupport::ScopedHome home;
    flipEverySwitch ({ "default engines, core in", 6.0f, true });
}
