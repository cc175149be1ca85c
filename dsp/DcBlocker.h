#pragma once

#include "dsp/ExactlyEqual.h"

#include <cmath>

// A first-order high-pass a little above DC for the two channels. A memoryless curve with an
// even part turns signal power into an offset; the circuit's coupling capacitor takes it off,
// and so does this, wherever nothing else in the chain would.
class DcBlocker
{
public:
    static constexpr double cornerHz = 2.0; // subsonic, and under 0.3 degrees of phase at 700 Hz

    void setRate (double rate) noexcept
    {
        if (! exactlyEqual (rate, currentRate))
        {
            currentRate = rate;
            pole = std::exp (-2.0 * M_PI * cornerHz / rate);
        }
    }
    void reset() noexcept { state[0] = state[1] = {}; }

    double process (int ch, double x) noexcept
    {
        auto& s = state[ch];
        const double y = x - s.in + pole * s.out;
        s = { x, y };
        return y;
    }

private:
    struct Memory
    {
        double in = 0.0, out = 0.0;
    };
    double currentRate = 0.0, pole = 1.0;
    Memory state[2] {};
};
