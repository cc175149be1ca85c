#include "dsp/ExactlyEqual.h"
#include "dsp/LagrangeDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

// The delay line against the framework's Lagrange delay line it replaces, bit for bit: swept
// and jumping delays over the whole range (whole numbers, 0 and the maximum included), stretches
// in which the line only listens, and a reset in the middle.
TEST (LagrangeDelay, MatchesTheFrameworkLineBitForBit)
{
    using Reference = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
    Reference reference (128);
    reference.prepare ({ 48000.0, 512, 1 });
    LagrangeDelay<128> line;

    juce::Random random (11);
    int mismatches = 0, read = 0;
    for (int i = 0; i < 40000; ++i)
    {
        if (i == 25000)
        {
            reference.reset();
            line.reset();
        }
        const float x = random.nextFloat() * 2.0f - 1.0f;
        const int phase = (i / 1000) % 5;
        if (phase == 4) // listening only
        {
            reference.pushSample (0, x);
            reference.popSample (0, 0.0f);
            line.write (x);
            continue;
        }
        float delay = 0.0f;
        switch (phase)
        {
            case 0: delay = 6.0f * (float) (i % 1000) / 1000.0f; break; // a slow wow-like sweep
            case 1: delay = random.nextFloat() * 128.0f; break;         // anywhere in range
            case 2: delay = (float) random.nextInt (129); break;        // whole samples, 0..128
            default: delay = random.nextBool() ? 0.0f : 128.0f; break;  // the two ends
        }
        reference.pushSample (0, x);
        const float expected = reference.popSample (0, delay);
        const float actual = line.process (x, delay);
        mismatches += ! exactlyEqual (expected, actual);
        ++read;
    }
    EXPECT_EQ (mismatches, 0) << "of " << read << " reads";
}
