#pragma once

#include <cstring>

// The half-band sum of HalfBandOversampler for one vector type, included by the baseline
// source and by the AVX2 one (compiled with -mavx2). Everything here has internal linkage,
// so the AVX2 build of it never stands in for the baseline one.
namespace
{
// y[i] = sum over j of h[j] * (x[i + j] + x[i + span - j]), j rising from 0: the framework's
// sum for one output, the oldest input of output i at x[i]. Two vectors of outputs at a time,
// each lane doing the scalar sum's operations in its order.
template <typename Sample, typename Vec>
inline void symmetricHalfBandBody (const Sample* x, const Sample* h, int taps, int span, Sample* y, int count) noexcept
{
    constexpr int lanes = static_cast<int> (sizeof (Vec) / sizeof (Sample));
    const auto load = [] (const Sample* p) {
        Vec v;
        std::memcpy (&v, p, sizeof v);
        return v;
    };
    int i = 0;
    for (; i + 2 * lanes <= count; i += 2 * lanes)
    {
        Vec a {}, b {};
        const Sample* p = x + i;
        for (int j = 0; j < taps; ++j)
        {
            const Vec c = Vec {} + h[j];
            a += (load (p + j) + load (p + span - j)) * c;
            b += (load (p + lanes + j) + load (p + lanes + span - j)) * c;
        }
        std::memcpy (y + i, &a, sizeof a);
        std::memcpy (y + i + lanes, &b, sizeof b);
    }
    for (; i < count; ++i)
    {
        Sample s = 0;
        for (int j = 0; j < taps; ++j)
            s += (x[i + j] + x[i + span - j]) * h[j];
        y[i] = s;
    }
}
} // namespace
