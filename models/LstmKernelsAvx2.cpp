// AVX2+FMA build of the LSTM step: 8 output units per vector. Compiled with -mavx2 -mfma
// (models/KernelFlags.cmake) and only called after the CPU check, so nothing in here may be
// shared with baseline code: no library templates, everything internal but the entry points.
#include "models/FastMath.h"
#include "models/LstmWeights.h"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace
{
struct Simd
{
    using Vec = __m256;
    static constexpr int lanes = 8;

    static Vec load (const float* p) noexcept { return _mm256_load_ps (p); }
    static void store (float* p, Vec v) noexcept { _mm256_store_ps (p, v); }
    static Vec set1 (float x) noexcept { return _mm256_set1_ps (x); }
    static Vec zero() noexcept { return _mm256_setzero_ps(); }
    static Vec add (Vec a, Vec b) noexcept { return _mm256_add_ps (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm256_sub_ps (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm256_mul_ps (a, b); }
    static Vec div (Vec a, Vec b) noexcept { return _mm256_div_ps (a, b); }
    static Vec min (Vec a, Vec b) noexcept { return _mm256_min_ps (a, b); }
    static Vec max (Vec a, Vec b) noexcept { return _mm256_max_ps (a, b); }
    static Vec fmadd (Vec a, Vec b, Vec c) noexcept { return _mm256_fmadd_ps (a, b, c); }
    static Vec widen (const std::int16_t* p) noexcept
    {
        return _mm256_cvtepi32_ps (_mm256_cvtepi16_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (p))));
    }
    static float sum (Vec y) noexcept
    {
        __m128 s = _mm_add_ps (_mm256_castps256_ps128 (y), _mm256_extractf128_ps (y, 1));
        s = _mm_add_ps (s, _mm_movehl_ps (s, s));
        s = _mm_add_ss (s, _mm_shuffle_ps (s, s, 1));
        return _mm_cvtss_f32 (s);
    }

    // With 8 lanes the widening of the 16-bit copy cost more than the stream it saved.
    template <int H>
    static constexpr bool readsQuantised = false;
    // Eight accumulators per pass keep both FMA pipes busy through the 4-cycle latency.
    template <int H>
    static constexpr int singlePass = 8;
    // At 32 units, passes over 16 units at a time let the activations (about a third of the
    // multiply units' work in a step) overlap the products: 6 % faster.
    template <int H>
    static constexpr bool unitPasses = H == 32;
    static constexpr int pairPass = 4;
};

#include "models/LstmKernelBody.h"
} // namespace

// Plain functions with external linkage, named as LstmKernels.cpp declares them; H is deduced from
// the weights, which instantiates the internal template for that size.
float lstmStepAvx2_32 (const LstmWeights<32>& w, LstmState<32>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx2_64 (const LstmWeights<64>& w, LstmState<64>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx2_96 (const LstmWeights<96>& w, LstmState<96>& s, float u, float c) noexcept { return step (w, s, u, c); }
void lstmPairStepAvx2_32 (const LstmWeights<32>& w, LstmState<32>& s0, LstmState<32>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
void lstmPairStepAvx2_64 (const LstmWeights<64>& w, LstmState<64>& s0, LstmState<64>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
void lstmPairStepAvx2_96 (const LstmWeights<96>& w, LstmState<96>& s0, LstmState<96>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
