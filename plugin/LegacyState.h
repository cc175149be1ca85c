#pragma once

#include "plugin/SettingsTable.h"

namespace juce
{
class ValueTree;
}

// The version of every saved tree, the root's "stateVersion" property: host states, preset
// files and the user default share one number.
//
//   0  no number: host states of the builds before it, and every preset and user default
//      file before version 2; they may hold the legacy items below.
//   1  host states only; as 0 otherwise.
//   2  every saved tree.
//
// Preset files and user defaults also carry "userDefaultVersion" 3, the number they had on
// their own before: builds before the shared number apply a user default only with it, and
// one without it (or with less) dates from before them and is replaced, not applied. It stays
// 3; what changes later is told by the shared number.
namespace StateVersion
{
inline constexpr const char* property = "stateVersion";
inline constexpr int current = 2;

// The version a tree was written with.
int of (const juce::ValueTree& tree);
// Into a tree about to be saved as the given kind.
void stamp (juce::ValueTree& tree, SavedTree kind = SavedTree::hostState);
// A tree of any version read into this build's shape, the numbers taken off (they belong to
// the saved tree, not to the parameters). False for a tree of a format its kind no longer
// applies (an old user default): the caller writes a new one instead.
bool upgrade (juce::ValueTree& tree, SavedTree kind = SavedTree::hostState);
} // namespace StateVersion

// Items older versions wrote into the state; removed whenever a state or preset is read,
// so they never come back in the next save.
void removeLegacyItems (juce::ValueTree& tree);
