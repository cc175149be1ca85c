#pragma once

// Single-precision tanh and sigmoid for the LSTM steps, written so that the scalar, AVX2 and
// AVX-512 versions do the same arithmetic step for step (the vector versions live in
// LstmKernelBody.h).
//
// tanh is an odd rational, x P(x^2) / Q(x^2) with P of degree 6 and Q of degree 3, on an
// argument clamped to where the fit reaches +-1; no exponential, no branch on |x|, one
// division. Sigmoid is 0.5 + 0.5 tanh(x / 2) with the halving folded into the coefficients
// (scaling by powers of two is exact), so it costs the same as tanh. Both sit on the serial
// path of every step, which is why they are cheap rather than correctly rounded: tanh is a
// few 1e-7 off at most, sigmoid loses relative accuracy where it is tiny (its absolute error
// stays below 2e-7). FastMathTest holds the bounds.
namespace fastmath
{
// Coefficients in powers of x^2: numerator of x^1..x^13, denominator of x^0..x^6.
struct OddRational
{
    float numerator[7];
    float denominator[4];
    float limit; // |x| beyond this is clamped
};

constexpr OddRational tanhRational {
    { 4.89352455891786e-03f, 6.37261928875436e-04f, 1.48572235717979e-05f, 5.12229709037114e-08f,
      -8.60467152213735e-11f, 2.00018790482477e-13f, -2.76076847742355e-16f },
    { 4.89352518554385e-03f, 2.26843463243900e-03f, 1.18534705686654e-04f, 1.19825839466702e-06f },
    7.90531110763549805f
};

// tanh(x / 2) / 2, the sigmoid less its 1/2: the x^(2k+1) numerator term scales by 2^-(2k+2),
// the x^(2k) denominator term by 2^-2k.
constexpr OddRational halvedTanh (const OddRational& t) noexcept
{
    OddRational s {};
    float scale = 0.25f;
    for (int k = 0; k < 7; ++k, scale *= 0.25f)
        s.numerator[k] = t.numerator[k] * scale;
    scale = 1.0f;
    for (int k = 0; k < 4; ++k, scale *= 0.25f)
        s.denominator[k] = t.denominator[k] * scale;
    s.limit = 2.0f * t.limit;
    return s;
}

constexpr OddRational sigmoidRational = halvedTanh (tanhRational);

// The polynomials in Estrin's order (pairs, then pairs of pairs): the dependency chain is three
// multiply-adds deep instead of six, and these functions are latency bound in the step.
// Branch-free, so that loops over them vectorise even in the baseline build.
inline float oddRational (const OddRational& r, float x) noexcept
{
    const float xc = x < -r.limit ? -r.limit : (x > r.limit ? r.limit : x);
    const float x2 = xc * xc;
    const float x4 = x2 * x2;
    const float x8 = x4 * x4;
    const float* a = r.numerator;
    const float* b = r.denominator;
    const float n01 = a[1] * x2 + a[0];
    const float n23 = a[3] * x2 + a[2];
    const float n45 = a[5] * x2 + a[4];
    const float n03 = n23 * x4 + n01;
    const float n46 = a[6] * x4 + n45;
    const float p = n46 * x8 + n03;
    const float d01 = b[1] * x2 + b[0];
    const float d23 = b[3] * x2 + b[2];
    const float q = d23 * x4 + d01;
    return (xc * p) / q;
}

inline float tanh (float x) noexcept
{
    return oddRational (tanhRational, x);
}

inline float sigmoid (float x) noexcept
{
    return oddRational (sigmoidRational, x) + 0.5f;
}
} // namespace fastmath
