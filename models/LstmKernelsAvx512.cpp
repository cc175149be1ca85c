// AVX-512 build of the LSTM step: 16 output units per vector. Compiled with -mavx512f
// (models/KernelFlags.cmake) and only called after the CPU check, so nothing in here may be
// shared with baseline code: no library templates, everything internal but the entry points.
// GCC 12 reports the deliberately undefined operand inside several AVX-512 intrinsics
// (min, max) as uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "models/FastMath.h"
#include "models/LstmWeights.h"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace
{
struct Simd
{
    using Vec = __m512;
    static constexpr int lanes = 16;

    static Vec load (const float* p) noexcept { return _mm512_load_ps (p); }
    static void store (float* p, Vec v) noexcept { _mm512_store_ps (p, v); }
    static Vec set1 (float x) noexcept { return _mm512_set1_ps (x); }
    static Vec zero() noexcept { return _mm512_setzero_ps(); }
    static Vec add (Vec a, Vec b) noexcept { return _mm512_add_ps (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm512_sub_ps (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm512_mul_ps (a, b); }
    static Vec div (Vec a, Vec b) noexcept { return _mm512_div_ps (a, b); }
    static Vec min (Vec a, Vec b) noexcept { return _mm512_min_ps (a, b); }
    static Vec max (Vec a, Vec b) noexcept { return _mm512_max_ps (a, b); }
    static Vec fmadd (Vec a, Vec b, Vec c) noexcept { return _mm512_fmadd_ps (a, b, c); }
    static Vec widen (const std::int16_t* p) noexcept
    {
        return _mm512_cvtepi32_ps (_mm512_cvtepi16_epi32 (_mm256_load_si256 (reinterpret_cast<const __m256i*> (p))));
    }
    static float sum (Vec y) noexcept { return _mm512_reduce_add_ps (y); }

    // From 64 units on the matrix no longer fits the first-level cache and the step waits on the
    // second level: there the 16-bit copy of the recurrent rows pays for its widening.
    template <int H>
    static constexpr bool readsQuantised = H >= 64;
    // All output groups in one pass (up to 24 accumulators of the 32 registers): every panel is
    // streamed at once, which keeps more loads in flight than panel after panel.
    template <int H>
    static constexpr int singlePass = LstmWeights<H>::gates / lanes;
    // (One pass holds every gate at 32 units already.)
    template <int H>
    static constexpr bool unitPasses = false;
    static constexpr int pairPass = 8;
};

#include "models/LstmKernelBody.h"
} // namespace

float lstmStepAvx512_32 (const LstmWeights<32>& w, LstmState<32>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx512_64 (const LstmWeights<64>& w, LstmState<64>& s, float u, float c) noexcept { return step (w, s, u, c); }
float lstmStepAvx512_96 (const LstmWeights<96>& w, LstmState<96>& s, float u, float c) noexcept { return step (w, s, u, c); }
void lstmPairStepAvx512_32 (const LstmWeights<32>& w, LstmState<32>& s0, LstmState<32>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
void lstmPairStepAvx512_64 (const LstmWeights<64>& w, LstmState<64>& s0, LstmState<64>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
void lstmPairStepAvx512_96 (const LstmWeights<96>& w, LstmState<96>& s0, LstmState<96>& s1, float u0, float u1, float c, float* y) noexcept { pairStep (w, s0, s1, u0, u1, c, y); }
