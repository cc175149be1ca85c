/*
 * Recomputes each kernel's output from its definition and compares sample by sample. The filter is
 * checked against a convolution over a stored input history, and the clipper against the
 * difference quotient of its antiderivative. Both tests keep their own copy of the past inputs, so
 * whenever a kernel's state is cleared that copy must be cleared at the same point.
 */
#include "dsp/AdaaCompensationFir.h"
#include "dsp/AnalogClipper.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

// The antialiased clipper's per-sample kernels against their plain definitions.

TEST (AdaaKernels, CompensationFirIsTheSymmetricConvolutionOnBothChannels)
{
    juce::Random random (7);
    for (int index : { 1, 2 })
    {
        AdaaCompensationFir fir;
        fir.setDesign (AdaaCompensationFir::design (index, 512));
        const auto& d = fir.getDesign();
        const int n = d.taps;
        std::array<std::vector<double>, 2> x;
        for (int i = 0; i < 700; ++i)
        {
            if (i == 400) // state cleared halfway: the history starts from silence again
            {
                fir.reset();
                x[0].clear();
                x[1].clear();
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& history = x[(size_t) ch];
                history.push_back (random.nextDouble() * 2.0 - 1.0);
                // Counts back from the newest sample and reads zero before the start, matching a
                // filter that begins from silence.
                const auto at = [&] (int back) { return back < (int) history.size() ? history[history.size() - 1 - (size_t) back] : 0.0; };
                double expected = 0.0;
                // Taps m and n - 1 - m share one coefficient, so the inputs are added before
                // multiplying and half the coefficients suffice.
                for (int m = 0; m < n / 2; ++m)
                    expected += d.h[(size_t) m] * (at (m) + at (n - 1 - m));
                ASSERT_NEAR (fir.process (ch, history.back()), expected, 1e-13) << "index " << index << ", sample " << i << ", channel " << ch;
            }
        }
    }
}

TEST (AdaaKernels, ClipperDifferenceQuotientFollowsTheCurveWhileItMoves)
{
    // Driven into the knee while character and symmetry glide, with a stretch of near-equal
    // inputs (the midpoint branch) and a memory reset in between.
    AnalogClipper clipper;
    clipper.prepare (96000.0);
    clipper.setTargets (AnalogClipper::computeTargets (100.0f, 12.0f, 2.0f, 50.0f, false));
    using Memory = AnalogClipper::Memory;
    double previous[2][2] {};
    juce::Random random (11);
    int checked = 0;
    for (int i = 0; i < 3000; ++i)
    {
        if (i == 300)
            clipper.setTargets (AnalogClipper::computeTargets (100.0f, 12.0f, 8.0f, 100.0f, false));
        if (i == 2000)
            clipper.setTargets (AnalogClipper::computeTargets (90.0f, 6.0f, 5.0f, 20.0f, true));
        if (i == 1500)
        {
            clipper.resetMemories();
            for (auto& m : previous)
                m[0] = m[1] = 0.0;
        }
        // Runs once per sample, ahead of both channels and memories, so all four calls see the
        // same shape and pre-gain.
        clipper.advanceRamps();
        const bool steady = i >= 1000 && i < 1100;
        for (int ch = 0; ch < 2; ++ch)
            for (auto memory : { Memory::preOrPost, Memory::postOutput })
            {
                // The steady stretch moves by only 1e-7 per sample before pre-gain, to bring dx
                // under the 1e-5 threshold.
                const double input = steady ? 0.3 + 1e-7 * i : 0.9 * std::sin (0.01 * i + ch) + 0.2 * (random.nextDouble() - 0.5);
                const auto s = clipper.currentShape();
                const double x = input * clipper.currentPreGain();
                double& x1 = previous[(int) memory][ch];
                const double dx = x - x1;
                // Both antiderivatives use the current shape, even though x1 came from an earlier
                // one; mixing shapes would add a jump unrelated to the input. For tiny dx the
                // quotient would lose its digits to cancellation, so the curve is read at the
                // midpoint.
                const double expected = std::abs (dx) > 1e-5 ? (AnalogClipper::antiderivative (x, s) - AnalogClipper::antiderivative (x1, s)) / dx
                                                             : AnalogClipper::transfer (0.5 * (x + x1), s);
                // Stores the input after pre-gain, so a later gain change does not rescale it.
                x1 = x;
                ASSERT_DOUBLE_EQ (clipper.shape (ch, memory, input, true), expected) << "sample " << i << ", channel " << ch;
                ++checked;
            }
    }
    // 3000 samples by 2 channels by 2 memories.
    EXPECT_EQ (checked, 12000);
}
