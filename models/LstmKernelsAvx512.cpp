// AVX-512 build of the LSTM step: 16 output units per vector. Compiled with -mavx512f
// (models/KernelFlags.cmake) and only called after the CPU check, so nothing in here may be
// shared with baseline code: no library templates, everything internal but the entry points.
#include "models/FastMathAvx512.h"
#include "models/LstmWeights.h"

#include <immintrin.h>

namespace
{
namespace fm = fastmath::avx512;

constexpr int vectorsPerPass = 8;

template <int H>
inline float step (const LstmWeights<H>& w, LstmState<H>& s, float u, float cond) noexcept
{
    constexpr int G = LstmWeights<H>::gates;
    constexpr int vectors = G / 16;
    static_assert (vectors % vectorsPerPass == 0);
    alignas (64) float z[G];

    const __m512 bu = _mm512_set1_ps (u), bc = _mm512_set1_ps (cond);
    for (int p = 0; p < vectors; p += vectorsPerPass)
    {
        const int base = p * 16;
        __m512 acc[vectorsPerPass];
#pragma GCC unroll 8
        for (int v = 0; v < vectorsPerPass; ++v)
        {
            acc[v] = _mm512_load_ps (&w.matrix[0][base + v * 16]);
            acc[v] = _mm512_fmadd_ps (bu, _mm512_load_ps (&w.matrix[1][base + v * 16]), acc[v]);
            acc[v] = _mm512_fmadd_ps (bc, _mm512_load_ps (&w.matrix[2][base + v * 16]), acc[v]);
        }
        for (int k = 0; k < H; ++k)
        {
            const __m512 hk = _mm512_set1_ps (s.h[k]);
            const float* row = &w.matrix[LstmWeights<H>::recurrentRow + k][base];
#pragma GCC unroll 8
            for (int v = 0; v < vectorsPerPass; ++v)
                acc[v] = _mm512_fmadd_ps (hk, _mm512_load_ps (row + v * 16), acc[v]);
        }
#pragma GCC unroll 8
        for (int v = 0; v < vectorsPerPass; ++v)
            _mm512_store_ps (&z[base + v * 16], acc[v]);
    }

    __m512 y = _mm512_setzero_ps();
    for (int j = 0; j < H; j += 16)
    {
        const __m512 i = fm::sigmoid (_mm512_load_ps (&z[j]));
        const __m512 f = fm::sigmoid (_mm512_load_ps (&z[H + j]));
        const __m512 g = fm::tanh (_mm512_load_ps (&z[2 * H + j]));
        const __m512 o = fm::sigmoid (_mm512_load_ps (&z[3 * H + j]));
        const __m512 c = _mm512_fmadd_ps (f, _mm512_load_ps (&s.c[j]), _mm512_mul_ps (i, g));
        const __m512 h = _mm512_mul_ps (o, fm::tanh (c));
        _mm512_store_ps (&s.c[j], c);
        _mm512_store_ps (&s.h[j], h);
        y = _mm512_fmadd_ps (h, _mm512_load_ps (&w.head[j]), y);
    }
    return _mm512_reduce_add_ps (y) + w.headBias;
}
} // namespace

float lstmStepAvx512_32 (const LstmWeights<32>& w, LstmState<32>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx512_64 (const LstmWeights<64>& w, LstmState<64>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx512_96 (const LstmWeights<96>& w, LstmState<96>& s, float u, float c) noexcept { return step (w, s, u, c); }
