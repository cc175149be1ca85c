#pragma once

#include <array>
#include <cstddef>

// A pure per-channel delay of a fixed number of samples, no interpolation. Used where a
// path must take exactly as long as its antialiased neighbour.
template <int MaxDelay>
class MatchingDelay
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int size = [] { int s = 1; while (s < MaxDelay + 1) s *= 2; return s; }();

    void setDelay (int samples) noexcept
    {
        delay = samples < 0 ? 0 : (samples > MaxDelay ? MaxDelay : samples);
        reset();
    }

    void reset() noexcept
    {
        for (auto& c : channels)
        {
            c.buffer.fill (0.0);
            c.pos = 0;
        }
    }

    double process (int channel, double x) noexcept
    {
        if (delay == 0)
            return x;
        auto& c = channels[static_cast<size_t> (channel)];
        c.buffer[static_cast<size_t> (c.pos)] = x;
        const double y = c.buffer[static_cast<size_t> ((c.pos - delay) & (size - 1))];
        c.pos = (c.pos + 1) & (size - 1);
        return y;
    }

private:
    struct Channel
    {
        std::array<double, size> buffer {};
        int pos = 0;
    };
    int delay = 0;
    std::array<Channel, maxChannels> channels {};
};
