/*
 * Evaluates tanh and sigmoid on eight floats at once through one shared rational function; the two
 * differ in the coefficient set they pass and in sigmoid's final offset of 0.5.
 */
#pragma once

// Eight-lane tanh and sigmoid, the same steps as the scalar versions in FastMath.h.
// Only for sources compiled with AVX2 and FMA; everything is internal to such a source.
#include "models/FastMath.h"

#include <immintrin.h>

namespace fastmath::avx2
{
// Internal linkage gives each source its own copy, so the linker cannot merge it with one built
// under other flags.
static inline __m256 oddRational (const OddRational& r, __m256 x) noexcept
{
    const __m256 limit = _mm256_set1_ps (r.limit);
    // With x as the first operand, a NaN lane takes the second, -limit.
    const __m256 xc = _mm256_min_ps (_mm256_max_ps (x, _mm256_sub_ps (_mm256_setzero_ps(), limit)), limit);
    const __m256 x2 = _mm256_mul_ps (xc, xc);
    const __m256 x4 = _mm256_mul_ps (x2, x2);
    const __m256 x8 = _mm256_mul_ps (x4, x4);
    const float* a = r.numerator;
    const float* b = r.denominator;
    const __m256 n01 = _mm256_fmadd_ps (_mm256_set1_ps (a[1]), x2, _mm256_set1_ps (a[0]));
    const __m256 n23 = _mm256_fmadd_ps (_mm256_set1_ps (a[3]), x2, _mm256_set1_ps (a[2]));
    const __m256 n45 = _mm256_fmadd_ps (_mm256_set1_ps (a[5]), x2, _mm256_set1_ps (a[4]));
    const __m256 n03 = _mm256_fmadd_ps (n23, x4, n01);
    // a[6] has no partner, so it joins the third pair through x4; multiplying by x8 below makes it
    // the x^12 term.
    const __m256 n46 = _mm256_fmadd_ps (_mm256_set1_ps (a[6]), x4, n45);
    const __m256 p = _mm256_fmadd_ps (n46, x8, n03);
    const __m256 d01 = _mm256_fmadd_ps (_mm256_set1_ps (b[1]), x2, _mm256_set1_ps (b[0]));
    const __m256 d23 = _mm256_fmadd_ps (_mm256_set1_ps (b[3]), x2, _mm256_set1_ps (b[2]));
    const __m256 q = _mm256_fmadd_ps (d23, x4, d01);
    return _mm256_div_ps (_mm256_mul_ps (xc, p), q);
}

static inline __m256 tanh (__m256 x) noexcept
{
    return oddRational (tanhRational, x);
}

static inline __m256 sigmoid (__m256 x) noexcept
{
    return _mm256_add_ps (oddRational (sigmoidRational, x), _mm256_set1_ps (0.5f));
}
} // namespace fastmath::avx2
