#pragma once

#include "plugin/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The presets combo box's menu: the user default, the factory presets and the user's preset
// files grouped by folder, and what choosing one of its items does.
class PresetMenu
{
public:
    static constexpr const char* userDefaultText = "User Default";
    static constexpr const char* factoryDefaultText = "Factory Default";
    static constexpr const char* factorySubMenuText = "Factory";

    // Rebuilds the combo's items from the factory table and the preset folder as it is now.
    void fill (juce::ComboBox& box, PresetManager& presets);

    // The user preset files of the last fill, in the order of their item IDs.
    const std::vector<juce::File>& getUserFiles() const noexcept { return userFiles; }

    // Applies the item with this ID; false when nothing was applied (an unknown ID, a missing
    // user default, or a file that cannot be read).
    bool choose (int itemId, PresetManager& presets);

private:
    std::vector<juce::File> userFiles;
};
