/*
 * Puts a version number on states and, when upgrading one, removes the old items if the number is
 * below 1, then the number itself.
 */
#include "plugin/LegacyState.h"

#include <juce_data_structures/juce_data_structures.h>

void removeLegacyItems (juce::ValueTree& tree)
{
    // Counting down keeps the indices still to be visited valid after a removal.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto type = tree.getChild (i).getType().toString();
        if (type == "hybridMode" || type == "professionalMode" || type == "bypassMasterLink")
            tree.removeChild (i, nullptr);
    }
    // The null undo manager keeps this removal out of the undo history.
    tree.removeProperty ("professionalWarningShown", nullptr);
    tree.removeProperty ("useFiLMHybrid", nullptr);
}

namespace StateVersion
{
int of (const juce::ValueTree& state) { return static_cast<int> (state.getProperty (property, 0)); }

void stamp (juce::ValueTree& state) { state.setProperty (property, current, nullptr); }

void upgrade (juce::ValueTree& state)
{
    // Version 0: the builds before the number, whose states may hold the legacy items.
    if (of (state) < 1)
        removeLegacyItems (state);
    state.removeProperty (property, nullptr);
}
} // namespace StateVersion
