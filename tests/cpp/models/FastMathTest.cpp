#include "models/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Error of the single-precision activations against the standard library over the arguments
// the LSTM steps meet and well beyond.
//
// The bounds are absolute, plus relative ones where relative accuracy is achievable: the
// activations feed sums of products (c = f c + i g, h = o tanh(c), the head's dot product),
// in which an absolute error of a few 1e-7 per term is below the float rounding of those sums
// themselves. Sigmoid is 1/2 + tanh(x/2)/2, so near 0 its absolute error is that of tanh
// halved and its relative error grows as the output shrinks (no relative bound in units in
// the last place can hold for sigmoid(-20) ~ 2e-9); the relative bound applies from an output
// of 1e-3, below which a gate contributes less than the rounding of the sum it enters.
namespace
{
struct Errors
{
    double absolute = 0.0, relative = 0.0;
    double absoluteAt = 0.0, relativeAt = 0.0;
};

template <typename Approx, typename Exact>
Errors measure (Approx approx, Exact exact, double lo, double hi, double relativeFrom)
{
    constexpr int steps = 2000000;
    Errors e;
    for (int i = 0; i <= steps; ++i)
    {
        const auto x = static_cast<float> (lo + (hi - lo) * i / steps);
        const double want = exact (static_cast<double> (x));
        const double err = std::abs (static_cast<double> (approx (x)) - want);
        if (err > e.absolute)
            e = { err, e.relative, x, e.relativeAt };
        if (std::abs (want) >= relativeFrom && err / std::abs (want) > e.relative)
            e = { e.absolute, err / std::abs (want), e.absoluteAt, x };
    }
    return e;
}
} // namespace

TEST (FastMath, TanhAndSigmoidStayWithinTheirErrorBounds)
{
    const auto tanhError = measure ([] (float x) { return fastmath::tanh (x); }, [] (double x) { return std::tanh (x); }, -20.0, 20.0, 0.0);
    std::printf ("tanh: max abs %.3g (at %g), max rel %.3g (at %g)\n", tanhError.absolute, tanhError.absoluteAt, tanhError.relative, tanhError.relativeAt);
    EXPECT_LT (tanhError.absolute, 4.0e-7);
    EXPECT_LT (tanhError.relative, 6.0e-7); // a few units in the last place, down to the tiniest arguments

    const auto sigmoidError = measure ([] (float x) { return fastmath::sigmoid (x); }, [] (double x) { return 1.0 / (1.0 + std::exp (-x)); }, -20.0, 20.0, 1.0e-3);
    std::printf ("sigmoid: max abs %.3g (at %g), max rel above 1e-3 %.3g (at %g)\n", sigmoidError.absolute, sigmoidError.absoluteAt, sigmoidError.relative, sigmoidError.relativeAt);
    EXPECT_LT (sigmoidError.absolute, 2.0e-7);
    EXPECT_LT (sigmoidError.relative, 1.5e-4);
    // Above one half sigmoid is as good as tanh.
    const auto upperHalf = measure ([] (float x) { return fastmath::sigmoid (x); }, [] (double x) { return 1.0 / (1.0 + std::exp (-x)); }, 0.0, 20.0, 0.5);
    EXPECT_LT (upperHalf.relative, 4.0e-7);
}

TEST (FastMath, SaturateWithinRangeAndTanhIsOdd)
{
    // Far beyond the clamp (and at the float extremes) the results stay within their ranges and
    // next to their limits, never past them.
    for (const float x : { 9.0f, 50.0f, 1.0e30f, __builtin_inff() })
    {
        SCOPED_TRACE (x);
        const double t = fastmath::tanh (x), high = fastmath::sigmoid (2.0f * x), low = fastmath::sigmoid (-2.0f * x);
        EXPECT_LE (t, 1.0);
        EXPECT_GT (t, 1.0 - 4.0e-7);
        EXPECT_EQ (fastmath::tanh (-x), -fastmath::tanh (x));
        EXPECT_LE (high, 1.0);
        EXPECT_GT (high, 1.0 - 2.0e-7);
        EXPECT_GE (low, 0.0);
        EXPECT_LT (low, 2.0e-7);
    }
    // Odd, exactly (the sign of the argument only flips the numerator), and exact at 0.
    for (const float x : { 1.0e-30f, 1.0e-4f, 0.3f, 2.5f, 7.0f })
    {
        SCOPED_TRACE (x);
        EXPECT_EQ (fastmath::tanh (-x), -fastmath::tanh (x));
    }
    EXPECT_EQ (fastmath::tanh (0.0f), 0.0f);
    EXPECT_EQ (fastmath::sigmoid (0.0f), 0.5f);
    EXPECT_NEAR (fastmath::tanh (1.0e-30f) / 1.0e-30f, 1.0f, 6.0e-7f);
}
