/*
 * Holds the portable LSTM step and maps each kernel path and network size to a step function. The
 * vector builds live behind plain functions named by path and size, and the step and pairStep
 * specialisations hand out pointers to them or to the portable templates. Each lookup goes through
 * one cached CPU check, so a path the processor lacks falls back to the portable code instead of
 * reaching an illegal instruction. Callers keep the pointer, which leaves no path test inside the
 * step itself.
 */
#include "models/LstmKernels.h"

#include "models/FastMath.h"

// Exported by the instruction-set specific sources.
float lstmStepAvx2_32 (const LstmWeights<32>&, LstmState<32>&, float, float) noexcept;
float lstmStepAvx2_64 (const LstmWeights<64>&, LstmState<64>&, float, float) noexcept;
float lstmStepAvx2_96 (const LstmWeights<96>&, LstmState<96>&, float, float) noexcept;
float lstmStepAvx512_32 (const LstmWeights<32>&, LstmState<32>&, float, float) noexcept;
float lstmStepAvx512_64 (const LstmWeights<64>&, LstmState<64>&, float, float) noexcept;
float lstmStepAvx512_96 (const LstmWeights<96>&, LstmState<96>&, float, float) noexcept;
void lstmPairStepAvx2_32 (const LstmWeights<32>&, LstmState<32>&, LstmState<32>&, float, float, float, float*) noexcept;
void lstmPairStepAvx2_64 (const LstmWeights<64>&, LstmState<64>&, LstmState<64>&, float, float, float, float*) noexcept;
void lstmPairStepAvx2_96 (const LstmWeights<96>&, LstmState<96>&, LstmState<96>&, float, float, float, float*) noexcept;
void lstmPairStepAvx512_32 (const LstmWeights<32>&, LstmState<32>&, LstmState<32>&, float, float, float, float*) noexcept;
void lstmPairStepAvx512_64 (const LstmWeights<64>&, LstmState<64>&, LstmState<64>&, float, float, float, float*) noexcept;
void lstmPairStepAvx512_96 (const LstmWeights<96>&, LstmState<96>&, LstmState<96>&, float, float, float, float*) noexcept;

namespace
{
// Advances one state in place and returns the head's output. The weighted sums of all four gates
// go into z before the state is touched, because every panel reads the previous step's s.h;
// updating h earlier would mix two time steps.
template <int H>
float portableStep (const LstmWeights<H>& w, LstmState<H>& s, float u, float cond) noexcept
{
    constexpr int G = LstmWeights<H>::gates;
    alignas (64) float z[G];
    constexpr int W = LstmWeights<H>::panelWidth;
    for (int p = 0; p < LstmWeights<H>::panels; ++p)
    {
        // Panel p holds the weights of gate units p * W to p * W + W - 1, one row per input, so zp
        // is the matching slice of z.
        const auto& panel = w.matrix[p];
        float* zp = z + p * W;
        for (int q = 0; q < W; ++q)
            zp[q] = panel[0][q] + u * panel[1][q] + cond * panel[2][q];
        // The state unit is the outer loop so that the inner one walks contiguous weights and
        // sums, which suits vectorising.
        for (int k = 0; k < H; ++k)
        {
            const float hk = s.h[k];
            const float* row = panel[LstmWeights<H>::recurrentRow + k];
            for (int q = 0; q < W; ++q)
                zp[q] += hk * row[q];
        }
    }

    // Gates first, the head's sum apart: a loop without the reduction vectorises.
    for (int j = 0; j < H; ++j)
    {
        // z is four blocks of H: input gate, forget gate, candidate, output gate. With H = 32 they
        // start at 0, 32, 64 and 96.
        const float i = fastmath::sigmoid (z[j]);
        const float f = fastmath::sigmoid (z[H + j]);
        const float g = fastmath::tanh (z[2 * H + j]);
        const float o = fastmath::sigmoid (z[3 * H + j]);
        const float c = f * s.c[j] + i * g;
        s.c[j] = c;
        s.h[j] = o * fastmath::tanh (c);
    }
    float y = 0.0f;
    for (int j = 0; j < H; ++j)
        y += w.head[j] * s.h[j];
    return y + w.headBias;
}

// Runs the two states one after the other on shared weights and conditioning; y must have room for
// two floats.
template <int H>
void portablePairStep (const LstmWeights<H>& w, LstmState<H>& s0, LstmState<H>& s1, float u0, float u1, float cond, float* y) noexcept
{
    y[0] = portableStep (w, s0, u0, cond);
    y[1] = portableStep (w, s1, u1, cond);
}

// AVX2 alone is not enough, since that build also uses fused multiply-add.
bool cpuHas (KernelPath path) noexcept
{
    switch (path)
    {
        case KernelPath::portable: return true;
        case KernelPath::avx2: return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case KernelPath::avx512: return __builtin_cpu_supports ("avx512f");
    }
    return false;
}
} // namespace

// The table is filled on the first call and then only read. It is indexed by the enumerator's
// value, so its order must follow KernelPath.
bool LstmKernels::isSupported (KernelPath path) noexcept
{
    static const bool supported[3] = { true, cpuHas (KernelPath::avx2), cpuHas (KernelPath::avx512) };
    return supported[static_cast<int> (path)];
}

// Tests the widest path first; a processor with AVX-512 normally has AVX2 too, so the reverse
// order would never reach AVX-512 there.
KernelPath LstmKernels::best() noexcept
{
    if (isSupported (KernelPath::avx512))
        return KernelPath::avx512;
    if (isSupported (KernelPath::avx2))
        return KernelPath::avx2;
    return KernelPath::portable;
}

const char* LstmKernels::name (KernelPath path) noexcept
{
    switch (path)
    {
        case KernelPath::portable: return "portable";
        case KernelPath::avx2: return "avx2";
        case KernelPath::avx512: return "avx512";
    }
    return "";
}

// H is pasted into the entry point's name, as in lstmStepAvx2_64, so it has to be a literal
// number.
#define VELTRANE_LSTM_STEP(H)                                                   \
    template <>                                                                 \
    LstmStepFunction<H> LstmKernels::step<H> (KernelPath path) noexcept         \
    {                                                                           \
        if (path == KernelPath::avx512 && isSupported (path))                   \
            return &lstmStepAvx512_##H;                                         \
        if (path == KernelPath::avx2 && isSupported (path))                     \
            return &lstmStepAvx2_##H;                                           \
        return &portableStep<H>;                                                \
    }                                                                           \
    template <>                                                                 \
    LstmPairStepFunction<H> LstmKernels::pairStep<H> (KernelPath path) noexcept \
    {                                                                           \
        if (path == KernelPath::avx512 && isSupported (path))                   \
            return &lstmPairStepAvx512_##H;                                     \
        if (path == KernelPath::avx2 && isSupported (path))                     \
            return &lstmPairStepAvx2_##H;                                       \
        return &portablePairStep<H>;                                            \
    }

// These sizes must match the specialisations declared in the header and the vector entry points
// declared above.
VELTRANE_LSTM_STEP (32)
VELTRANE_LSTM_STEP (64)
VELTRANE_LSTM_STEP (96)
#undef VELTRANE_LSTM_STEP
