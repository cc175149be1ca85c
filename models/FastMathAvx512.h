/*
 * Evaluates tanh and sigmoid on sixteen floats at once: both clamp, build numerator and
 * denominator from even powers, then divide, with sigmoid adding 0.5 at the end.
 */
#pragma once

// Sixteen-lane tanh and sigmoid, the same steps as the scalar versions in FastMath.h.
// Only for sources compiled with AVX-512F; everything is internal to such a source.
#include "models/FastMath.h"

#include <immintrin.h>

namespace fastmath::avx512
{
static inline __m512 oddRational (const OddRational& r, __m512 x) noexcept
{
    const __m512 limit = _mm512_set1_ps (r.limit);
    // The clamp comes before any power is taken, so large inputs cannot overflow x8. For sigmoid
    // the limit is about 15.81, so 20 is computed as 15.81.
    const __m512 xc = _mm512_min_ps (_mm512_max_ps (x, _mm512_sub_ps (_mm512_setzero_ps(), limit)), limit);
    const __m512 x2 = _mm512_mul_ps (xc, xc);
    const __m512 x4 = _mm512_mul_ps (x2, x2);
    const __m512 x8 = _mm512_mul_ps (x4, x4);
    const float* a = r.numerator;
    const float* b = r.denominator;
    const __m512 n01 = _mm512_fmadd_ps (_mm512_set1_ps (a[1]), x2, _mm512_set1_ps (a[0]));
    const __m512 n23 = _mm512_fmadd_ps (_mm512_set1_ps (a[3]), x2, _mm512_set1_ps (a[2]));
    const __m512 n45 = _mm512_fmadd_ps (_mm512_set1_ps (a[5]), x2, _mm512_set1_ps (a[4]));
    const __m512 n03 = _mm512_fmadd_ps (n23, x4, n01);
    const __m512 n46 = _mm512_fmadd_ps (_mm512_set1_ps (a[6]), x4, n45);
    const __m512 p = _mm512_fmadd_ps (n46, x8, n03);
    const __m512 d01 = _mm512_fmadd_ps (_mm512_set1_ps (b[1]), x2, _mm512_set1_ps (b[0]));
    const __m512 d23 = _mm512_fmadd_ps (_mm512_set1_ps (b[3]), x2, _mm512_set1_ps (b[2]));
    // The denominator coefficients are all positive and x2 is never negative, so q stays at least
    // b[0] and the division cannot hit zero.
    const __m512 q = _mm512_fmadd_ps (d23, x4, d01);
    return _mm512_div_ps (_mm512_mul_ps (xc, p), q);
}

static inline __m512 tanh (__m512 x) noexcept
{
    return oddRational (tanhRational, x);
}

static inline __m512 sigmoid (__m512 x) noexcept
{
    // The rational part is odd and gives 0 at x = 0, so the offset puts sigmoid(0) at exactly 0.5.
    return _mm512_add_ps (oddRational (sigmoidRational, x), _mm512_set1_ps (0.5f));
}
} // namespace fastmath::avx512
