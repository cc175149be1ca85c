// AVX-512 build of the LSTM step: 16 output units per vector. Compiled with -mavx512f
// (models/KernelFlags.cmake) and only called after the CPU check, so nothing in here may be
// shared with baseline code: no library templates, everything internal but the entry points.
// GCC 12 reports the deliberately undefined operand inside several AVX-512 intrinsics
// (min, max) as uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "models/FastMathAvx512.h"
#include "models/LstmWeights.h"

#include <immintrin.h>

namespace
{
namespace fm = fastmath::avx512;

// The k-th of n rows (or passes) in the order of the step's sweep (LstmState::backwards).
inline int sweepIndex (int k, int n, bool backwards) noexcept
{
    return backwards ? n - 1 - k : k;
}

// Gates from the pre-activations z, new c and h, and the head output.
template <int H>
inline const float& at (const LstmWeights<H>& w, int r, int q) noexcept
{
    return (&w.matrix[0][0][0])[lstmWeightIndex<H> (r, q)];
}

// From 64 units on the matrix no longer fits the first-level cache and the step waits on the
// second level: there the 16-bit copy of the recurrent rows pays for its widening.
template <int H>
constexpr bool readsQuantised = H >= 64;

// Row r (bias, audio or condition) of gate units q.., in the units the recurrent rows are summed in.
template <int H>
inline __m512 inputRow (const LstmWeights<H>& w, int r, int q) noexcept
{
    if constexpr (readsQuantised<H>)
        return _mm512_load_ps (&w.inputsQ[r][q]);
    else
        return _mm512_load_ps (&at (w, r, q));
}

// Recurrent row k of gate units q.. (widened from 16 bits where readsQuantised).
template <int H>
inline __m512 recurrentRow (const LstmWeights<H>& w, int k, int q) noexcept
{
    if constexpr (readsQuantised<H>)
    {
        const std::int16_t* p = &w.recurrentQ[0][0][0] + lstmQuantisedIndex<H> (k, q);
        return _mm512_cvtepi32_ps (_mm512_cvtepi16_epi32 (_mm256_load_si256 (reinterpret_cast<const __m256i*> (p))));
    }
    else
        return _mm512_load_ps (&at (w, LstmWeights<H>::recurrentRow + k, q));
}

// The pre-activations of gate units q.. from their sum.
template <int H>
inline __m512 preActivation (const LstmWeights<H>& w, __m512 sum, int q) noexcept
{
    if constexpr (readsQuantised<H>)
        return _mm512_mul_ps (sum, _mm512_load_ps (&w.columnScale[q]));
    else
        return sum;
}

template <int H>
inline float activate (const LstmWeights<H>& w, LstmState<H>& s, const float* z) noexcept
{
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

// All output groups in one pass (up to 24 accumulators of the 32 registers): every panel is
// streamed at once, which keeps more loads in flight than panel after panel.
template <int H>
inline float step (const LstmWeights<H>& w, LstmState<H>& s, float u, float cond) noexcept
{
    constexpr int G = LstmWeights<H>::gates;
    constexpr int vectors = G / 16;
    alignas (64) float z[G];

    const __m512 bu = _mm512_set1_ps (u), bc = _mm512_set1_ps (cond);
    __m512 acc[vectors];
#pragma GCC unroll 24
    for (int v = 0; v < vectors; ++v)
        acc[v] = _mm512_fmadd_ps (bc, inputRow (w, 2, v * 16), _mm512_fmadd_ps (bu, inputRow (w, 1, v * 16), inputRow (w, 0, v * 16)));
    const bool backwards = s.backwards;
    s.backwards = ! backwards;
    for (int n = 0; n < H; ++n)
    {
        const int k = sweepIndex (n, H, backwards);
        const __m512 hk = _mm512_set1_ps (s.h[k]);
#pragma GCC unroll 24
        for (int v = 0; v < vectors; ++v)
            acc[v] = _mm512_fmadd_ps (hk, recurrentRow (w, k, v * 16), acc[v]);
    }
#pragma GCC unroll 24
    for (int v = 0; v < vectors; ++v)
        _mm512_store_ps (&z[v * 16], preActivation (w, acc[v], v * 16));

    return activate (w, s, z);
}

// Both channels of a stereo pair in one pass over the weights: the matrix is streamed from
// the cache once for two networks, which is what bounds the larger sizes.
template <int H>
inline void pairStep (const LstmWeights<H>& w, LstmState<H>& s0, LstmState<H>& s1, float u0, float u1, float cond, float* y) noexcept
{
    constexpr int G = LstmWeights<H>::gates;
    constexpr int vectors = G / 16;
    constexpr int perChannel = 8;
    static_assert (vectors % perChannel == 0);
    alignas (64) float z0[G];
    alignas (64) float z1[G];

    const __m512 bu0 = _mm512_set1_ps (u0), bu1 = _mm512_set1_ps (u1), bc = _mm512_set1_ps (cond);
    const bool backwards = s0.backwards;
    s0.backwards = ! backwards;
    for (int pass = 0; pass < vectors / perChannel; ++pass)
    {
        const int base = sweepIndex (pass, vectors / perChannel, backwards) * perChannel * 16;
        __m512 a0[perChannel], a1[perChannel];
#pragma GCC unroll 8
        for (int v = 0; v < perChannel; ++v)
        {
            const __m512 bias = _mm512_fmadd_ps (bc, inputRow (w, 2, base + v * 16), inputRow (w, 0, base + v * 16));
            const __m512 audio = inputRow (w, 1, base + v * 16);
            a0[v] = _mm512_fmadd_ps (bu0, audio, bias);
            a1[v] = _mm512_fmadd_ps (bu1, audio, bias);
        }
        for (int n = 0; n < H; ++n)
        {
            const int k = sweepIndex (n, H, backwards);
            const __m512 h0 = _mm512_set1_ps (s0.h[k]), h1 = _mm512_set1_ps (s1.h[k]);
#pragma GCC unroll 8
            for (int v = 0; v < perChannel; ++v)
            {
                const __m512 wk = recurrentRow (w, k, base + v * 16);
                a0[v] = _mm512_fmadd_ps (h0, wk, a0[v]);
                a1[v] = _mm512_fmadd_ps (h1, wk, a1[v]);
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < perChannel; ++v)
        {
            _mm512_store_ps (&z0[base + v * 16], preActivation (w, a0[v], base + v * 16));
            _mm512_store_ps (&z1[base + v * 16], preActivation (w, a1[v], base + v * 16));
        }
    }
    y[0] = activate (w, s0, z0);
    y[1] = activate (w, s1, z1);
}
} // namespace

float lstmStepAvx512_32 (const LstmWeights<32>& w, LstmState<32>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx512_64 (const LstmWeights<64>& w, LstmState<64>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx512_96 (const LstmWeights<96>& w, LstmState<96>& s, float u, float c) noexcept { return step (w, s, u, c); }
void lstmPairStepAvx512_32 (const LstmWeights<32>& w, LstmState<32>& s0, LstmState<32>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
void lstmPairStepAvx512_64 (const LstmWeights<64>& w, LstmState<64>& s0, LstmState<64>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
void lstmPairStepAvx512_96 (const LstmWeights<96>& w, LstmState<96>& s0, LstmState<96>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
