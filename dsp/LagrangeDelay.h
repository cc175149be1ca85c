#pragma once

// One channel of a fractional delay of up to MaxDelay samples with third-order Lagrange
// interpolation, read once per written sample: the framework's Lagrange delay line, sample for
// sample and bit for bit, without its per-sample divisions, floor call and channel vectors.
// Fixed storage, so preparing it never allocates.
template <int MaxDelay>
class LagrangeDelay
{
public:
    void reset() noexcept
    {
        for (auto& s : history)
            s = 0.0f;
        position = 0;
    }

    // Writes x, then reads the line `delay` samples back (0..MaxDelay; non-negative).
    float process (float x, float delay) noexcept
    {
        position = (position + 1) & mask;
        history[position] = x;

        const float d = delay < static_cast<float> (MaxDelay) ? delay : static_cast<float> (MaxDelay);
        int whole = static_cast<int> (d); // d >= 0: truncation is the floor
        float fraction = d - static_cast<float> (whole);
        // The interpolator reads whole-1 .. whole+2 around the delay when it can.
        if (whole >= 1)
        {
            fraction++;
            whole--;
        }

        const float value1 = back (whole), value2 = back (whole + 1), value3 = back (whole + 2), value4 = back (whole + 3);
        const float d1 = fraction - 1.f;
        const float d2 = fraction - 2.f;
        const float d3 = fraction - 3.f;
        const float c1 = -d1 * d2 * d3 / 6.f;
        const float c2 = d2 * d3 * 0.5f;
        const float c3 = -d1 * d3 * 0.5f;
        const float c4 = d1 * d2 / 6.f;
        return value1 * c1 + fraction * (value2 * c2 + value3 * c3 + value4 * c4);
    }

    // Writes x with nothing read (a line that only listens).
    void write (float x) noexcept
    {
        position = (position + 1) & mask;
        history[position] = x;
    }

private:
    // The framework's ring holds MaxDelay + 1 samples, so a read past it lands on a newer one.
    static constexpr int ring = MaxDelay + 1;
    static constexpr int size = [] { int s = 1; while (s < ring) s *= 2; return s; }();
    static constexpr int mask = size - 1;

    // The sample written `age` samples before the last one.
    float back (int age) const noexcept { return history[(position - (age >= ring ? age - ring : age)) & mask]; }

    float history[size] {};
    int position = 0;
};
