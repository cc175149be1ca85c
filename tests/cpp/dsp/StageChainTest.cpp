#include "ChainDefaults.h"
#include "dsp/StageChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;

// Every stage out, nothing but the paths' delays and the output gain.
ChainBlockValues quietValues()
{
    ChainBlockValues v = testsupport::chainAtDefaults();
    v.tubeAmount = 0.0f;
    v.transAmount = 0.0f;
    v.analogExpansion = 0.0f;
    v.hysteresisBypass = true;
    v.clipBypass = true;
    v.lowShelfBypass = v.highShelfBypass = true;
    v.hpfBypass = true;
    return v;
}

struct PreparedChain
{
    explicit PreparedChain (int index, ModelAssets* models = nullptr)
    {
        chain.setModels (models);
        chain.pathLatency (index, blockSize);
        chain.prepareStages (hostRate, index, blockSize);
    }

    // Runs `input` (one channel, copied to both) through the chain in blocks and returns channel 0.
    std::vector<double> run (const std::vector<double>& input, const ChainBlockValues& v, std::vector<double>* right = nullptr)
    {
        std::vector<double> out;
        juce::AudioBuffer<double> buffer (2, blockSize);
        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            // The last block may be short: 48000 samples make 93 blocks of 512 and one of 384.
            // Only n samples are wrapped below, so what the previous block left in the rest of the
            // buffer is neither processed nor returned.
            const int n = (int) std::min<size_t> (blockSize, input.size() - start);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, input[start + (size_t) i]);
            // The block is a view of the buffer, so the chain works in place and the results are
            // read back from the same memory.
            juce::dsp::AudioBlock<double> block (buffer.getArrayOfWritePointers(), 2, (size_t) n);
            chain.processOversampledBlock (block, v);
            for (int i = 0; i < n; ++i)
            {
                out.push_back (buffer.getSample (0, i));
                if (right != nullptr)
                    right->push_back (buffer.getSample (1, i));
            }
        }
        // The delay is not flushed out at the end, so the input must be long enough to hold the
        // whole response that a test wants to see.
        return out;
    }

    StageChain chain;
};

std::vector<double> impulse (int length, double height)
{
    std::vector<double> x ((size_t) length, 0.0);
    // With the pulse at sample 0, an index in the output is directly a delay in samples.
    x[0] = height;
    return x;
}
} // namespace

// Stages that are off, the antialiased clipper with its compensation filter and the bypassed
// clipper all take the same halfLength; the whole chain takes three of them plus the pad.
TEST (StageChain, EveryPathThroughAStageHasTheSameDelay)
{
    for (const int index : { 0, 1, 2 })
    {
        SCOPED_TRACE (index);
        PreparedChain prepared (index);
        const auto& d = prepared.chain.getDesign();
        const int expected = 3 * d.halfLength + d.pad;
        EXPECT_EQ (d.halfLength, index == 0 ? 0 : (index == 1 ? 32 : 16));
        if (index == 0)
        {
            EXPECT_EQ (expected, 0);
        }

        struct Path
        {
            const char* name;
            bool clipOn, post, postOutput;
        };
        for (const Path path : { Path { "clipper bypassed", false, false, false }, Path { "clipper pre", true, false, false },
                                 Path { "clipper post", true, true, false }, Path { "clipper post-output", true, false, true } })
        {
            SCOPED_TRACE (path.name);
            auto v = quietValues();
            v.clipBypass = ! path.clipOn;
            v.clipperPos = path.post;
            v.clipPostOutput = path.postOutput;
            prepared.chain.resetStageState();
            prepared.chain.zeroClipperState();

            // Small enough to stay on the clipper's linear segment.
            const auto y = prepared.run (impulse (256, 0.1), v);

            double sum = 0.0, moment = 0.0;
            for (size_t i = 0; i < y.size(); ++i)
            {
                sum += y[i];
                moment += y[i] * (double) i;
            }
            ASSERT_GT (std::abs (sum), 0.05);
            EXPECT_NEAR (moment / sum, expected, 1e-6) << "centre of the response";

            // Symmetric about that centre: a pure delay, no phase distortion.
            for (int k = 1; k <= expected; ++k)
                EXPECT_NEAR (y[(size_t) (expected + k)], y[(size_t) (expected - k)], 1e-9) << k;

            if (! path.clipOn || index == 0)
            {
                EXPECT_NEAR (y[(size_t) expected], 0.1, 1e-12);
                EXPECT_NEAR (sum, 0.1, 1e-12);
            }
        }
    }
}

// The ADAA averaging droops as cos(w/2); the compensation filter lifts it back. Measured on a
// quiet sine through the clipper (linear segment), the level across the audio band.
TEST (StageChain, AntialiasedClipperPathIsFlatInTheAudioBand)
{
    for (const int index : { 1, 2 })
    {
        PreparedChain prepared (index);
        const double rate = prepared.chain.getOversampledRate();
        auto v = quietValues();
        v.clipBypass = false;

        double worst = 0.0;
        for (const double f : { 20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
        {
            prepared.chain.resetStageState();
            const int settle = 2048, length = (int) std::lround (rate * 0.05);
            std::vector<double> x ((size_t) (settle + length));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) i / rate);
            const auto y = prepared.run (x, v);

            // Projection on the tone over whole periods (every test frequency fits 50 ms).
            double re = 0.0, im = 0.0;
            const double w = 2.0 * juce::MathConstants<double>::pi * f / rate;
            for (int i = 0; i < length; ++i)
            {
                re += y[(size_t) (settle + i)] * std::cos (w * (double) i);
                im += y[(size_t) (settle + i)] * std::sin (w * (double) i);
            }
            const double level = 2.0 * std::hypot (re, im) / (double) length;
            const double db = 20.0 * std::log10 (level / 0.1);
            worst = std::max (worst, std::abs (db));
        }
        std::cout << "[ measured ] ADAA + compensation at " << (1 << index) << "x: largest deviation 20 Hz..20 kHz "
                  << worst << " dB\n";
        RecordProperty (index == 1 ? "adaa_flatness_dB_2x" : "adaa_flatness_dB_4x", std::to_string (worst));
        EXPECT_LT (worst, 0.01);
    }
}

TEST (StageChain, HysteresisFollowsTheTransformerAndTheUncompensableRule)
{
    PreparedChain prepared (1);
    const double rate = prepared.chain.getOversampledRate();
    std::vector<double> x ((size_t) (rate * 0.5));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * (double) i / rate);

    auto v = quietValues();
    v.transAmount = 0.2575f; // transformer in (its engine seam passes audio through)
    v.hysteresisBypass = false;
    v.hysteresis = 10.0f;
    const auto reference = [&] { auto q = quietValues(); q.transAmount = v.transAmount; return q; }();

    const auto plain = prepared.run (x, reference);
    prepared.chain.resetStageState();
    const auto withCore = prepared.run (x, v);
    double diff = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        diff = std::max (diff, std::abs (withCore[i] - plain[i]));
    EXPECT_GT (diff, 0.01) << "the core should add its low end";

    // A mix below 100 % ramps it away: after 5 ms the output is the plain one again.
    auto uncompensable = v;
    uncompensable.uncompensable = true;
    prepared.chain.resetStageState();
    const auto plainAgain = prepared.run (x, reference);
    prepared.chain.resetStageState();
    const auto ramped = prepared.run (x, uncompensable);
    const size_t after = (size_t) (rate * 0.006);
    for (size_t i = after; i < x.size(); ++i)
        ASSERT_NEAR (ramped[i], plainAgain[i], 1e-12) << i;

    // With the transformer out, the core never runs.
    auto noTransformer = v;
    noTransformer.transAmount = 0.0f;
    PreparedChain fresh (1);
    const auto off = fresh.run (x, noTransformer);
    PreparedChain fresh2 (1);
    const auto offReference = fresh2.run (x, quietValues());
    EXPECT_EQ (off, offReference);
}

// Each mute setting holds its knob at nothing, whatever the knob says; the knob on its own
// changes the sound, or the case would prove nothing.
TEST (StageChain, EachMuteHoldsItsKnobAtNothing)
{
    using Set = void (*) (ChainBlockValues&);
    struct Case
    {
        const char* name;
        Set stageIn, knobUp, knobAtNothing;
        bool ChainBlockValues::*mute;
    };
    const Set clipperDriven = [] (ChainBlockValues& v) { v.clipBypass = false; v.analogClipTone = 9.0f; };
    const Set coreIn = [] (ChainBlockValues& v) { v.transAmount = 0.2575f; v.hysteresisBypass = false; };
    // Both channels carry the same signal, so the expansion works on left/right (a side would be silent).
    const Set tubeIn = [] (ChainBlockValues& v) { v.tubeAmount = 0.8f; v.standardMode = true; v.analogExpansionMS = false; };
    const Case cases[] = {
        { "clip character", clipperDriven, [] (ChainBlockValues& v) { v.analogClipChar = 6.0f; },
          [] (ChainBlockValues& v) { v.analogClipChar = 0.0f; }, &ChainBlockValues::muteClipCh },
        { "clip symmetry", clipperDriven, [] (ChainBlockValues& v) { v.clipSymmetry = 80.0f; },
          [] (ChainBlockValues& v) { v.clipSymmetry = 0.0f; }, &ChainBlockValues::muteClipSym },
        { "hysteresis", coreIn, [] (ChainBlockValues& v) { v.hysteresis = 10.0f; },
          [] (ChainBlockValues& v) { v.hysteresis = 0.0f; }, &ChainBlockValues::muteHyst },
        { "bloom", coreIn, [] (ChainBlockValues& v) { v.hysteresisBloom = 8.0f; },
          [] (ChainBlockValues& v) { v.hysteresisBloom = 0.0f; }, &ChainBlockValues::muteBloom },
        { "expansion", tubeIn, [] (ChainBlockValues& v) { v.analogExpansion = 1.0f; },
          [] (ChainBlockValues& v) { v.analogExpansion = 0.0f; }, &ChainBlockValues::muteExpansion },
    };
    ModelAssets models;
    PreparedChain prepared (1, &models);
    std::vector<double> x (4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.6 * std::sin (0.013 * (double) i) + 0.2 * std::sin (0.0021 * (double) i);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto render = [&] (Set knob, bool muted) {
            auto v = quietValues();
            c.stageIn (v);
            knob (v);
            v.*c.mute = muted;
            prepared.chain.restart();
            std::vector<double> right;
            auto left = prepared.run (x, v, &right);
            left.insert (left.end(), right.begin(), right.end());
            return left;
        };
        const auto atNothing = render (c.knobAtNothing, false);
        const auto largestDifference = [&] (const std::vector<double>& y) {
            double d = 0.0;
            for (size_t i = 0; i < y.size(); ++i)
                d = std::max (d, std::abs (y[i] - atNothing[i]));
            return d;
        };
        EXPECT_GT (largestDifference (render (c.knobUp, false)), 1e-4);
        EXPECT_EQ (largestDifference (render (c.knobUp, true)), 0.0);
    }
}

TEST (StageChain, ClipperPositionsAroundTheOutputGain)
{
    struct Case
    {
        const char* name;
        bool post, postOutput;
        bool compressed;
    };
    for (const Case c : { Case { "pre", false, false, false }, Case { "post", true, false, false }, Case { "post-output", false, true, true } })
    {
        SCOPED_TRACE (c.name);
        PreparedChain prepared (0);
        auto v = quietValues();
        v.clipBypass = false;
        v.clipperPos = c.post;
        v.clipPostOutput = c.postOutput;
        v.outputGain = 2.0f;

        // 0.4 sits on the linear segment; doubled to 0.8 it is past the knee.
        const auto y = prepared.run (std::vector<double> (2048, 0.4), v);
        const double settled = y.back();
        if (c.compressed)
        {
            EXPECT_LT (settled, 0.79);
            EXPECT_GT (settled, 0.6);
            EXPECT_GT (prepared.chain.clipGainReduction[0], 0.0f);
        }
        else
        {
            EXPECT_NEAR (settled, 0.8, 1e-6);
            EXPECT_EQ (prepared.chain.clipGainReduction[0], 0.0f);
        }
    }
}

TEST (StageChain, GainReductionMaximaPerChannel)
{
    PreparedChain prepared (1);
    auto v = quietValues();
    v.clipBypass = false;
    v.analogClipTone = 12.0f;

    juce::AudioBuffer<double> buffer (1, 1024); // longer than the 5 ms ramps
    for (int i = 0; i < 1024; ++i)
        buffer.setSample (0, i, 0.5);
    juce::dsp::AudioBlock<double> mono (buffer);
    prepared.chain.processOversampledBlock (mono, v);
    const float first = prepared.chain.clipGainReduction[0];
    EXPECT_GT (first, 0.4f);
    EXPECT_EQ (prepared.chain.clipGainReduction[1], 0.0f) << "mono raises only channel 0";

    // Not lowered by a quieter block; the editor zeroes it after reading.
    for (int i = 0; i < 1024; ++i)
        buffer.setSample (0, i, 0.01);
    prepared.chain.processOversampledBlock (mono, v);
    EXPECT_EQ (prepared.chain.clipGainReduction[0], first);
}

TEST (StageChain, FactorChangeAdoptsTheNewDelayDesign)
{
    PreparedChain prepared (1);
    prepared.chain.pathLatency (2, blockSize);
    prepared.chain.changeFactor (hostRate, 2, blockSize);
    EXPECT_DOUBLE_EQ (prepared.chain.getOversampledRate(), 4.0 * hostRate);

    const auto& d = prepared.chain.getDesign();
    EXPECT_EQ (d.halfLength, 16);
    auto v = quietValues();
    v.clipBypass = false;
    const auto y = prepared.run (impulse (256, 0.1), v);
    double sum = 0.0, moment = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        sum += y[i];
        moment += y[i] * (double) i;
    }
    EXPECT_NEAR (moment / sum, 3 * d.halfLength + d.pad, 1e-6);
}

// Shelves act in either placement and only when switched in; the chain's high-pass removes DC.
TEST (StageChain, ShelvesAndHighPassActWhereSwitchedIn)
{
    auto levelOf = [] (const std::vector<double>& y, double f, double rate) {
        const int length = (int) (rate * 0.1), settle = (int) y.size() - length;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * f * (double) i / rate;
            re += y[(size_t) (settle + i)] * std::cos (w);
            im += y[(size_t) (settle + i)] * std::sin (w);
        }
        return 20.0 * std::log10 (2.0 * std::hypot (re, im) / (double) length / 0.1);
    };
    auto tone = [] (double f, double rate) {
        std::vector<double> x ((size_t) (rate * 0.3));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) i / rate);
        return x;
    };

    // Gain of one pass through a design, to check the shelf ran exactly once.
    auto designDb = [] (const FilterBank::Filter::Coefficients& c, double f, double rate) {
        const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / rate);
        return 20.0 * std::log10 (std::abs ((c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z)));
    };

    struct Case
    {
        const char* name;
        bool low, high, preTrans;
        double frequency;
    };
    const Case cases[] = {
        { "low shelf post", true, false, false, 20.0 },
        { "low shelf pre", true, false, true, 20.0 },
        { "high shelf post", false, true, false, 20000.0 },
        { "high shelf pre", false, true, true, 20000.0 },
        { "both out", false, false, false, 20.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedChain prepared (0);
        const double rate = prepared.chain.getOversampledRate();
        auto v = quietValues();
        v.lowShelfGain = v.highShelfGain = 6.0f;
        v.lowShelfBypass = ! c.low;
        v.highShelfBypass = ! c.high;
        v.lowShelfPreTrans = v.highShelfPreTrans = c.preTrans;
        const double measured = levelOf (prepared.run (tone (c.frequency, rate), v), c.frequency, rate);
        const auto& filters = prepared.chain.getFilters();
        const double expected = c.low ? designDb (filters.lowShelfCoefficients(), c.frequency, rate)
                                      : (c.high ? designDb (filters.highShelfCoefficients(), c.frequency, rate) : 0.0);
        if (c.low || c.high)
        {
            EXPECT_GT (expected, 4.0);
        }
        EXPECT_NEAR (measured, expected, 0.05);
    }

    PreparedChain prepared (1);
    auto v = quietValues();
    v.hpfBypass = false;
    const auto y = prepared.run (std::vector<double> ((size_t) (prepared.chain.getOversampledRate() * 0.5), 0.5), v);
    EXPECT_LT (std::abs (y.back()), 0.01);
    v.hpfBypass = true;
    const auto z = prepared.run (std::vector<double> (4096, 0.5), v);
    EXPECT_NEAR (z.back(), 0.5, 1e-9);
}

// A FiLM tube decides mid/side for a whole block. An expansion turned up from 0 is mid/side
// from the block that brings it, however the host cuts its blocks; otherwise the first block's
// length, the host's buffer, would decide how long the tube ran on left/right.
TEST (StageChain, FilmTubeMidSideStartsWithTheExpansionAtAnyBlockSize)
{
    auto render = [] (int block) {
        ModelAssets assets; // engine state lives with the model sets, so each chain gets its own
        StageChain chain;
        chain.setModels (&assets);
        chain.pathLatency (1, 2048);
        chain.prepareStages (hostRate, 1, 2048);
        ChainBlockValues v = quietValues();
        v.tubeAmount = 0.8f;
        v.modelMode = 6; // FiLM, 8 channels
        v.analogExpansionMS = true;

        constexpr int n = 3 * 4096;
        juce::AudioBuffer<double> buffer (2, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.4 * std::sin (0.01 * i + 2.0 * ch));
        for (int start = 0; start < n; start += block)
        {
            v.analogExpansion = start < 4096 ? 0.0f : 0.5f;
            auto part = juce::dsp::AudioBlock<double> (buffer).getSubBlock ((size_t) start, (size_t) block);
            chain.processOversampledBlock (part, v);
        }
        EXPECT_EQ (chain.tubeEngineInUse(), StageEngine::film8);
        return std::vector<double> (buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    };
    const auto whole = render (4096);
    EXPECT_EQ (render (64), whole);
    EXPECT_EQ (render (1), whole);
}

// The chain in blocks from 1 to 4096 samples against the same input one sample per block,
// where every stage of a slice is one sample and so runs in the order of a sample loop: bit for
// bit at both factors and in both precisions, with the settings moved every 4096 samples
// (clipper drive, position, ceiling and bypass, shelves, output gain, the hysteresis, its bloom
// and its switch, the high-pass) so ramps glide across block edges and rest between; without
// models, and with both stages on the 8-channel FiLM networks (the tube on mid/side with its
// expansion). The transformer stays in: whether it still runs is decided per block from its
// ramp.
TEST (StageChain, BlocksOfAnySizeMatchOneSampleAtATime)
{
    constexpr int segment = 4096;
    const int sizes[] = { 1, 2, 3, 64, 511, 1000, 2515 }; // one segment
    std::vector<ChainBlockValues> settings (4, testsupport::chainAtDefaults());
    settings[0].transAmount = 0.3f;
    settings[0].analogClipTone = 9.0f;
    settings[0].analogClipChar = 4.0f;
    settings[0].lowShelfBypass = settings[0].highShelfBypass = false;
    settings[0].lowShelfGain = 3.0f;
    settings[0].highShelfGain = -2.0f;
    settings[0].hysteresisBloom = 5.0f;
    settings[0].outputGain = 0.8f;
    settings[1] = settings[0];
    settings[1].clipperPos = true;
    settings[1].analogClipTone = 12.0f;
    settings[1].lowShelfGain = 0.0f;
    settings[1].hysteresis = 6.0f;
    settings[1].outputGain = 1.2f;
    settings[2] = settings[1];
    settings[2].clipPostOutput = true;
    settings[2].analogClipCeil = 80.0f;
    settings[2].clipBiasMode = true;
    settings[2].hpfBypass = true;
    settings[3] = settings[2];
    settings[3].clipBypass = true;
    settings[3].hysteresisBypass = true;
    settings[3].highShelfBypass = true;

    auto render = [&] (auto zero, int index, bool oneSample, bool film) {
        using Sample = decltype (zero);
        ModelAssets assets; // engine state lives with the model sets, so each chain gets its own
        StageChain chain;
        if (film)
            chain.setModels (&assets);
        chain.pathLatency (index, segment);
        chain.prepareStages (hostRate, index, segment);
        const int total = segment * (int) settings.size();
        juce::AudioBuffer<Sample> buffer (2, total);
        juce::Random random (17);
        for (int i = 0; i < total; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, static_cast<Sample> ((0.7 - 0.2 * ch) * std::sin (0.004 * i + ch) + 0.01 * (random.nextDouble() - 0.5)));
        juce::dsp::AudioBlock<Sample> audio (buffer);
        int start = 0;
        for (auto v : settings)
        {
            v.tubeAmount = film ? 0.8f : 0.0f;
            for (const int size : sizes)
                for (int done = 0; done < size; done += oneSample ? 1 : size)
                {
                    auto part = audio.getSubBlock ((size_t) (start + done), (size_t) (oneSample ? 1 : size));
                    chain.processOversampledBlock (part, v);
                }
            start += segment;
        }
        if (film)
        {
            EXPECT_EQ (chain.tubeEngineInUse(), StageEngine::film8);
        }
        std::vector<Sample> out (buffer.getReadPointer (0), buffer.getReadPointer (0) + total);
        out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + total);
        return out;
    };
    for (const bool film : { false, true })
        for (const int index : { 1, 2 })
        {
            if (film && index == 2)
                continue; // the networks' glue is the same at every factor
            EXPECT_EQ (render (0.0f, index, false, film), render (0.0f, index, true, film)) << index << (film ? " FiLM" : "");
            EXPECT_EQ (render (0.0, index, false, film), render (0.0, index, true, film)) << index << (film ? " FiLM" : "");
        }
}
