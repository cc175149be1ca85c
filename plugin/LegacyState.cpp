#include "plugin/LegacyState.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
constexpr const char* userDefaultVersion = "userDefaultVersion";
constexpr int appliedUserDefault = 3; // the lowest a user default is applied with
} // namespace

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
int of (const juce::ValueTree& tree) { return static_cast<int> (tree.getProperty (property, 0)); }

void stamp (juce::ValueTree& tree, SavedTree kind)
{
    tree.setProperty (property, current, nullptr);
    // Every preset file is of a user default's format, and may be made one by copying it.
    if (kind == SavedTree::hostState)
        tree.removeProperty (userDefaultVersion, nullptr);
    else
        tree.setProperty (userDefaultVersion, appliedUserDefault, nullptr);
}

bool upgrade (juce::ValueTree& tree, SavedTree kind)
{
    if (kind == SavedTree::userDefault && static_cast<int> (tree.getProperty (userDefaultVersion, 0)) < appliedUserDefault)
        return false;
    // Only trees without a number can hold them; one of any version is cleaned all the same.
    removeLegacyItems (tree);
    tree.removeProperty (property, nullptr);
    tree.removeProperty (userDefaultVersion, nullptr);
    return true;
}
} // namespace StateVersion
