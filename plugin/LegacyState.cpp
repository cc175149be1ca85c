#include "plugin/LegacyState.h"

#include <juce_data_structures/juce_data_structures.h>

void removeLegacyItems (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto type = tree.getChild (i).getType().toString();
        if (type == "hybridMode" || type == "professionalMode" || type == "bypassMasterLink")
            tree.removeChild (i, nullptr);
    }
    tree.removeProperty ("professionalWarningShown", nullptr);
    tree.removeProperty ("useFiLMHybrid", nullptr);
}
