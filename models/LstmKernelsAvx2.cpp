// AVX2+FMA build of the LSTM step: 8 output units per vector. Compiled with -mavx2 -mfma
// (models/KernelFlags.cmake) and only called after the CPU check, so nothing in here may be
// shared with baseline code: no library templates, everything internal but the entry points.
#include "models/FastMathAvx2.h"
#include "models/LstmWeights.h"

#include <immintrin.h>

namespace
{
namespace fm = fastmath::avx2;

// Eight accumulators per pass keep both FMA pipes busy through the 4-cycle latency.
constexpr int vectorsPerPass = 8;

// The k-th of n rows (or passes) in the order of the step's sweep (LstmState::backwards).
inline int sweepIndex (int k, int n, bool backwards) noexcept
{
    // With n = 4 a backwards sweep visits 3, 2, 1, 0.
    return backwards ? n - 1 - k : k;
}

// Gates from the pre-activations z, new c and h, and the head output.
template <int H>
inline const float& at (const LstmWeights<H>& w, int r, int q) noexcept
{
    // Treats the matrix as one flat float array. The loader in LstmModelSet.cpp writes through the
    // same lstmWeightIndex, so a change of layout there reaches both sides; the vector loads below
    // also need neighbouring gate units of a row to lie side by side.
    return (&w.matrix[0][0][0])[lstmWeightIndex<H> (r, q)];
}

// Turns the four blocks of z (input gate, forget gate, candidate, output gate) into the new state,
// eight units at a time. It overwrites s.c and s.h, so it must run after the last read of the old
// h. The loads and stores are the aligned kind: z, c, h and head need 32-byte alignment.
template <int H>
inline float activate (const LstmWeights<H>& w, LstmState<H>& s, const float* z) noexcept
{
    __m256 y = _mm256_setzero_ps();
    for (int j = 0; j < H; j += 8)
    {
        const __m256 i = fm::sigmoid (_mm256_load_ps (&z[j]));
        const __m256 f = fm::sigmoid (_mm256_load_ps (&z[H + j]));
        const __m256 g = fm::tanh (_mm256_load_ps (&z[2 * H + j]));
        const __m256 o = fm::sigmoid (_mm256_load_ps (&z[3 * H + j]));
        const __m256 c = _mm256_fmadd_ps (f, _mm256_load_ps (&s.c[j]), _mm256_mul_ps (i, g));
        const __m256 h = _mm256_mul_ps (o, fm::tanh (c));
        _mm256_store_ps (&s.c[j], c);
        _mm256_store_ps (&s.h[j], h);
        y = _mm256_fmadd_ps (h, _mm256_load_ps (&w.head[j]), y);
    }

    // Adds the eight lanes by halving: lanes 1 to 8 become 6, 8, 10, 12, then 16 and 20 in the low
    // two, then 36.
    __m128 sum = _mm_add_ps (_mm256_castps256_ps128 (y), _mm256_extractf128_ps (y, 1));
    sum = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
    sum = _mm_add_ss (sum, _mm_shuffle_ps (sum, sum, 1));
    return _mm_cvtss_f32 (sum) + w.headBias;
}

template <int H>
inline float step (const LstmWeights<H>& w, LstmState<H>& s, float u, float cond) noexcept
{
    constexpr int G = LstmWeights<H>::gates;
    constexpr int vectors = G / 8;
    // The passes must cover z exactly, as a remainder would be left uninitialised. H = 32 gives
    // 128 gate units, 16 vectors and 2 passes.
    static_assert (vectors % vectorsPerPass == 0);
    alignas (64) float z[G];

    const __m256 bu = _mm256_set1_ps (u), bc = _mm256_set1_ps (cond);
    // The direction flips on each step, so a step begins with the weights the previous one touched
    // last, the likeliest to be still in the cache. The order of the additions changes with it, so
    // the last bits of a sum may depend on the direction.
    const bool backwards = s.backwards;
    s.backwards = ! backwards;
    for (int pass = 0; pass < vectors / vectorsPerPass; ++pass)
    {
        // First gate unit of the pass: with H = 64 there are 4 passes of 64 units, and a backwards
        // sweep starts at 192.
        const int base = sweepIndex (pass, vectors / vectorsPerPass, backwards) * vectorsPerPass * 8;
        __m256 acc[vectorsPerPass];
#pragma GCC unroll 8
        for (int v = 0; v < vectorsPerPass; ++v)
        {
            acc[v] = _mm256_load_ps (&at (w, 0, base + v * 8));
            acc[v] = _mm256_fmadd_ps (bu, _mm256_load_ps (&at (w, 1, base + v * 8)), acc[v]);
            acc[v] = _mm256_fmadd_ps (bc, _mm256_load_ps (&at (w, 2, base + v * 8)), acc[v]);
        }
        for (int n = 0; n < H; ++n)
        {
            const int k = sweepIndex (n, H, backwards);
            const __m256 hk = _mm256_broadcast_ss (&s.h[k]);
            // One pointer serves the whole pass, which relies on the 64 gate units from base being
            // contiguous within a row.
            const float* row = &at (w, LstmWeights<H>::recurrentRow + k, base);
#pragma GCC unroll 8
            for (int v = 0; v < vectorsPerPass; ++v)
                acc[v] = _mm256_fmadd_ps (hk, _mm256_load_ps (row + v * 8), acc[v]);
        }
#pragma GCC unroll 8
        for (int v = 0; v < vectorsPerPass; ++v)
            _mm256_store_ps (&z[base + v * 8], acc[v]);
    }

    return activate (w, s, z);
}

// Both channels of a stereo pair in one pass over the weights: the matrix is streamed from
// the cache once for two networks, which is what bounds the larger sizes.
template <int H>
inline void pairStep (const LstmWeights<H>& w, LstmState<H>& s0, LstmState<H>& s1, float u0, float u1, float cond, float* y) noexcept
{
    constexpr int G = LstmWeights<H>::gates;
    constexpr int vectors = G / 8;
    // Four vectors for each of two channels make the same eight accumulators as in step, leaving
    // room among the 16 vector registers for h0, h1 and the shared weight.
    constexpr int perChannel = 4;
    static_assert (vectors % perChannel == 0);
    alignas (64) float z0[G];
    alignas (64) float z1[G];

    const __m256 bu0 = _mm256_set1_ps (u0), bu1 = _mm256_set1_ps (u1), bc = _mm256_set1_ps (cond);
    // s0 alone decides the direction for both channels; s1.backwards is neither read nor changed.
    const bool backwards = s0.backwards;
    s0.backwards = ! backwards;
    for (int pass = 0; pass < vectors / perChannel; ++pass)
    {
        const int base = sweepIndex (pass, vectors / perChannel, backwards) * perChannel * 8;
        __m256 a0[perChannel], a1[perChannel];
#pragma GCC unroll 8
        for (int v = 0; v < perChannel; ++v)
        {
            // The condition is common to both channels, so its product and the bias are summed
            // once and only the input term differs.
            const __m256 bias = _mm256_fmadd_ps (bc, _mm256_load_ps (&at (w, 2, base + v * 8)), _mm256_load_ps (&at (w, 0, base + v * 8)));
            const __m256 audio = _mm256_load_ps (&at (w, 1, base + v * 8));
            a0[v] = _mm256_fmadd_ps (bu0, audio, bias);
            a1[v] = _mm256_fmadd_ps (bu1, audio, bias);
        }
        for (int n = 0; n < H; ++n)
        {
            const int k = sweepIndex (n, H, backwards);
            const __m256 h0 = _mm256_set1_ps (s0.h[k]), h1 = _mm256_set1_ps (s1.h[k]);
            const float* row = &at (w, LstmWeights<H>::recurrentRow + k, base);
#pragma GCC unroll 8
            for (int v = 0; v < perChannel; ++v)
            {
                // Loaded once and used for both channels, which is the saving over two single
                // steps.
                const __m256 wk = _mm256_load_ps (row + v * 8);
                a0[v] = _mm256_fmadd_ps (h0, wk, a0[v]);
                a1[v] = _mm256_fmadd_ps (h1, wk, a1[v]);
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < perChannel; ++v)
        {
            _mm256_store_ps (&z0[base + v * 8], a0[v]);
            _mm256_store_ps (&z1[base + v * 8], a1[v]);
        }
    }
    // Both sums are complete by now, so overwriting the states can no longer disturb them.
    y[0] = activate (w, s0, z0);
    y[1] = activate (w, s1, z1);
}
} // namespace

// Plain functions with external linkage, named as LstmKernels.cpp declares them; H is deduced from
// the weights, which instantiates the internal template for that size.
float lstmStepAvx2_32 (const LstmWeights<32>& w, LstmState<32>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx2_64 (const LstmWeights<64>& w, LstmState<64>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx2_96 (const LstmWeights<96>& w, LstmState<96>& s, float u, float c) noexcept { return step (w, s, u, c); }
void lstmPairStepAvx2_32 (const LstmWeights<32>& w, LstmState<32>& s0, LstmState<32>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
void lstmPairStepAvx2_64 (const LstmWeights<64>& w, LstmState<64>& s0, LstmState<64>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
void lstmPairStepAvx2_96 (const LstmWeights<96>& w, LstmState<96>& s0, LstmState<96>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
