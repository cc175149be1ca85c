#pragma once

#include <array>
#include <cstddef>
#include <cstring>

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
        int taps = 0;               // N: 64 at 2x, 32 at 4x, 0 at 1x
        int halfLength = 0;         // N / 2, the delay every path through a stage gets
        int pad = 0;                // oversampled samples that round the chain's delay to whole host samples
        int oversamplerLatency = 0; // L: the oversampler's round trip in oversampled samples
        int latency = 0;            // host samples
        bool designed = true;       // false when the solve failed and the filter fell back to a unit tap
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
        // Two views of the same history, each doubled so its window never wraps: newest
        // first (x[n - m] at reversed[rpos + m]) and oldest first (x[n - (N - 1) + m] at
        // forward[fpos + maxTaps - (N - 1) + m]). The symmetric pairs then lie side by side.
        c.pos = (c.pos + 1) & (maxTaps - 1);
        c.forward[static_cast<size_t> (c.pos)] = x;
        c.forward[static_cast<size_t> (c.pos + maxTaps)] = x;
        c.rpos = (c.rpos - 1) & (maxTaps - 1);
        c.reversed[static_cast<size_t> (c.rpos)] = x;
        c.reversed[static_cast<size_t> (c.rpos + maxTaps)] = x;

        const double* newestFirst = c.reversed.data() + c.rpos;
        const double* oldestFirst = c.forward.data() + c.pos + maxTaps - (current.taps - 1);
        const double* h = current.h.data();
        // Four partial sums, lane by lane: one running sum is a chain of dependent adds that
        // costs more than the multiplies. Partial sum k takes the taps m = k mod 4, and the
        // lanes add up as (0 + 1) + (2 + 3). halfLength is a multiple of 4 (or 0 at 1x).
        if (current.halfLength == 0)
            return 0.0;
        // The first pair takes the new sample from its register: a wide load of a value
        // stored a moment ago would wait for the store to complete.
        Pair y01 {}, y23 {};
        y01 += (Pair { x, newestFirst[1] } + load (oldestFirst)) * load (h);
        y23 += (load (newestFirst + 2) + load (oldestFirst + 2)) * load (h + 2);
        for (int m = 4; m < current.halfLength; m += 4)
        {
            y01 += (load (newestFirst + m) + load (oldestFirst + m)) * load (h + m);
            y23 += (load (newestFirst + m + 2) + load (oldestFirst + m + 2)) * load (h + m + 2);
        }
        return (y01[0] + y01[1]) + (y23[0] + y23[1]);
    }

    // process() over n samples of a channel in place, the same sums for every output. Where
    // the CPU has AVX2 (AVX-512), four (eight) outputs run in the lanes of one vector, each
    // lane doing one output's sum in process()'s order; elsewhere it is process() sample by
    // sample.
    void processBlock (int channel, double* data, int n) noexcept;

private:
    // Two doubles in the compiler's generic vector type (SSE2 on the baseline build).
    typedef double Pair __attribute__ ((vector_size (16)));
    static Pair load (const double* p) noexcept
    {
        Pair v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    struct Channel
    {
        std::array<double, 2 * maxTaps> forward {}, reversed {};
        int pos = 0, rpos = 0;
    };

    Design current;
    std::array<Channel, maxChannels> channels {};
};
