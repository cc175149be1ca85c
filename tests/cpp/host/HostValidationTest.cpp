// Loads the built VST3 and LV2 bundles through the framework's hosting and drives them the way
// strict hosts do: every rate and awkward block size, blocks larger than announced, the layouts
// the bundle claims, state through the host interface, parameters swept while processing, the
// editor opened and closed while the audio runs, and the reported latency against the delay.
#include "host/BundleHost.h"

#include "dsp/WowModulator.h"
#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <algorithm>
#include <thread>
#include <vector>

using namespace hosttest;

namespace
{
constexpr double allRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int awkwardBlocks[] = { 1, 3, 64, 511, 4096 };
constexpr float inputLevelDb = -1.0f;
// Nothing the plug-in does on its own may lift a -1 dBFS input past this; the trims come on top.
constexpr float loudestOutputDb = 24.0f;
constexpr double toneHz = 1000.0;

float inputPeak() { return juce::Decibels::decibelsToGain (inputLevelDb); }

juce::AudioBuffer<float> sine (double rate, double hz, int channels, int length, double phase = 0.0)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int i = 0; i < length; ++i)
    {
        const auto s = static_cast<float> (inputPeak() * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + phase));
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, s);
    }
    return b;
}

juce::AudioBuffer<float> noise (unsigned seed, int channels, int length)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-inputPeak(), inputPeak());
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, dist (gen));
    return b;
}

juce::String describe (const juce::AudioProcessor::BusesLayout& l)
{
    return juce::String (l.getMainInputChannels()) + " in / " + juce::String (l.getMainOutputChannels()) + " out";
}

struct Level
{
    bool finite = true;
    float peak = 0.0f;
};

Level measure (const juce::AudioBuffer<float>& b, int from = 0)
{
    Level l;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < b.getNumSamples(); ++i)
        {
            const float x = b.getSample (ch, i);
            l.finite &= std::isfinite (x);
            if (std::isfinite (x))
                l.peak = juce::jmax (l.peak, std::abs (x));
        }
    return l;
}

float db (float gain) { return juce::Decibels::gainToDecibels (gain, -200.0f); }

// Phase delay in samples of a tone of `hz` in channel `ch` of `out` against a sine of phase 0,
// from a least-squares fit of sine and cosine over [from, to); also the amplitude found.
struct Tone
{
    double delay = 0.0, amplitude = 0.0;
};

Tone fitTone (const juce::AudioBuffer<float>& out, int ch, double rate, double hz, int from, int to)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int i = from; i < to; ++i)
    {
        const double s = std::sin (w * i), c = std::cos (w * i), y = out.getSample (ch, i);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det; // y = a sin + b cos = A sin (w n + phi)
    const double b = (yc * ss - ys * sc) / det;
    return { -std::atan2 (b, a) / w, std::hypot (a, b) };
}

// Phase delay in samples of the rate `filterRate` of a second-order section at `hz`.
template <typename Coefficients>
double phaseDelay (const Coefficients& c, double filterRate, double hz)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / filterRate;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return -std::arg (h) / w;
}

double wrapToPeriod (double delay, double period)
{
    return delay - period * std::round (delay / period);
}

class HostValidation : public BundleTest
{
};

} // namespace

INSTANTIATE_TEST_SUITE_P (Bundles, HostValidation, ::testing::ValuesIn (bundles), bundleName);

TEST_P (HostValidation, OffersEveryParameterOfTheLayout)
{
    auto h = load();
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (static_cast<int> (h->ids().size()), layoutReference->getParameters().processor.getParameters().size());
}

TEST_P (HostValidation, ProcessesEveryLayoutItClaims)
{
    auto h = load();
    ASSERT_NE (h, nullptr);
    using Set = juce::AudioChannelSet;
    const std::pair<Set, Set> candidates[] = {
        { Set::stereo(), Set::stereo() },
        { Set::mono(), Set::mono() },
        { Set::mono(), Set::stereo() },
        { Set::stereo(), Set::mono() },
        { Set::create5point1(), Set::create5point1() },
    };
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    for (const auto& [in, out] : candidates)
    {
        const auto layout = layoutOf (in, out);
        // An active VST3 instance only checks the channel sets; a host asks a stopped one.
        (*h)->releaseResources();
        const bool claimed = (*h)->checkBusesLayoutSupported (layout);
        std::cout << "[ layout   ] " << GetParam().format << " " << describe (layout) << (claimed ? ": claimed" : ": refused") << "\n";
        // A format may offer fewer layouts than the processor takes (fixed ports), never more.
        if (claimed)
        {
            EXPECT_TRUE (layoutReference->checkBusesLayoutSupported (layout)) << describe (layout);
        }
        if (in == Set::stereo() && out == Set::stereo())
        {
            EXPECT_TRUE (claimed) << "stereo in and out is the plug-in's own layout";
        }
        if (! claimed)
            continue;

        ASSERT_TRUE (h->prepare (rate, block, layout)) << describe (layout);
        EXPECT_EQ ((*h)->getTotalNumInputChannels(), in.size());
        EXPECT_EQ ((*h)->getTotalNumOutputChannels(), out.size());
        h->settle (block);
        const auto result = h->render (sine (rate, toneHz, in.size(), 16 * block), block);
        const auto l = measure (result);
        EXPECT_TRUE (l.finite) << describe (layout);
        EXPECT_LT (db (l.peak), loudestOutputDb) << describe (layout);
        // Every output channel carries the tone (a mono input feeds both sides).
        for (int ch = 0; ch < result.getNumChannels(); ++ch)
            EXPECT_GT (db (result.getMagnitude (ch, 8 * block, 8 * block)), -20.0f) << describe (layout) << " channel " << ch;
    }
}

// Every rate with every awkward block size, both test signals, in the stereo layout and in mono
// where the bundle claims it.
TEST_P (HostValidation, EveryRateAndBlockSizeStaysFiniteAndBounded)
{
    auto h = load();
    ASSERT_NE (h, nullptr);
    using Set = juce::AudioChannelSet;
    const auto stereo = layoutOf (Set::stereo(), Set::stereo());
    const auto mono = layoutOf (Set::mono(), Set::mono());
    const bool monoClaimed = (*h)->checkBusesLayoutSupported (mono);

    for (const double rate : allRates)
    {
        for (const int block : awkwardBlocks)
            for (const auto* layout : { &stereo, &mono })
            {
                // Mono gets the smallest and an odd block size at every rate.
                if (layout == &mono && (! monoClaimed || (block != 1 && block != 511)))
                    continue;
                const auto context = "at " + juce::String (rate) + " Hz, block " + juce::String (block) + ", " + describe (*layout);
                ASSERT_TRUE (h->prepare (rate, block, *layout)) << context;
                const int channels = layout->getMainInputChannels();
                const int length = juce::jmax (4 * block, 2048);
                auto a = h->render (sine (rate, toneHz, channels, length), block);
                auto b = h->render (noise (static_cast<unsigned> (rate) + static_cast<unsigned> (block), channels, length), block);
                for (const auto* out : { &a, &b })
                {
                    const auto l = measure (*out);
                    EXPECT_TRUE (l.finite) << context;
                    EXPECT_LT (db (l.peak), loudestOutputDb) << context;
                }
                EXPECT_GT (db (b.getMagnitude (0, b.getNumSamples())), -20.0f) << context << ": the signal passes";
            }
    }
}

// A host handing over more samples than it announced: after the same settling, the same
// samples as in announced-size blocks.
TEST_P (HostValidation, BlocksLongerThanAnnouncedSoundLikeAnnouncedOnes)
{
    if (juce::String (GetParam().format) == "VST3")
        GTEST_SKIP() << "known failure outside our code: the framework's VST3 wrapper copies each block into a scratch buffer "
                        "sized for maxSamplesPerBlock from setupProcessing, so a longer block (4113 samples after 64 were "
                        "announced) writes past it and corrupts the heap. VST3 forbids such blocks; LV2 takes them.";
    auto h = load();
    ASSERT_NE (h, nullptr);
    constexpr int announced = 64, oversized = 4113;
    const auto signal = noise (7, 2, 3 * oversized);
    for (const double rate : allRates)
    {
        ASSERT_TRUE (h->prepare (rate, announced));
        h->settle (announced);
        const auto expected = h->render (signal, announced);
        ASSERT_TRUE (h->prepare (rate, announced));
        h->settle (announced);
        const auto got = h->render (signal, oversized);
        const auto l = measure (got);
        EXPECT_TRUE (l.finite) << rate;
        EXPECT_LT (db (l.peak), loudestOutputDb) << rate;
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (got.getSample (ch, i) - expected.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-5f) << "blocks of " << oversized << " after announcing " << announced << " at " << rate << " Hz";
        EXPECT_GT (db (expected.getMagnitude (0, expected.getNumSamples())), -20.0f) << rate << ": the signal passes";
    }
}

TEST_P (HostValidation, StateRestoresParametersAndSound)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto a = load (rate, block);
    ASSERT_NE (a, nullptr);
    ASSERT_TRUE (a->prepare (rate, block));

    std::mt19937 gen (717);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (const auto& id : a->ids())
        a->set (id, a->range (id).snapToLegalValue (a->range (id).convertFrom0to1 (unit (gen))));
    // The wow seeds every instance at random, so it stays out of a sample comparison; gain
    // matching would move the trims on its own; the bypass would hide the processing.
    for (const char* id : { ParamIds::amplitudeLfo, ParamIds::loudnessMatch, ParamIds::compensateGain, ParamIds::bypass, ParamIds::deltaMonitor })
        a->set (id, 0.0f);
    a->settle (block);

    juce::MemoryBlock state;
    (*a)->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto b = load (rate, block);
    ASSERT_NE (b, nullptr);
    (*b)->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_TRUE (b->prepare (rate, block));
    b->settle (block);
    for (const auto& id : a->ids())
        EXPECT_NEAR (b->param (id)->getValue(), a->param (id)->getValue(), 1.0e-6f) << id;

    ASSERT_TRUE (a->prepare (rate, block));
    a->settle (block);
    const auto input = noise (3, 2, 32 * block);
    const auto outA = a->render (input, block);
    const auto outB = b->render (input, block);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (outA.getSample (ch, i) - outB.getSample (ch, i)));
    EXPECT_GT (db (outA.getMagnitude (0, outA.getNumSamples())), -40.0f) << "the restored setting passes signal";
    EXPECT_LT (worst, 1.0e-6f) << "restored instance sounds different";
}

// Parameters change block by block at random while the audio runs; a fixed table of rates,
// block sizes and lengths keeps it short. The trims may add gain on purpose: the ceiling rises
// by what they ask for.
TEST_P (HostValidation, RandomParameterSweepStaysFiniteAndBounded)
{
    struct Case
    {
        double rate;
        int block, blocks;
    };
    const Case cases[] = { { 44100.0, 64, 600 }, { 48000.0, 511, 120 }, { 88200.0, 3, 6000 }, { 96000.0, 4096, 40 }, { 176400.0, 1, 8000 }, { 192000.0, 511, 120 } };
    auto h = load();
    ASSERT_NE (h, nullptr);
    const auto ids = h->ids();
    std::mt19937 gen (1717);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Parameters are taken in a shuffled cycle, so every one moves in every case.
    std::vector<size_t> order (ids.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    size_t next = order.size();
    auto pick = [&] {
        if (next == order.size())
        {
            std::shuffle (order.begin(), order.end(), gen);
            next = 0;
        }
        return order[next++];
    };

    for (const auto& c : cases)
    {
        const auto context = "at " + juce::String (c.rate) + " Hz, block " + juce::String (c.block);
        ASSERT_TRUE (h->prepare (c.rate, c.block));
        const int changesPerBlock = c.block >= 64 ? 3 : 1;
        const int recentBlocks = juce::jmax (2, static_cast<int> (0.1 * c.rate) / c.block);
        std::vector<float> trimHistory;
        const auto sig = sine (c.rate, toneHz, 2, c.block * c.blocks / 2);
        const auto noi = noise (static_cast<unsigned> (c.rate), 2, c.block * c.blocks - sig.getNumSamples());
        juce::AudioBuffer<float> work (2, c.block);
        juce::MidiBuffer midi;
        Level worst;
        float worstOverCeilingDb = -200.0f;
        for (int k = 0; k < c.blocks; ++k)
        {
            for (int j = 0; j < changesPerBlock; ++j)
                h->param (ids[pick()])->setValue (unit (gen));
            const int start = k * c.block;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                {
                    const int n = start + i;
                    work.setSample (ch, i, n < sig.getNumSamples() ? sig.getSample (ch, n) : noi.getSample (ch, n - sig.getNumSamples()));
                }
            (*h)->processBlock (work, midi);

            const bool unity = h->get (ParamIds::unityMode) > 0.5f;
            const float trim = (unity ? 0.0f : h->get (ParamIds::inputTrim)) + h->get (ParamIds::outputTrim);
            trimHistory.push_back (trim);
            float recentTrim = 0.0f;
            for (int r = juce::jmax (0, static_cast<int> (trimHistory.size()) - recentBlocks); r < static_cast<int> (trimHistory.size()); ++r)
                recentTrim = juce::jmax (recentTrim, trimHistory[static_cast<size_t> (r)]);
            const auto l = measure (work);
            worst.finite &= l.finite;
            worstOverCeilingDb = juce::jmax (worstOverCeilingDb, db (l.peak) - (loudestOutputDb + recentTrim));
            if (k % 200 == 199)
                testsupport::pumpMessages (1);
        }
        std::cout << "[ sweep    ] " << GetParam().format << " " << context << ": loudest block " << worstOverCeilingDb << " dB against its ceiling\n";
        EXPECT_TRUE (worst.finite) << context;
        EXPECT_LT (worstOverCeilingDb, 0.0f) << context;
    }
}

TEST_P (HostValidation, EditorOpensAndClosesWhileAudioRuns)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the editor needs an X display (Xvfb)";
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto h = load (rate, block);
    ASSERT_NE (h, nullptr);
    ASSERT_TRUE (h->prepare (rate, block));

    std::atomic<bool> running { true }, finite { true };
    std::atomic<float> loudest { 0.0f };
    std::atomic<int> processed { 0 };
    auto& plugin = **h;
    std::thread audio ([&] {
        const auto source = sine (rate, toneHz, 2, block);
        juce::AudioBuffer<float> work (2, block);
        juce::MidiBuffer midi;
        while (running.load())
        {
            work.makeCopyOf (source, true);
            plugin.processBlock (work, midi);
            const auto l = measure (work);
            finite = finite.load() && l.finite;
            loudest = juce::jmax (loudest.load(), l.peak);
            ++processed;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        testsupport::pumpMessages (300);
        EXPECT_GT (editor->getWidth(), 100);
        EXPECT_GT (editor->getHeight(), 100);
        // A parameter moved by the host while the editor shows it.
        h->set (ParamIds::outputTrim, -2.0f * static_cast<float> (round));
        testsupport::pumpMessages (100);
        editor.reset();
        testsupport::pumpMessages (50);
    }
    running = false;
    audio.join();
    EXPECT_TRUE (finite.load());
    EXPECT_LT (db (loudest.load()), loudestOutputDb);
    EXPECT_GT (processed.load(), 20);
    EXPECT_GT (db (loudest.load()), -20.0f) << "the audio kept flowing";
}

namespace
{
constexpr double latencyToneHz = 2000.0;
// What may remain of the tone's delay once the latency and the analog filters are taken off.
constexpr double latencyToleranceSamples = 0.1;
constexpr int latencyBlock = 512;
const char* const factorNames[] = { "1x", "2x", "4x" };

// The linear path and nothing else: every stage out except a 0 dB low shelf (an exact identity
// that keeps the oversampled path running), no wow, no trims; the two analog-modelled filters
// (the host-rate low-pass and the high-pass) in or out.
template <typename Setter>
void configureLinearPath (Setter&& set, int factorIndex, bool analogFilters)
{
    namespace P = ParamIds;
    for (const char* id : { P::tubeBypass, P::transBypass, P::clipBypass, P::hysteresisBypass, P::highShelfBypass })
        set (id, 1.0f);
    for (const char* id : { P::lowShelfBypass, P::lowShelfGain, P::amplitudeLfo, P::bypass, P::deltaMonitor, P::inputTrim,
                            P::outputTrim, P::invertPolarity, P::lpfScale, P::hpfTight, P::bypassLinked })
        set (id, 0.0f);
    set (P::dryWet, 100.0f);
    set (P::lpfResonance, 50.0f);
    set (P::hpfResonance, 50.0f);
    set (P::lpfBypass, analogFilters ? 0.0f : 1.0f);
    set (P::hpfBypass, analogFilters ? 0.0f : 1.0f);
    set (P::oversample, static_cast<float> (factorIndex));
}

struct DelayMeasurement
{
    int reported = 0;
    int clickAt = 0;
    Tone tone[2];
};

// Prepares again with the settings already delivered (as a host does after a latency change),
// then times a click and a tone.
DelayMeasurement measureDelay (Hosted& h, double rate)
{
    DelayMeasurement m;
    h.settle (latencyBlock);
    testsupport::pumpMessages (5);
    EXPECT_TRUE (h.prepare (rate, latencyBlock));
    h.settle (latencyBlock);
    // A latency the settings changed reaches the host from the plug-in's message thread.
    testsupport::pumpMessages (2 * LatencyHandOff::pollMs);

    constexpr int clickIndex = 1000;
    juce::AudioBuffer<float> click (2, 8192);
    click.clear();
    click.setSample (0, clickIndex, 0.5f);
    click.setSample (1, clickIndex, 0.5f);
    const auto clicked = h.render (click, latencyBlock);
    int peakAt = 0;
    for (int i = 0; i < clicked.getNumSamples(); ++i)
        if (std::abs (clicked.getSample (0, i)) > std::abs (clicked.getSample (0, peakAt)))
            peakAt = i;
    m.clickAt = peakAt - clickIndex;

    // The tone fades in over 10 ms and is read after 150 ms, when the high-pass has settled.
    const int length = static_cast<int> (0.3 * rate);
    auto tone = sine (rate, latencyToneHz, 2, length);
    const int fade = static_cast<int> (0.01 * rate);
    for (int i = 0; i < fade; ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, tone.getSample (ch, i) * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * static_cast<float> (i) / static_cast<float> (fade))));
    const auto out = h.render (tone, latencyBlock);
    for (int ch = 0; ch < 2; ++ch)
        m.tone[ch] = fitTone (out, ch, rate, latencyToneHz, static_cast<int> (0.15 * rate), length);
    m.reported = h->getLatencySamples();
    return m;
}

// Phase delays at the test tone, in host samples, of the two analog-modelled filters as the
// processor designs them at this rate and factor (read from its own coefficients).
struct FilterDelays
{
    double lowPass = 0.0, highPass = 0.0;
};

FilterDelays analogFilterDelays (double rate, int factorIndex)
{
    VeltraneProcessor p;
    configureLinearPath ([&p] (const char* id, float v) { testsupport::set (p, id, v); }, factorIndex, true);
    p.prepareToPlay (rate, latencyBlock);
    juce::AudioBuffer<float> silence (2, latencyBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        silence.clear();
        p.processBlock (silence, midi);
    }
    const auto& chain = p.getStageChain();
    const auto& filters = chain.getFilters();
    const double chainRate = chain.getOversampledRate();
    return { phaseDelay (filters.lowPassCoefficients(), rate, latencyToneHz),
             phaseDelay (filters.chainHighPassCoefficients(), chainRate, latencyToneHz) * rate / chainRate };
}
} // namespace

// The reported latency against the delay of the signal, at every rate and factor. With the
// analog filters out the linear path must be the latency alone; with them in, what is left
// after the latency must be their own phase delay, computed from their coefficients.
TEST_P (HostValidation, ReportedLatencyMatchesTheDelay)
{
    auto h = load (44100.0, latencyBlock);
    ASSERT_NE (h, nullptr);
    for (const double rate : allRates)
        for (int factorIndex = 0; factorIndex < 3; ++factorIndex)
        {
            const auto context = juce::String (rate) + " Hz " + factorNames[factorIndex];
            const double period = rate / latencyToneHz;
            ASSERT_TRUE (h->prepare (rate, latencyBlock));

            configureLinearPath ([&h] (const char* id, float v) { h->set (id, v); }, factorIndex, false);
            const auto plain = measureDelay (*h, rate);
            configureLinearPath ([&h] (const char* id, float v) { h->set (id, v); }, factorIndex, true);
            const auto filtered = measureDelay (*h, rate);
            const auto filters = analogFilterDelays (rate, factorIndex);

            EXPECT_EQ (plain.clickAt, plain.reported) << context << ": a click comes out where the latency says";
            EXPECT_EQ (filtered.reported, plain.reported) << context;
            for (int ch = 0; ch < 2; ++ch)
            {
                const double plainRest = wrapToPeriod (plain.tone[ch].delay - plain.reported, period);
                const double filteredRest = wrapToPeriod (filtered.tone[ch].delay - filtered.reported, period);
                const double unexplained = filteredRest - filters.lowPass - filters.highPass;
                if (ch == 0)
                    std::cout << "[ latency  ] " << GetParam().format << " " << context << ": reported " << plain.reported
                              << ", click at " << plain.clickAt << ", tone minus latency " << plainRest << " (filters out), "
                              << filteredRest << " (filters in; low-pass " << filters.lowPass << ", high-pass " << filters.highPass
                              << ", unexplained " << unexplained << ")\n";
                EXPECT_NEAR (plainRest, 0.0, latencyToleranceSamples) << context << " channel " << ch;
                EXPECT_NEAR (unexplained, 0.0, latencyToleranceSamples) << context << " channel " << ch;
                EXPECT_NEAR (db (static_cast<float> (plain.tone[ch].amplitude)), inputLevelDb, 0.1f) << context << ": the linear path keeps the level";
            }
        }
}

// The wow runs with the tube stage and is a modulated delay line at the host rate. Its delay
// is counted against the reported latency: the same tube setting with the wow barely on (the
// smallest knob step) and off must come out at the same time.
TEST_P (HostValidation, WowKeepsTheReportedLatency)
{
    auto h = load (44100.0, latencyBlock);
    ASSERT_NE (h, nullptr);
    constexpr float smallestWow = 0.1f;
    for (const double rate : { 44100.0, 192000.0 })
    {
        const double period = rate / latencyToneHz;
        ASSERT_TRUE (h->prepare (rate, latencyBlock));
        configureLinearPath ([&h] (const char* id, float v) { h->set (id, v); }, 1, false);
        h->set (ParamIds::tubeBypass, 0.0f);
        const auto still = measureDelay (*h, rate);
        h->set (ParamIds::amplitudeLfo, smallestWow);
        const auto wobbling = measureDelay (*h, rate);
        EXPECT_EQ (wobbling.reported, still.reported) << rate;
        const double extra = wrapToPeriod (wobbling.tone[0].delay - still.tone[0].delay, period);
        std::cout << "[ wow      ] " << GetParam().format << " " << rate << " Hz: reported " << wobbling.reported
                  << ", the wow at " << smallestWow << " delays the tone by " << extra << " samples more\n";
        // The wobble itself lies between no delay and the swing; nothing fixed comes on top.
        WowModulator wow;
        wow.prepare (rate);
        EXPECT_GT (extra, -latencyToleranceSamples) << rate;
        EXPECT_LT (extra, wow.depthInSamples (smallestWow) + latencyToleranceSamples) << rate;
    }
}

// Hosts that run double precision where the bundle offers it: the same sound as single
// precision. On the linear path only rounding may differ; at the default setting the
// hysteresis and the models carry rounding differences along, so the bound there only
// catches a path that processes differently.
TEST_P (HostValidation, DoublePrecisionSoundsLikeSinglePrecision)
{
    auto h = load();
    ASSERT_NE (h, nullptr);
    if (! (*h)->supportsDoublePrecisionProcessing())
        GTEST_SKIP() << GetParam().format << " is hosted in single precision only";
    constexpr int block = 511;
    const auto signal = noise (11, 2, 8 * block);
    juce::AudioBuffer<double> signalDouble;
    signalDouble.makeCopyOf (signal);

    struct Setting
    {
        const char* name;
        bool linear;
        double tolerance;
    };
    const Setting settings[] = { { "default setting", false, 3.0e-3 }, { "linear path", true, 1.0e-5 } };
    for (const auto& setting : settings)
    {
        if (setting.linear)
            configureLinearPath ([&h] (const char* id, float v) { h->set (id, v); }, 1, true);
        for (const double rate : allRates)
        {
            (*h)->releaseResources();
            (*h)->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
            ASSERT_TRUE (h->prepare (rate, block));
            h->settle (block);
            const auto single = h->render (signal, block);

            (*h)->releaseResources();
            (*h)->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
            ASSERT_TRUE (h->prepare (rate, block));
            h->settle (block);
            const auto wide = h->render (signalDouble, block);

            bool finite = true;
            double worst = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < signal.getNumSamples(); ++i)
                {
                    finite &= std::isfinite (wide.getSample (ch, i));
                    worst = juce::jmax (worst, std::abs (wide.getSample (ch, i) - static_cast<double> (single.getSample (ch, i))));
                }
            std::cout << "[ precision] " << setting.name << " at " << rate << " Hz: largest difference " << worst << "\n";
            EXPECT_TRUE (finite) << setting.name << " at " << rate;
            EXPECT_LT (worst, setting.tolerance) << "double against single precision, " << setting.name << " at " << rate << " Hz";
            EXPECT_GT (db (single.getMagnitude (0, single.getNumSamples())), -20.0f) << setting.name << " at " << rate << ": the signal passes";
        }
    }
    (*h)->releaseResources();
    (*h)->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
}
