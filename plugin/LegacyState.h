#pragma once

namespace juce { class ValueTree; }

// The host state's version, the root's "stateVersion" property. States older builds wrote
// carry no number (version 0); they may still hold items those builds wrote.
namespace StateVersion
{
inline constexpr const char* property = "stateVersion";
inline constexpr int current = 1;

// The version a state was written with.
int of (const juce::ValueTree& state);
// Into a state about to be saved.
void stamp (juce::ValueTree& state);
// A state of any version read into this build's shape, the number taken off (it belongs to
// the saved state, not to the parameters).
void upgrade (juce::ValueTree& state);
} // namespace StateVersion

// Items older versions wrote into the state; removed whenever a state or preset is read,
// so they never come back in the next save.
void removeLegacyItems (juce::ValueTree& tree);
