#pragma once

// Sixteen-lane exp, tanh and sigmoid, the same steps as the scalar versions in FastMath.h.
// Only for sources compiled with AVX-512F; everything is internal to such a source.
#include "models/FastMath.h"

#include <immintrin.h>

namespace fastmath::avx512
{
static inline __m512 exp (__m512 x) noexcept
{
    const __m512 lo = _mm512_set1_ps (expLo), hi = _mm512_set1_ps (expHi);
    const __mmask16 below = _mm512_cmp_ps_mask (x, lo, _CMP_LE_OQ);
    const __mmask16 above = _mm512_cmp_ps_mask (x, hi, _CMP_GE_OQ);
    const __m512 xc = _mm512_min_ps (_mm512_max_ps (x, lo), hi);

    const __m512 n = _mm512_roundscale_ps (_mm512_fmadd_ps (xc, _mm512_set1_ps (log2e), _mm512_set1_ps (0.5f)),
                                           _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps (n, _mm512_set1_ps (ln2Hi), xc);
    r = _mm512_fnmadd_ps (n, _mm512_set1_ps (ln2Lo), r);
    const __m512 r2 = _mm512_mul_ps (r, r);
    __m512 p = _mm512_set1_ps (expP0);
    p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (expP1));
    p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (expP2));
    p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (expP3));
    p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (expP4));
    p = _mm512_fmadd_ps (p, r, _mm512_set1_ps (expP5));
    const __m512 y = _mm512_add_ps (_mm512_fmadd_ps (p, r2, r), _mm512_set1_ps (1.0f));

    const __m512i bits = _mm512_slli_epi32 (_mm512_add_epi32 (_mm512_cvttps_epi32 (n), _mm512_set1_epi32 (127)), 23);
    __m512 result = _mm512_mul_ps (y, _mm512_castsi512_ps (bits));
    result = _mm512_mask_mov_ps (result, below, _mm512_setzero_ps());
    return _mm512_mask_mov_ps (result, above, _mm512_set1_ps (__builtin_inff()));
}

static inline __m512 tanh (__m512 x) noexcept
{
    const __m512i signMask = _mm512_set1_epi32 (static_cast<int> (0x80000000u));
    const __m512i xi = _mm512_castps_si512 (x);
    const __m512 ax = _mm512_castsi512_ps (_mm512_andnot_si512 (signMask, xi));
    const __mmask16 small = _mm512_cmp_ps_mask (ax, _mm512_set1_ps (tanhSplit), _CMP_LT_OQ);

    const __m512 z = _mm512_mul_ps (x, x);
    __m512 p = _mm512_set1_ps (tanhP0);
    p = _mm512_fmadd_ps (p, z, _mm512_set1_ps (tanhP1));
    p = _mm512_fmadd_ps (p, z, _mm512_set1_ps (tanhP2));
    p = _mm512_fmadd_ps (p, z, _mm512_set1_ps (tanhP3));
    p = _mm512_fmadd_ps (p, z, _mm512_set1_ps (tanhP4));
    const __m512 polynomial = _mm512_fmadd_ps (_mm512_mul_ps (x, z), p, x);

    const __m512 e = exp (_mm512_add_ps (ax, ax));
    const __m512 t = _mm512_sub_ps (_mm512_set1_ps (1.0f), _mm512_div_ps (_mm512_set1_ps (2.0f), _mm512_add_ps (e, _mm512_set1_ps (1.0f))));
    const __m512 large = _mm512_castsi512_ps (_mm512_or_si512 (_mm512_castps_si512 (t), _mm512_and_si512 (xi, signMask)));
    return _mm512_mask_mov_ps (large, small, polynomial);
}

static inline __m512 sigmoid (__m512 x) noexcept
{
    const __m512 one = _mm512_set1_ps (1.0f);
    return _mm512_div_ps (one, _mm512_add_ps (one, exp (_mm512_sub_ps (_mm512_setzero_ps(), x))));
}
} // namespace fastmath::avx512
