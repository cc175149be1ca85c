#pragma once

#include <cmath>

// Gains, mixes and switched stages glide over this time instead of jumping: short enough to
// follow a knob, long enough not to click.
namespace RampTime
{
constexpr double seconds = 0.005;

inline int steps (double sampleRate) noexcept { return static_cast<int> (std::floor (sampleRate * seconds)); }
} // namespace RampTime
