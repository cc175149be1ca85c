#pragma once

// The one rule for "is there dry signal in the mix": any knob setting below fully wet. The
// frame keeps a dry copy then, the wow stays out (it would comb against the dry), and the
// engines that cannot be gain-compensated against a dry copy fade away.
namespace DryWet
{
constexpr bool hasDry (float dryWetPercent) noexcept { return dryWetPercent / 100.0f < 1.0f; }
} // namespace DryWet
