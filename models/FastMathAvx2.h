#pragma once

// Eight-lane exp, tanh and sigmoid, the same steps as the scalar versions in FastMath.h.
// Only for sources compiled with AVX2 and FMA; everything is internal to such a source.
#include "models/FastMath.h"

#include <immintrin.h>

namespace fastmath::avx2
{
static inline __m256 exp (__m256 x) noexcept
{
    const __m256 lo = _mm256_set1_ps (expLo), hi = _mm256_set1_ps (expHi);
    const __m256 below = _mm256_cmp_ps (x, lo, _CMP_LE_OQ);
    const __m256 above = _mm256_cmp_ps (x, hi, _CMP_GE_OQ);
    const __m256 xc = _mm256_min_ps (_mm256_max_ps (x, lo), hi);

    const __m256 n = _mm256_floor_ps (_mm256_fmadd_ps (xc, _mm256_set1_ps (log2e), _mm256_set1_ps (0.5f)));
    __m256 r = _mm256_fnmadd_ps (n, _mm256_set1_ps (ln2Hi), xc);
    r = _mm256_fnmadd_ps (n, _mm256_set1_ps (ln2Lo), r);
    const __m256 r2 = _mm256_mul_ps (r, r);
    __m256 p = _mm256_set1_ps (expP0);
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (expP1));
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (expP2));
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (expP3));
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (expP4));
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (expP5));
    const __m256 y = _mm256_add_ps (_mm256_fmadd_ps (p, r2, r), _mm256_set1_ps (1.0f));

    const __m256i bits = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n), _mm256_set1_epi32 (127)), 23);
    __m256 result = _mm256_mul_ps (y, _mm256_castsi256_ps (bits));
    result = _mm256_andnot_ps (below, result);
    return _mm256_blendv_ps (result, _mm256_set1_ps (__builtin_inff()), above);
}

static inline __m256 tanh (__m256 x) noexcept
{
    const __m256 signMask = _mm256_set1_ps (-0.0f);
    const __m256 ax = _mm256_andnot_ps (signMask, x);
    const __m256 small = _mm256_cmp_ps (ax, _mm256_set1_ps (tanhSplit), _CMP_LT_OQ);

    const __m256 z = _mm256_mul_ps (x, x);
    __m256 p = _mm256_set1_ps (tanhP0);
    p = _mm256_fmadd_ps (p, z, _mm256_set1_ps (tanhP1));
    p = _mm256_fmadd_ps (p, z, _mm256_set1_ps (tanhP2));
    p = _mm256_fmadd_ps (p, z, _mm256_set1_ps (tanhP3));
    p = _mm256_fmadd_ps (p, z, _mm256_set1_ps (tanhP4));
    const __m256 polynomial = _mm256_fmadd_ps (_mm256_mul_ps (x, z), p, x);

    const __m256 e = exp (_mm256_add_ps (ax, ax));
    const __m256 t = _mm256_sub_ps (_mm256_set1_ps (1.0f), _mm256_div_ps (_mm256_set1_ps (2.0f), _mm256_add_ps (e, _mm256_set1_ps (1.0f))));
    const __m256 large = _mm256_or_ps (t, _mm256_and_ps (x, signMask));
    return _mm256_blendv_ps (large, polynomial, small);
}

static inline __m256 sigmoid (__m256 x) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    return _mm256_div_ps (one, _mm256_add_ps (one, exp (_mm256_sub_ps (_mm256_setzero_ps(), x))));
}
} // namespace fastmath::avx2
