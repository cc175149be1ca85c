#include "dsp/DryWetMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int total = 3 * 4096;

// Runs wet and dry tones through the mixer in blocks of `block`; the values change at sample
// 4096 (a block edge for every size used), and `values (i)` gives those of the block at i.
template <typename ValuesAt>
std::vector<float> mixInBlocks (int block, ValuesAt values)
{
    DryWetMixer mixer;
    mixer.prepare (rate);
    std::vector<float> out;
    for (int pos = 0; pos < total; pos += block)
    {
        juce::AudioBuffer<float> wet (2, block), dry (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                wet.setSample (ch, i, 0.5f * std::sin (0.05f * static_cast<float> (pos + i)));
                dry.setSample (ch, i, 0.4f * std::sin (0.05f * static_cast<float> (pos + i) + 0.3f));
            }
        mixer.process (wet, dry, 2, values (pos));
        for (int i = 0; i < block; ++i)
            out.push_back (wet.getSample (1, i));
    }
    return out;
}

// Fully wet, no gain on the dry or the delta's wet signal.
DryWetMixer::BlockValues unityGains()
{
    DryWetMixer::BlockValues v;
    v.dryWet = 1.0f;
    v.dryGain = v.deltaWetGain = 1.0f;
    return v;
}
} // namespace

// The delta's fade after a switch, and the mix's glide, take the same time at every buffer size.
TEST (DryWetMixer, FadesAndGlidesDoNotDependOnTheBufferSize)
{
    auto deltaSwitch = [] (int pos) {
        auto v = unityGains();
        v.deltaMonitor = true;
        v.deltaTopology = pos < 4096 ? 1 : 2;
        return v;
    };
    auto mixMove = [] (int pos) {
        auto v = unityGains();
        v.dryInMix = true;
        v.dryWet = pos < 4096 ? 1.0f : 0.3f;
        return v;
    };
    const auto delta = mixInBlocks (4096, deltaSwitch);
    const auto mix = mixInBlocks (4096, mixMove);
    for (const int block : { 1, 64, 512 })
    {
        EXPECT_EQ (mixInBlocks (block, deltaSwitch), delta) << block;
        EXPECT_EQ (mixInBlocks (block, mixMove), mix) << block;
    }
    // The delta starts again from nothing at the switch and is back in full 5 ms later.
    EXPECT_EQ (delta[4096], 0.0f);
    const int fade = static_cast<int> (rate * 0.005);
    const float full = 0.5f * std::sin (0.05f * (4096.0f + fade + 10.0f)) - 0.4f * std::sin (0.05f * (4096.0f + fade + 10.0f) + 0.3f);
    EXPECT_NEAR (delta[static_cast<size_t> (4096 + fade + 10)], full, 1e-6f);
}
