/*
 * Fills a combo box with default, factory and user presets, and loads the one whose item ID is
 * chosen. fill() must run before choose() can resolve a file, because it records the files in
 * userFiles in ID order. Both methods rely on the ID ranges defined by PresetManager.
 */
#include "editor/PresetMenu.h"

void PresetMenu::fill (juce::ComboBox& box, PresetManager& presets)
{
    // Rebuilding the list must not look like a choice by the user, so listeners are not told.
    box.clear (juce::dontSendNotification);
    box.addItem (userDefaultText, PresetManager::userDefaultMenuId);
    box.addItem (factoryDefaultText, PresetManager::factoryDefaultMenuId);

    auto* root = box.getRootMenu();
    const auto& factory = PresetManager::getFactoryPresets();
    if (! factory.empty())
    {
        juce::PopupMenu factoryMenu;
        int id = PresetManager::firstFactoryMenuId;
        for (const auto& preset : factory)
            factoryMenu.addItem (id++, preset.name);
        box.addSeparator();
        root->addSubMenu (factorySubMenuText, factoryMenu);
    }

    // The preset manager lists the files grouped by sub-folder, then the top-level ones, and
    // numbers them in that order; the combo shows them in the same order under the same IDs.
    userFiles.clear();
    const auto files = presets.listPresetFiles();
    if (! files.empty())
        box.addSeparator();

    // No increment here: each branch advances i itself, by one file or by a whole folder.
    for (size_t i = 0; i < files.size();)
    {
        const auto& group = files[i].group;
        if (group.isEmpty())
        {
            // choose() turns an ID back into an index by subtraction, so IDs must run without gaps
            // in the order of userFiles.
            jassert (files[i].menuId == PresetManager::firstFileMenuId + (int) userFiles.size());
            root->addItem (files[i].menuId, files[i].name);
            userFiles.push_back (files[i].file);
            ++i;
            continue;
        }

        juce::PopupMenu folderMenu;
        // Takes the run of neighbours with the same group, which makes one submenu per folder as
        // long as its files are adjacent.
        for (; i < files.size() && files[i].group == group; ++i)
        {
            jassert (files[i].menuId == PresetManager::firstFileMenuId + (int) userFiles.size());
            folderMenu.addItem (files[i].menuId, files[i].name);
            userFiles.push_back (files[i].file);
        }
        root->addSubMenu (group, folderMenu);
    }
}

bool PresetMenu::choose (int itemId, PresetManager& presets)
{
    if (itemId == PresetManager::userDefaultMenuId)
    {
        const auto file = PresetManager::getUserDefaultFile();
        // A missing user default file gives false without attempting a load.
        return file.existsAsFile() && presets.loadPresetFromFile (file);
    }

    if (itemId == PresetManager::factoryDefaultMenuId)
    {
        presets.applyFactoryPreset (std::vector<std::pair<juce::String, float>> {});
        return true;
    }

    const auto& factory = PresetManager::getFactoryPresets();
    // An ID below the range gives a negative index, hence the signed arithmetic and the check
    // against zero.
    const auto factoryIndex = itemId - PresetManager::firstFactoryMenuId;
    if (factoryIndex >= 0 && factoryIndex < (int) factory.size())
    {
        presets.applyFactoryPreset (factory[(size_t) factoryIndex].values);
        return true;
    }

    // The third listed file has ID firstFileMenuId + 2 and so gives index 2. An ID outside the
    // known ranges falls through to false.
    const auto fileIndex = itemId - PresetManager::firstFileMenuId;
    if (fileIndex >= 0 && fileIndex < (int) userFiles.size())
        return presets.loadPresetFromFile (userFiles[(size_t) fileIndex]);

    return false;
}
