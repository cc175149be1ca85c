#pragma once

#include "plugin/LinkRules.h"
#include "plugin/ProcessorSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// Factory presets, preset files in the user's preset folder, the user default that a new
// instance loads, and the two comparison slots. Message thread only.
class PresetManager
{
public:
    struct FactoryPreset
    {
        juce::String name;
        std::vector<std::pair<juce::String, float>> values; // parameter ID, real value
    };

    struct PresetFile
    {
        juce::File file;
        juce::String group; // subfolder name, empty for files directly in the preset folder
        juce::String name;  // file name without extension
        int menuId = 0;
    };

    static constexpr int userDefaultMenuId = 1000;
    static constexpr int factoryDefaultMenuId = 1;
    static constexpr int firstFactoryMenuId = 2;
    static constexpr int firstFileMenuId = 1001;

    PresetManager (juce::AudioProcessorValueTreeState& parameters, ProcessorSettings& settings, std::atomic<bool>& loading,
                   LinkRules& links, std::shared_ptr<std::atomic<bool>> alive);

    static juce::File getPresetFolder();
    static juce::File getUserDefaultFile();
    static const std::vector<FactoryPreset>& getFactoryPresets();
    // What the starter preset sets apart from the defaults (parameter ID, real value).
    static const std::vector<std::pair<juce::String, float>>& getStarterPresetValues();

    // An empty list is "Factory Default".
    void applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values);
    // By name, "Factory Default" included; false when no preset has that name.
    bool applyFactoryPreset (const juce::String& name);

    // The host's programs: "Factory Default", then the factory presets in table order (the
    // editor's menu items factoryDefaultMenuId onwards).
    static int getNumPrograms();
    static juce::String getProgramName (int index);
    // Applies a program as the editor's menu applies the same item, as one undo step of its
    // own when called on the message thread. Out-of-range indices do nothing.
    void applyProgram (int index);
    // The program applied last, by the host or through the editor's menu (0 at first). Hosts
    // re-send the program they last saw after restoring a project: a state remembers it, so
    // that a re-sent program is no change.
    int getCurrentProgram() const noexcept { return currentProgram.load(); }
    void restoreCurrentProgram (int index);
    // The host state's root property that carries the current program.
    static constexpr const char* programProperty = "hostProgram";

    // What the parameters were loaded from last, for the preset box: the preset's name and its
    // menu item ID (0 for a file that the menu does not list under a fixed ID).
    struct LoadedPreset
    {
        juce::String name;
        int menuId = 0;
    };
    LoadedPreset getLoadedPreset() const;
    // Counts the loads that set getLoadedPreset(); the editor polls it to update its box.
    std::atomic<int> loadedPresetCount { 0 };

    bool loadPresetFromFile (const juce::File& file);
    // Saves the current state; another or no extension becomes ".vrpd". Returns the file written,
    // or a default File when writing failed (the old file, if any, stays as it was).
    juce::File savePresetToFile (const juce::File& file);
    bool saveUserDefault();
    void loadUserDefaultAtStartup();
    void installStarterPreset();

    void browseAndLoadPreset();
    void browseAndSavePreset();

    void selectSlot (int slot);
    void copySlotAToB();
    void copySlotBToA();
    int getCurrentSlot() const noexcept { return currentSlot.load(); }

    std::vector<PresetFile> listPresetFiles() const;

    // Set by a save; the editor polls it and rebuilds its preset menu.
    std::atomic<bool> presetListChanged { false };

private:
    void applyFactoryValues (const std::vector<std::pair<juce::String, float>>& values, int program);
    void setLoadedPreset (const juce::String& name, int menuId);
    void startUndoStep();
    void replaceParameterState (const juce::ValueTree& tree);
    // A copy of the parameter state as a file of the given kind holds it.
    std::unique_ptr<juce::XmlElement> presetXml (juce::ValueTree state, SavedTree kind) const;
    void copySlot (int from, int to);

    juce::AudioProcessorValueTreeState& parameters;
    ProcessorSettings& settings;
    std::atomic<bool>& loading;
    LinkRules& links;
    std::shared_ptr<std::atomic<bool>> alive;

    juce::ValueTree slots[2];
    std::atomic<int> currentSlot { 0 };
    std::atomic<int> currentProgram { 0 };
    mutable juce::SpinLock loadedLock; // a host may restore a program off the message thread
    LoadedPreset loaded;
    std::unique_ptr<juce::FileChooser> chooser;
};
