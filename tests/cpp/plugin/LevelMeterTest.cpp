#include "plugin/LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>

// Two sines of different level on the two channels, in blocks from 1 to 4096 samples with the
// smoothing carried across them: each channel reads its own level (the RMS shown as the peak
// of a sine, and the peak itself), and a mono buffer reads exactly what the stereo one reads
// on its left channel. In both precisions.
TEST (LevelMeter, EachChannelReadsItsOwnLevelAtAnyBlockSize)
{
    auto check = [] (auto zero) {
        using Sample = decltype (zero);
        LevelMeter::Pair rms {}, peak {}, monoRms {}, monoPeak {};
        LevelMeter stereo (rms, peak), mono (monoRms, monoPeak);
        stereo.prepare (48000.0);
        mono.prepare (48000.0);
        const int sizes[] = { 1, 2, 3, 64, 511, 4096, 7, 1000, 4095, 33 };
        const double levels[] = { 0.5, 0.125 };
        int t = 0;
        for (int pass = 0; pass < 12; ++pass) // about 2.6 s, many times the 300 ms smoothing
        {
            for (const int n : sizes)
            {
                juce::AudioBuffer<Sample> buffer (2, n), left (1, n);
                for (int i = 0; i < n; ++i, ++t)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, static_cast<Sample> (levels[ch] * std::sin (0.05 * t + ch)));
                left.copyFrom (0, 0, buffer, 0, 0, n);
                stereo.measure (buffer, 2);
                mono.measure (left, 1);
                ASSERT_EQ (monoRms[0].load(), rms[0].load());
            }
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (rms[(size_t) ch].load(), levels[ch], 0.01 * levels[ch]) << ch;
            EXPECT_NEAR (peak[(size_t) ch].load(), levels[ch], 1e-3 * levels[ch]) << ch;
        }
        EXPECT_EQ (monoPeak[0].load(), peak[0].load());
        EXPECT_EQ (monoRms[1].load(), 0.0f);
    };
    check (0.0f);
    check (0.0);
}
