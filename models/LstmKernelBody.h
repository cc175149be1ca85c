// The LSTM steps, written once and compiled per instruction set: included inside an anonymous
// namespace by LstmKernelsAvx2.cpp and LstmKernelsAvx512.cpp, each of which first defines
// `Simd`, its vector type and operations:
//   Vec, lanes                        the vector and its number of floats
//   load, store, set1, zero, add, sub, mul, div, min, max, fmadd, sum (horizontal)
//   widen (lanes 16-bit integers from memory as floats; called only where readsQuantised<H>)
//   readsQuantised<H>                 whether the recurrent rows come from the 16-bit copy
//   singlePass<H>                     vectors of accumulators per pass of the single step
//   unitPasses<H>                     whether its passes run over units, all gates at once
//   pairPass                          vectors per channel per pass of the pair step
// No include guard on purpose. Everything here is internal to the including source, so that no
// code compiled for one instruction set can stand in for another's at link time.

using Vec = Simd::Vec;
constexpr int lanes = Simd::lanes;

// tanh and sigmoid, the same steps as the scalar versions in FastMath.h lane by lane.
inline Vec oddRational (const fastmath::OddRational& r, Vec x) noexcept
{
    const Vec limit = Simd::set1 (r.limit);
    const Vec xc = Simd::min (Simd::max (x, Simd::sub (Simd::zero(), limit)), limit);
    const Vec x2 = Simd::mul (xc, xc);
    const Vec x4 = Simd::mul (x2, x2);
    const Vec x8 = Simd::mul (x4, x4);
    const float* a = r.numerator;
    const float* b = r.denominator;
    const Vec n01 = Simd::fmadd (Simd::set1 (a[1]), x2, Simd::set1 (a[0]));
    const Vec n23 = Simd::fmadd (Simd::set1 (a[3]), x2, Simd::set1 (a[2]));
    const Vec n45 = Simd::fmadd (Simd::set1 (a[5]), x2, Simd::set1 (a[4]));
    const Vec n03 = Simd::fmadd (n23, x4, n01);
    const Vec n46 = Simd::fmadd (Simd::set1 (a[6]), x4, n45);
    const Vec p = Simd::fmadd (n46, x8, n03);
    const Vec d01 = Simd::fmadd (Simd::set1 (b[1]), x2, Simd::set1 (b[0]));
    const Vec d23 = Simd::fmadd (Simd::set1 (b[3]), x2, Simd::set1 (b[2]));
    const Vec q = Simd::fmadd (d23, x4, d01);
    return Simd::div (Simd::mul (xc, p), q);
}

inline Vec tanh (Vec x) noexcept
{
    return oddRational (fastmath::tanhRational, x);
}

inline Vec sigmoid (Vec x) noexcept
{
    return Simd::add (oddRational (fastmath::sigmoidRational, x), Simd::set1 (0.5f));
}

// The k-th of n rows (or passes) in the order of the step's sweep (LstmState::backwards).
inline int sweepIndex (int k, int n, bool backwards) noexcept
{
    return backwards ? n - 1 - k : k;
}

// A pass covers vectors v = 0, 1, ... of gate units from a column `base` that starts a panel
// or lies within one with the whole pass: then vector v sits a fixed distance from the pass's
// first vector in every row, and each row's address is worked out once per pass.
template <int H>
constexpr bool passFitsPanels (int vectors) noexcept
{
    const int width = vectors * lanes;
    return width % LstmWeights<H>::panelWidth == 0 || LstmWeights<H>::panelWidth % width == 0;
}

template <int H>
constexpr int matrixOffset (int v) noexcept
{
    return lstmWeightIndex<H> (0, v * lanes);
}

template <int H>
constexpr int quantisedOffset (int v) noexcept
{
    return lstmQuantisedIndex<H> (0, v * lanes);
}

template <int H>
inline const float* matrixRow (const LstmWeights<H>& w, int r, int base) noexcept
{
    return &w.matrix[0][0][0] + lstmWeightIndex<H> (r, base);
}

// Row r (bias, audio or condition) of vector v of the pass from `base`, in the units the
// recurrent rows are summed in.
template <int H>
inline Vec inputRow (const LstmWeights<H>& w, int r, int base, int v) noexcept
{
    if constexpr (Simd::readsQuantised<H>)
        return Simd::load (&w.inputsQ[r][base + v * lanes]);
    else
        return Simd::load (matrixRow (w, r, base) + matrixOffset<H> (v));
}

// Recurrent row k of the pass from `base` (widened from 16 bits where readsQuantised), and its
// vector v.
template <int H>
struct RecurrentRow
{
    // A type only: no library code is compiled into these sources.
    using Element = std::conditional_t<Simd::readsQuantised<H>, std::int16_t, float>;
    const Element* first;

    RecurrentRow (const LstmWeights<H>& w, int k, int base) noexcept
    {
        if constexpr (Simd::readsQuantised<H>)
            first = &w.recurrentQ[0][0][0] + lstmQuantisedIndex<H> (k, base);
        else
            first = matrixRow (w, LstmWeights<H>::recurrentRow + k, base);
    }

    Vec operator[] (int v) const noexcept
    {
        if constexpr (Simd::readsQuantised<H>)
            return Simd::widen (first + quantisedOffset<H> (v));
        else
            return Simd::load (first + matrixOffset<H> (v));
    }
};

// The pre-activations of vector v of the pass from `base` from their sum.
template <int H>
inline Vec preActivation (const LstmWeights<H>& w, Vec sum, int base, int v) noexcept
{
    if constexpr (Simd::readsQuantised<H>)
        return Simd::mul (sum, Simd::load (&w.columnScale[base + v * lanes]));
    else
        return sum;
}

// Gates from the pre-activations z, new c and h, and the head output.
template <int H>
inline float activate (const LstmWeights<H>& w, LstmState<H>& s, const float* z) noexcept
{
    Vec y = Simd::zero();
    for (int j = 0; j < H; j += lanes)
    {
        const Vec i = sigmoid (Simd::load (&z[j]));
        const Vec f = sigmoid (Simd::load (&z[H + j]));
        const Vec g = tanh (Simd::load (&z[2 * H + j]));
        const Vec o = sigmoid (Simd::load (&z[3 * H + j]));
        const Vec c = Simd::fmadd (f, Simd::load (&s.c[j]), Simd::mul (i, g));
        const Vec h = Simd::mul (o, tanh (c));
        Simd::store (&s.c[j], c);
        Simd::store (&s.h[j], h);
        y = Simd::fmadd (h, Simd::load (&w.head[j]), y);
    }
    return Simd::sum (y) + w.headBias;
}

// A network whose gate columns fit one panel, in passes that each hold all four gates of a run
// of units and activate them straight away: the activations of one pass overlap the multiply-adds
// of the next, and the next step's first rows (the units finished first) are ready early. The
// new h of the earlier passes waits in registers until the last pass has read the old one.
// Every step runs forwards: the weights stay in the first-level cache.
template <int H>
inline float unitPassStep (const LstmWeights<H>& w, LstmState<H>& s, float u, float cond) noexcept
{
    static_assert (LstmWeights<H>::panels == 1);
    constexpr int perPass = Simd::template singlePass<H>;
    constexpr int groups = perPass / 4; // vectors of each gate in a pass
    static_assert (perPass % 4 == 0 && H % (groups * lanes) == 0);
    constexpr int unitsPerPass = groups * lanes;
    constexpr int passes = H / unitsPerPass;
    Vec held[H / lanes];

    const Vec bu = Simd::set1 (u), bc = Simd::set1 (cond);
    const float* m = &w.matrix[0][0][0];
    constexpr int W = LstmWeights<H>::panelWidth;
    Vec y = Simd::zero();
#pragma GCC unroll 4
    for (int pass = 0; pass < passes; ++pass)
    {
        const int u0 = pass * unitsPerPass;
        Vec acc[perPass];
#pragma GCC unroll 8
        for (int v = 0; v < perPass; ++v)
        {
            const int q = (v / groups) * H + u0 + (v % groups) * lanes;
            acc[v] = Simd::fmadd (bc, Simd::load (m + 2 * W + q), Simd::fmadd (bu, Simd::load (m + W + q), Simd::load (m + q)));
        }
        for (int k = 0; k < H; ++k)
        {
            const Vec hk = Simd::set1 (s.h[k]);
            const float* row = m + (LstmWeights<H>::recurrentRow + k) * W + u0;
#pragma GCC unroll 8
            for (int v = 0; v < perPass; ++v)
                acc[v] = Simd::fmadd (hk, Simd::load (row + (v / groups) * H + (v % groups) * lanes), acc[v]);
        }
        if (pass == passes - 1)
        {
#pragma GCC unroll 8
            for (int j = 0; j < u0; j += lanes)
                Simd::store (&s.h[j], held[j / lanes]);
        }
#pragma GCC unroll 4
        for (int g = 0; g < groups; ++g)
        {
            const int j = u0 + g * lanes;
            const Vec i = sigmoid (acc[g]);
            const Vec f = sigmoid (acc[groups + g]);
            const Vec gg = tanh (acc[2 * groups + g]);
            const Vec o = sigmoid (acc[3 * groups + g]);
            const Vec c = Simd::fmadd (f, Simd::load (&s.c[j]), Simd::mul (i, gg));
            const Vec h = Simd::mul (o, tanh (c));
            Simd::store (&s.c[j], c);
            if (pass == passes - 1)
                Simd::store (&s.h[j], h);
            else
                held[j / lanes] = h;
            y = Simd::fmadd (h, Simd::load (&w.head[j]), y);
        }
    }
    return Simd::sum (y) + w.headBias;
}

// The gate pre-activations in passes of singlePass<H> vectors of accumulators, each pass over
// all rows (or the step above where unitPasses<H>).
template <int H>
inline float step (const LstmWeights<H>& w, LstmState<H>& s, float u, float cond) noexcept
{
    if constexpr (Simd::template unitPasses<H>)
        return unitPassStep (w, s, u, cond);
    constexpr int G = LstmWeights<H>::gates;
    constexpr int vectors = G / lanes;
    constexpr int perPass = Simd::template singlePass<H>;
    constexpr int passes = vectors / perPass;
    static_assert (vectors % perPass == 0 && passFitsPanels<H> (perPass));
    alignas (64) float z[G];

    const Vec bu = Simd::set1 (u), bc = Simd::set1 (cond);
    const bool backwards = s.backwards;
    s.backwards = ! backwards;
    for (int pass = 0; pass < passes; ++pass)
    {
        const int base = sweepIndex (pass, passes, backwards) * perPass * lanes;
        Vec acc[perPass];
#pragma GCC unroll 24
        for (int v = 0; v < perPass; ++v)
            acc[v] = Simd::fmadd (bc, inputRow (w, 2, base, v), Simd::fmadd (bu, inputRow (w, 1, base, v), inputRow (w, 0, base, v)));
        for (int n = 0; n < H; ++n)
        {
            const int k = sweepIndex (n, H, backwards);
            const Vec hk = Simd::set1 (s.h[k]);
            const RecurrentRow<H> row (w, k, base);
#pragma GCC unroll 24
            for (int v = 0; v < perPass; ++v)
                acc[v] = Simd::fmadd (hk, row[v], acc[v]);
        }
#pragma GCC unroll 24
        for (int v = 0; v < perPass; ++v)
            Simd::store (&z[base + v * lanes], preActivation (w, acc[v], base, v));
    }

    return activate (w, s, z);
}

// Both channels of a stereo pair in one pass over the weights: the matrix is streamed from
// the cache once for two networks, which is what bounds the larger sizes.
template <int H>
inline void pairStep (const LstmWeights<H>& w, LstmState<H>& s0, LstmState<H>& s1, float u0, float u1, float cond, float* y) noexcept
{
    constexpr int G = LstmWeights<H>::gates;
    constexpr int vectors = G / lanes;
    constexpr int perChannel = Simd::pairPass;
    constexpr int passes = vectors / perChannel;
    static_assert (vectors % perChannel == 0 && passFitsPanels<H> (perChannel));
    alignas (64) float z0[G];
    alignas (64) float z1[G];

    const Vec bu0 = Simd::set1 (u0), bu1 = Simd::set1 (u1), bc = Simd::set1 (cond);
    const bool backwards = s0.backwards;
    s0.backwards = ! backwards;
    for (int pass = 0; pass < passes; ++pass)
    {
        const int base = sweepIndex (pass, passes, backwards) * perChannel * lanes;
        Vec a0[perChannel], a1[perChannel];
#pragma GCC unroll 8
        for (int v = 0; v < perChannel; ++v)
        {
            const Vec bias = Simd::fmadd (bc, inputRow (w, 2, base, v), inputRow (w, 0, base, v));
            const Vec audio = inputRow (w, 1, base, v);
            a0[v] = Simd::fmadd (bu0, audio, bias);
            a1[v] = Simd::fmadd (bu1, audio, bias);
        }
        for (int n = 0; n < H; ++n)
        {
            const int k = sweepIndex (n, H, backwards);
            const Vec h0 = Simd::set1 (s0.h[k]), h1 = Simd::set1 (s1.h[k]);
            const RecurrentRow<H> row (w, k, base);
#pragma GCC unroll 8
            for (int v = 0; v < perChannel; ++v)
            {
                const Vec wk = row[v];
                a0[v] = Simd::fmadd (h0, wk, a0[v]);
                a1[v] = Simd::fmadd (h1, wk, a1[v]);
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < perChannel; ++v)
        {
            Simd::store (&z0[base + v * lanes], preActivation (w, a0[v], base, v));
            Simd::store (&z1[base + v * lanes], preActivation (w, a1[v], base, v));
        }
    }
    y[0] = activate (w, s0, z0);
    y[1] = activate (w, s1, z1);
}
