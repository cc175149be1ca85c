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
    void replaceParameterState (const juce::ValueTree& tree);
    std::unique_ptr<juce::XmlElement> presetXml() const;
    void copySlot (int from, int to);

    juce::AudioProcessorValueTreeState& parameters;
    ProcessorSettings& settings;
    std::atomic<bool>& loading;
    LinkRules& links;
    std::shared_ptr<std::atomic<bool>> alive;

    juce::ValueTree slots[2];
    std::atomic<int> currentSlot { 0 };
    std::unique_ptr<juce::FileChooser> chooser;
};
