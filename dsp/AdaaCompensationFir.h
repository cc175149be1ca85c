#pragma once

#include <array>
#include <cstddef>

// Symmetric FIR that follows every antiderivative-antialiased waveshaper. It undoes the
// cos(w/2) droop of first-order ADAA in the audio band and, together with the ADAA's half
// sample, delays by exactly taps/2 oversampled samples, so every path through a stage
// lines up with the plain matching delays.
class AdaaCompensationFir
{
public:
    static constexpr int maxTaps = 64;
    static constexpr int maxHalf = maxTaps / 2;
    static constexpr int maxChannels = 2;

    struct Design
    {
        int factorIndex = 0;
        int taps = 0;       // N: 64 at 2x, 32 at 4x, 0 at 1x
        int halfLength = 0; // N / 2, the delay every path through a stage gets
        int pad = 0;        // oversampled samples that round the chain's delay to whole host samples
        int oversamplerLatency = 0; // L: the oversampler's round trip in oversampled samples
        int latency = 0;    // host samples
        bool designed = true; // false when the solve failed and the filter fell back to a unit tap
        std::array<double, maxHalf> h {};
    };

    // Designs the filter for a factor index and works out the chain's latency there.
    static Design design (int factorIndex, int maxBlockSize);

    // Least-squares fit of the K half coefficients for factor F (used by design; exposed for tests).
    static bool solveCoefficients (int factor, int halfTaps, std::array<double, maxHalf>& h);

    void setDesign (const Design& d) noexcept;
    const Design& getDesign() const noexcept { return current; }
    void reset() noexcept;

    double process (int channel, double x) noexcept
    {
        auto& c = channels[static_cast<size_t> (channel)];
        c.pos = (c.pos + 1) & (maxTaps - 1);
        c.buffer[static_cast<size_t> (c.pos)] = x;
        c.buffer[static_cast<size_t> (c.pos + maxTaps)] = x;

        // buffer[pos + maxTaps - m] is x[n - m]
        const double* newest = c.buffer.data() + c.pos + maxTaps;
        const int n = current.taps;
        const double* h = current.h.data();
        // Four partial sums: one running sum is a chain of dependent adds that costs more
        // than the multiplies. halfLength is a multiple of 4 (or 0 at 1x).
        double y0 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;
        for (int m = 0; m < current.halfLength; m += 4)
        {
            y0 += h[m] * (newest[-m] + newest[-(n - 1 - m)]);
            y1 += h[m + 1] * (newest[-(m + 1)] + newest[-(n - 2 - m)]);
            y2 += h[m + 2] * (newest[-(m + 2)] + newest[-(n - 3 - m)]);
            y3 += h[m + 3] * (newest[-(m + 3)] + newest[-(n - 4 - m)]);
        }
        return (y0 + y1) + (y2 + y3);
    }

private:
    struct Channel
    {
        std::array<double, 2 * maxTaps> buffer {};
        int pos = 0;
    };

    Design current;
    std::array<Channel, maxChannels> channels {};
};
