/*
 * Designs and runs a symmetric FIR filter at the oversampled rate that lifts the treble lost to
 * antiderivative anti-aliasing. design() picks the length for the oversampling factor, has
 * solveCoefficients() fit the taps by weighted least squares, and works out the padding that makes
 * the whole delay a whole number of base-rate samples. setDesign() installs the result and clears
 * the channel histories. processBlock() then filters in place, either sample by sample through
 * process() or in chunks with AVX2 or AVX-512. Both routes keep the same history and add terms in
 * the same order, so they can be mixed between blocks.
 */
#include "dsp/AdaaCompensationFir.h"
#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
// Without this macro the vector code is left out and processBlock() always goes through process().
#define VELTRANE_FIR_AVX2 1
#endif

namespace
{
constexpr double pi = 3.14159265358979323846;

#if VELTRANE_FIR_AVX2
bool cpuHasAvx2() noexcept
{
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool has = __builtin_cpu_supports ("avx2");
    return has;
}

bool cpuHasAvx512() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx512f");
    return has;
}

// Outputs j = 0 .. count-1 of a window whose output j's oldest input is window[j] and newest
// window[j + taps - 1]: y = ((s0 + s1) + (s2 + s3)), partial sum r taking the taps m = r mod 4
// in rising order, each term (newest-first + oldest-first) * h[m], as process() adds them.
// AVX2 without FMA, so each lane rounds as the scalar sum does.
__attribute__ ((target ("avx2"))) void symmetricSumsAvx2 (const double* window, const double* h, int taps, int half, double* y, int count) noexcept
{
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        // Four neighbouring outputs are computed at once: a load at newest - m fetches tap m's
        // input for outputs j to j + 3, so the vectors slide along the window while the
        // coefficient stays the same in all lanes.
        const double* newest = window + j + taps - 1;
        const double* oldest = window + j;
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
        // Each pass reads h[m] to h[m + 3], so half must be a multiple of four; design() uses 32
        // or 16.
        for (int m = 0; m < half; m += 4)
        {
            s0 = _mm256_add_pd (s0, _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (newest - m), _mm256_loadu_pd (oldest + m)), _mm256_set1_pd (h[m])));
            s1 = _mm256_add_pd (s1, _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (newest - m - 1), _mm256_loadu_pd (oldest + m + 1)), _mm256_set1_pd (h[m + 1])));
            s2 = _mm256_add_pd (s2, _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (newest - m - 2), _mm256_loadu_pd (oldest + m + 2)), _mm256_set1_pd (h[m + 2])));
            s3 = _mm256_add_pd (s3, _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (newest - m - 3), _mm256_loadu_pd (oldest + m + 3)), _mm256_set1_pd (h[m + 3])));
        }
        _mm256_storeu_pd (y + j, _mm256_add_pd (_mm256_add_pd (s0, s1), _mm256_add_pd (s2, s3)));
    }
    // The last one to three outputs use the same four partial sums, so a sample's rounding does
    // not depend on where it falls in a chunk.
    for (; j < count; ++j)
    {
        const double* newest = window + j + taps - 1;
        const double* oldest = window + j;
        double s[4] {};
        for (int m = 0; m < half; ++m)
            s[m & 3] += (newest[-m] + oldest[m]) * h[m];
        y[j] = (s[0] + s[1]) + (s[2] + s[3]);
    }
}

// The same with eight outputs to a vector (the file is built without contraction, which the
// AVX-512 target would otherwise allow).
__attribute__ ((target ("avx512f"))) void symmetricSumsAvx512 (const double* window, const double* h, int taps, int half, double* y, int count) noexcept
{
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const double* newest = window + j + taps - 1;
        const double* oldest = window + j;
        __m512d s0 = _mm512_setzero_pd(), s1 = _mm512_setzero_pd(), s2 = _mm512_setzero_pd(), s3 = _mm512_setzero_pd();
        for (int m = 0; m < half; m += 4)
        {
            s0 = _mm512_add_pd (s0, _mm512_mul_pd (_mm512_add_pd (_mm512_loadu_pd (newest - m), _mm512_loadu_pd (oldest + m)), _mm512_set1_pd (h[m])));
            s1 = _mm512_add_pd (s1, _mm512_mul_pd (_mm512_add_pd (_mm512_loadu_pd (newest - m - 1), _mm512_loadu_pd (oldest + m + 1)), _mm512_set1_pd (h[m + 1])));
            s2 = _mm512_add_pd (s2, _mm512_mul_pd (_mm512_add_pd (_mm512_loadu_pd (newest - m - 2), _mm512_loadu_pd (oldest + m + 2)), _mm512_set1_pd (h[m + 2])));
            s3 = _mm512_add_pd (s3, _mm512_mul_pd (_mm512_add_pd (_mm512_loadu_pd (newest - m - 3), _mm512_loadu_pd (oldest + m + 3)), _mm512_set1_pd (h[m + 3])));
        }
        _mm512_storeu_pd (y + j, _mm512_add_pd (_mm512_add_pd (s0, s1), _mm512_add_pd (s2, s3)));
    }
    // Up to seven outputs remain. Moving the window on by j puts the oldest input of the next
    // output at index 0, as the AVX2 version expects.
    if (j < count)
        symmetricSumsAvx2 (window + j, h, taps, half, y + j, count - j);
}
#endif
} // namespace

// Builds the normal equations a * h = b from sampled frequencies and solves them. Only the first k
// rows and columns are used, so halfTaps must not exceed maxHalf. On false, h has not been
// touched.
bool AdaaCompensationFir::solveCoefficients (int factor, int halfTaps, std::array<double, maxHalf>& h)
{
    const int k = halfTaps;
    double a[maxHalf][maxHalf] {};
    double b[maxHalf] {};
    double g[maxHalf] {};

    // The response of a symmetric filter of even length is a sum of cosines, one for each tap
    // pair, with the pair's distance from the centre as its rate. For k = 16 the outermost pair (n
    // = 0) lies 15.5 samples out and the innermost (n = 15) 0.5.
    auto basis = [k, &g] (double w) {
        for (int n = 0; n < k; ++n)
            g[n] = 2.0 * std::cos ((k - 0.5 - n) * w);
    };
    auto accumulate = [k, &a, &b, &g] (double weight, double desired) {
        for (int r = 0; r < k; ++r)
        {
            for (int c = 0; c < k; ++c)
                a[r][c] += weight * g[r] * g[c];
            b[r] += weight * g[r] * desired;
        }
    };

    // Passband: invert the ADAA droop up to the original Nyquist.
    for (int i = 0; i < 64; ++i)
    {
        // Samples the middle of 64 equal strips between 0 and pi / factor, so neither end is hit
        // exactly.
        const double w = (i + 0.5) * (pi / factor) / 64.0;
        basis (w);
        // The target is the inverse of the cos (w / 2) droop. At the top of the band that is 1 /
        // cos (pi / 4) = 1.41 for factor 2, but only 1.08 for factor 4.
        accumulate (1.0, 1.0 / std::cos (w / 2.0));
    }

    // Stopband: keep the boost out of the band the down-sampler removes anyway.
    const bool twoTimes = factor == 2;
    // In both cases 64 steps of dw reach from ws to pi: for factor 2, 2.1991 + 64 * 0.014726 =
    // 3.1416. Frequencies between the passband edge and ws are left out of the fit, which gives
    // the filter room to fall.
    const double ws = twoTimes ? 0.7 * pi : pi / 2.0;
    const double dw = twoTimes ? pi / 64.0 - 0.03436116964863836 : pi / 128.0;
    for (int j = 0; j < 64; ++j)
    {
        basis (ws + (j + 0.5) * dw);
        // Errors here weigh five times as much as in the passband. A desired gain of 0 adds to the
        // matrix but nothing to b.
        accumulate (5.0, 0.0);
    }

    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < k; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < k; ++r)
            if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                pivot = r;
        // A column with no usable pivot means the equations have no unique solution, and dividing
        // by it would spread huge or infinite values.
        if (std::abs (a[pivot][col]) < 1e-30)
            return false;
        if (pivot != col)
        {
            for (int c = 0; c < k; ++c)
                std::swap (a[col][c], a[pivot][c]);
            std::swap (b[col], b[pivot]);
        }
        for (int r = col + 1; r < k; ++r)
        {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < k; ++c)
                a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }

    // Clears the entries past k as well, so a shorter design carries no leftovers from an earlier
    // one.
    h.fill (0.0);
    // Runs from the last row upwards because each unknown needs those after it.
    for (int r = k - 1; r >= 0; --r)
    {
        double s = b[r];
        for (int c = r + 1; c < k; ++c)
            s -= a[r][c] * h[static_cast<size_t> (c)];
        h[static_cast<size_t> (r)] = std::abs (a[r][r]) < 1e-30 ? 0.0 : s / a[r][r];
    }
    return true;
}

AdaaCompensationFir::Design AdaaCompensationFir::design (int factorIndex, int maxBlockSize)
{
    Design d;
    d.factorIndex = factorIndex;
    // Without oversampling there is nothing to design, and the other fields keep their defaults.
    if (factorIndex < 1)
        return d;

    const int factor = 1 << factorIndex;
    const int k = factorIndex == 1 ? 32 : 16;
    d.taps = 2 * k;
    d.halfLength = k;

    // The latency of the oversampler the processor runs (it needs no buffers for that).
    juce::ignoreUnused (maxBlockSize);
    const HalfBandOversampler<float> probe (2, static_cast<size_t> (factorIndex));
    // The oversampler's latency is scaled by the factor so that it can be added to tap counts,
    // which are in oversampled samples.
    d.oversamplerLatency = static_cast<int> (std::round (factor * static_cast<double> (probe.getLatencyInSamples())));

    if (! solveCoefficients (factor, k, d.h))
    {
        d.h.fill (0.0);
        d.h[0] = 1.0;
        d.designed = false;
    }

    const int total = d.oversamplerLatency + d.taps + k;
    // Rounds the total up to a multiple of the factor. With factor 4 and a total of 98 the pad is
    // 2 and the latency 100 / 4 = 25; the outer % turns a pad of 4 into 0 when the total already
    // divides evenly.
    d.pad = (factor - total % factor) % factor;
    d.latency = (total + d.pad) / factor;
    return d;
}

void AdaaCompensationFir::setDesign (const Design& d) noexcept
{
    // The old history belongs to another filter, so it is cleared along with the change.
    current = d;
    reset();
}

void AdaaCompensationFir::reset() noexcept
{
    for (auto& c : channels)
    {
        c.forward.fill (0.0);
        c.reversed.fill (0.0);
        c.pos = c.rpos = 0;
    }
}

void AdaaCompensationFir::processBlock (int channel, double* data, int n) noexcept
{
#if VELTRANE_FIR_AVX2
    // A window for fewer than four outputs would cost more than it saves.
    if (current.halfLength >= 4 && n >= 4 && cpuHasAvx2())
    {
        auto& c = channels[static_cast<size_t> (channel)];
        const int taps = current.taps;
        constexpr int chunk = 64;
        // The taps - 1 inputs before the chunk (oldest first), then the chunk.
        double window[maxTaps - 1 + chunk];
        for (int start = 0; start < n; start += chunk)
        {
            const int count = std::min (chunk, n - start);
            // The newest input sits at pos and again at pos + maxTaps. Counting back from the
            // second copy gives taps - 1 inputs in one unbroken run, with no wrap to handle. With
            // 32 taps the run starts 30 places before the newest.
            const double* history = c.forward.data() + c.pos + maxTaps - (taps - 2);
            std::copy (history, history + taps - 1, window);
            for (int j = 0; j < count; ++j)
            {
                // The same history process() keeps, so either may follow the other.
                const double x = data[start + j];
                // The inputs are copied out before the sums are written, so storing results over
                // the same data cannot disturb later outputs.
                window[taps - 1 + j] = x;
                // Masking wraps the index only if maxTaps is a power of two.
                c.pos = (c.pos + 1) & (maxTaps - 1);
                c.forward[static_cast<size_t> (c.pos)] = x;
                c.forward[static_cast<size_t> (c.pos + maxTaps)] = x;
                // This ring runs backwards, and from 0 the mask wraps to maxTaps - 1. The vector
                // path does not read it, but a later call to process() would find stale inputs if
                // it were not kept up.
                c.rpos = (c.rpos - 1) & (maxTaps - 1);
                c.reversed[static_cast<size_t> (c.rpos)] = x;
                c.reversed[static_cast<size_t> (c.rpos + maxTaps)] = x;
            }
            (cpuHasAvx512() ? symmetricSumsAvx512 : symmetricSumsAvx2) (window, current.h.data(), taps, current.halfLength, data + start, count);
        }
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        data[i] = process (channel, data[i]);
}
