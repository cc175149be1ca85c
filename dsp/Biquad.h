#pragma once

#include "dsp/ExactlyEqual.h"

#include <algorithm>
#include <cmath>

// A second-order section in transposed direct form II with its coefficients held by value,
// so a redesign on the audio thread is a few arithmetic operations and never an allocation.
// The designs use the same arithmetic, in the same order and type, as JUCE's
// IIR::ArrayCoefficients makers, so results match juce::dsp::IIR::Coefficients to rounding.
template <typename T>
class Biquad
{
public:
    // Normalised by a0: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    struct Coefficients
    {
        // The defaults pass the input through unchanged until a design is set.
        T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    static constexpr T inverseRootTwo = static_cast<T> (0.70710678118654752440L);

    static Coefficients makeLowPass (double sampleRate, T frequency, T q = inverseRootTwo) noexcept
    {
        // Bilinear transform with the corner pre-warped by the tangent, so the frequency must lie
        // above 0 and below half the sample rate. At a quarter of the rate n is 1, and the default
        // q gives c1 = 0.293, a1 = 0 and a2 = 0.172.
        const T n = 1 / std::tan (pi() * frequency / static_cast<T> (sampleRate));
        const T nSquared = n * n;
        const T invQ = 1 / q;
        const T c1 = 1 / (1 + invQ * n + nSquared);
        return normalise (c1, c1 * 2, c1, 1, c1 * 2 * (1 - nSquared), c1 * (1 - invQ * n + nSquared));
    }

    static Coefficients makeHighPass (double sampleRate, T frequency, T q = inverseRootTwo) noexcept
    {
        const T n = std::tan (pi() * frequency / static_cast<T> (sampleRate));
        const T nSquared = n * n;
        const T invQ = 1 / q;
        const T c1 = 1 / (1 + invQ * n + nSquared);
        // The numerator c1, -2 c1, c1 sums to zero, which blocks DC completely. Here n is the
        // tangent itself, not its inverse as in the low-pass, hence the swapped terms in a1.
        return normalise (c1, c1 * -2, c1, 1, c1 * 2 * (nSquared - 1), c1 * (1 - invQ * n + nSquared));
    }

    static Coefficients makeLowShelf (double sampleRate, T cutOff, T q, T gainFactor) noexcept
    {
        // gainFactor is linear, not in dB. The shelf reaches A squared, so the root makes the gain
        // at DC equal gainFactor while the top of the band stays at 1. With a factor of 1
        // numerator and denominator match, and the filter passes the signal unchanged.
        const T A = std::max (static_cast<T> (0), std::sqrt (gainFactor));
        const T aminus1 = A - 1;
        const T aplus1 = A + 1;
        const T omega = (2 * pi() * std::max (cutOff, static_cast<T> (2))) / static_cast<T> (sampleRate);
        const T coso = std::cos (omega);
        const T beta = std::sin (omega) * std::sqrt (A) / q;
        const T aminus1TimesCoso = aminus1 * coso;
        return normalise (A * (aplus1 - aminus1TimesCoso + beta),
                          A * 2 * (aminus1 - aplus1 * coso),
                          A * (aplus1 - aminus1TimesCoso - beta),
                          aplus1 + aminus1TimesCoso + beta,
                          -2 * (aminus1 + aplus1 * coso),
                          aplus1 + aminus1TimesCoso - beta);
    }

    static Coefficients makeHighShelf (double sampleRate, T cutOff, T q, T gainFactor) noexcept
    {
        const T A = std::max (static_cast<T> (0), std::sqrt (gainFactor));
        const T aminus1 = A - 1;
        const T aplus1 = A + 1;
        const T omega = (2 * pi() * std::max (cutOff, static_cast<T> (2))) / static_cast<T> (sampleRate);
        const T coso = std::cos (omega);
        const T beta = std::sin (omega) * std::sqrt (A) / q;
        const T aminus1TimesCoso = aminus1 * coso;
        // The cosine terms have the opposite sign to the low shelf, which moves the gain to the
        // top of the band and leaves DC at 1.
        return normalise (A * (aplus1 + aminus1TimesCoso + beta),
                          A * -2 * (aminus1 + aplus1 * coso),
                          A * (aplus1 + aminus1TimesCoso - beta),
                          aplus1 - aminus1TimesCoso + beta,
                          2 * (aminus1 - aplus1 * coso),
                          aplus1 - aminus1TimesCoso - beta);
    }

    // The state is kept, so a redesign in the middle of a signal carries on without a restart.
    void setCoefficients (const Coefficients& c) noexcept { coeffs = c; }
    const Coefficients& getCoefficients() const noexcept { return coeffs; }

    void reset() noexcept { s1 = s2 = 0; }

    T processSample (T x) noexcept
    {
        const T y = coeffs.b0 * x + s1;
        // s1 needs the s2 of the previous sample, so it must be updated before s2, and both need
        // the new y.
        s1 = coeffs.b1 * x - coeffs.a1 * y + s2;
        s2 = coeffs.b2 * x - coeffs.a2 * y;
        return y;
    }

    // processSample over n samples in place, with the state held in registers between samples
    // (through the members, every step waits for a store and a load). Each sample is read
    // into T and its result rounded back to Sample once, as a processSample loop does it.
    template <typename Sample>
    void process (Sample* data, int n) noexcept
    {
        run<false> (*this, *this, data, static_cast<Sample*> (nullptr), n);
    }

    // Two sections over two channels in one pass, so that their recursions overlap.
    template <typename Sample>
    static void processPair (Biquad& first, Biquad& second, Sample* a, Sample* b, int n) noexcept
    {
        run<true> (first, second, a, b, n);
    }

private:
    template <bool two, typename Sample>
    static void run (Biquad& first, Biquad& second, Sample* a, Sample* b, int n) noexcept
    {
        const Coefficients c = first.coeffs, d = second.coeffs;
        T a1 = first.s1, a2 = first.s2, b1 = second.s1, b2 = second.s2;
        for (int i = 0; i < n; ++i)
        {
            const T x = static_cast<T> (a[i]);
            const T y = c.b0 * x + a1;
            a1 = c.b1 * x - c.a1 * y + a2;
            a2 = c.b2 * x - c.a2 * y;
            a[i] = static_cast<Sample> (y);
            if constexpr (two)
            {
                const T u = static_cast<T> (b[i]);
                const T v = d.b0 * u + b1;
                b1 = d.b1 * u - d.a1 * v + b2;
                b2 = d.b2 * u - d.a2 * v;
                b[i] = static_cast<Sample> (v);
            }
        }
        first.s1 = a1;
        first.s2 = a2;
        if constexpr (two)
        {
            second.s1 = b1;
            second.s2 = b2;
        }
    }

    static constexpr T pi() noexcept { return static_cast<T> (3.141592653589793238L); }

    static Coefficients normalise (T b0, T b1, T b2, T a0, T a1, T a2) noexcept
    {
        const T a0Inv = ! exactlyEqual (a0, T()) ? static_cast<T> (1) / a0 : T();
        return { b0 * a0Inv, b1 * a0Inv, b2 * a0Inv, a1 * a0Inv, a2 * a0Inv };
    }

    Coefficients coeffs;
    T s1 = 0, s2 = 0;
};

// Stops each including file from instantiating these two types itself; the list has to match the
// definitions in Biquad.cpp, or linking fails.
extern template class Biquad<float>;
extern template class Biquad<double>;
