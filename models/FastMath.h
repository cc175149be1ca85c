#pragma once

#include <cstdint>
#include <cstring>

// Single-precision exp and tanh of the range-reduction kind, written so that the scalar,
// AVX2 and AVX-512 versions do the same arithmetic step for step (the vector versions
// live in FastMathAvx2.h and FastMathAvx512.h). A few units in the last place against
// the standard library; the model tests measure the figure.
namespace fastmath
{
constexpr float expHi = 88.37626f;
constexpr float expLo = -88.37626f;
constexpr float log2e = 1.44269504088896341f;
constexpr float ln2Hi = 0.693359375f;
constexpr float ln2Lo = -2.12194440e-4f;
constexpr float expP0 = 1.9875691500e-4f;
constexpr float expP1 = 1.3981999507e-3f;
constexpr float expP2 = 8.3334519073e-3f;
constexpr float expP3 = 4.1665795894e-2f;
constexpr float expP4 = 1.6666665459e-1f;
constexpr float expP5 = 5.0000001201e-1f;

// Below this |x| tanh uses its odd polynomial, above it the exp form.
constexpr float tanhSplit = 0.625f;
constexpr float tanhP0 = -5.70498872745e-3f;
constexpr float tanhP1 = 2.06390887954e-2f;
constexpr float tanhP2 = -5.37397155531e-2f;
constexpr float tanhP3 = 1.33314422036e-1f;
constexpr float tanhP4 = -3.33332819422e-1f;

// Branch-free, so that loops over these vectorise even in the baseline build.
inline float exp (float x) noexcept
{
    const float xc = x < expLo ? expLo : (x > expHi ? expHi : x);

    // floor(t) as a truncation of t + 128, which is positive over the clamped range.
    const float t = xc * log2e + 0.5f;
    const float n = static_cast<float> (static_cast<std::int32_t> (t + 128.0f)) - 128.0f;
    float r = xc - n * ln2Hi;
    r = r - n * ln2Lo;
    const float r2 = r * r;
    float p = expP0;
    p = p * r + expP1;
    p = p * r + expP2;
    p = p * r + expP3;
    p = p * r + expP4;
    p = p * r + expP5;
    const float y = p * r2 + r + 1.0f;

    const auto bits = static_cast<std::uint32_t> (static_cast<std::int32_t> (n) + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    const float result = y * scale;
    return x <= expLo ? 0.0f : (x >= expHi ? __builtin_inff() : result);
}

inline float tanh (float x) noexcept
{
    const float ax = __builtin_fabsf (x);
    const float z = x * x;
    float p = tanhP0;
    p = p * z + tanhP1;
    p = p * z + tanhP2;
    p = p * z + tanhP3;
    p = p * z + tanhP4;
    const float polynomial = x + x * z * p;

    const float t = 1.0f - 2.0f / (fastmath::exp (2.0f * ax) + 1.0f);
    const float large = __builtin_copysignf (t, x);
    return ax < tanhSplit ? polynomial : large;
}

inline float sigmoid (float x) noexcept
{
    return 1.0f / (1.0f + fastmath::exp (-x));
}
} // namespace fastmath
