#pragma once

#include <functional>
#include <type_traits>

// Exact equality of two floating-point values, where exact is what is meant: a value asked again
// after it was stored (has it changed since?), or one that is set rather than computed, such as
// a glide landing on its end point or a sentinel like 0 or 1. A computed value that should only
// come close is compared with a tolerance instead. Going through std::equal_to keeps
// -Wfloat-equal watching every other `==` on floating-point values.
template <typename T>
constexpr bool exactlyEqual (T a, T b) noexcept
{
    static_assert (std::is_floating_point_v<T>, "for floating-point values");
    return std::equal_to<T>() (a, b);
}
