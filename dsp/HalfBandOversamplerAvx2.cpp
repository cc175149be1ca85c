// AVX2 build of the oversampler's half-band sum: 8 floats or 4 doubles per vector. Compiled
// with -mavx2 and no FMA (models/KernelFlags.cmake), so each lane rounds as the baseline sum
// does; only called after the CPU check.
#if defined(__x86_64__) || defined(_M_X64)
#include "dsp/HalfBandKernel.h"

namespace
{
typedef float Floats8 __attribute__ ((vector_size (32)));
typedef double Doubles4 __attribute__ ((vector_size (32)));
} // namespace

void halfBandSumAvx2 (const float* x, const float* h, int taps, int span, float* y, int count) noexcept
{
    symmetricHalfBandBody<float, Floats8> (x, h, taps, span, y, count);
}

void halfBandSumAvx2 (const double* x, const double* h, int taps, int span, double* y, int count) noexcept
{
    symmetricHalfBandBody<double, Doubles4> (x, h, taps, span, y, count);
}
#endif
