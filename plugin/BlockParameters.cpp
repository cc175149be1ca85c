/*
 * Looks up each parameter's live atomic once, then copies the values into a block's fields without
 * locking. Both passes expand the same parameter table, so the running index pairs each pointer
 * with its own field.
 */
#include "plugin/BlockParameters.h"

namespace
{
// A switch is on above half way; a choice's value is its index, exactly.
void convert (float raw, float& out) noexcept { out = raw; }
void convert (float raw, bool& out) noexcept { out = raw > 0.5f; }
// Adding a half rounds instead of truncating: 1.9999 gives 2, where a bare cast would give 1.
void convert (float raw, int& out) noexcept { out = static_cast<int> (raw + 0.5f); }
} // namespace

BlockParameters::Source::Source (juce::AudioProcessorValueTreeState& parameters)
{
    size_t index = 0;
#define VELTRANE_LOOK_UP(id, ...)                                 \
    live[index] = parameters.getRawParameterValue (ParamIds::id); \
    jassert (live[index] != nullptr);                             \
    ++index;
    VELTRANE_PARAMETERS (VELTRANE_LOOK_UP)
#undef VELTRANE_LOOK_UP
}

void BlockParameters::Source::read (BlockParameters& values) const noexcept
{
    size_t index = 0;
#define VELTRANE_READ(id, ...) convert (live[index++]->load (std::memory_order_relaxed), values.id);
    VELTRANE_PARAMETERS (VELTRANE_READ)
#undef VELTRANE_READ
}
