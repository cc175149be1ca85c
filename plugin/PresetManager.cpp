#include "plugin/PresetManager.h"

#include "plugin/LegacyState.h"

namespace
{
const char* const presetExtension = ".vrpd";

void setValue (juce::RangedAudioParameter& p, float realValue)
{
    p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p.convertTo0to1 (realValue)));
}

juce::Array<juce::File> sortedChildren (const juce::File& folder, int kind, const juce::String& pattern)
{
    auto found = folder.findChildFiles (kind, false, pattern);
    found.sort();
    return found;
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& p, ProcessorSettings& s, std::atomic<bool>& l, LinkRules& r,
                              std::shared_ptr<std::atomic<bool>> a)
    : parameters (p), settings (s), loading (l), links (r), alive (std::move (a))
{
}

juce::File PresetManager::getPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Pellucine")
        .getChildFile ("KRM-717")
        .getChildFile ("Presets");
}

juce::File PresetManager::getUserDefaultFile() { return getPresetFolder().getChildFile ("User Default.vrpd"); }

const std::vector<PresetManager::FactoryPreset>& PresetManager::getFactoryPresets()
{
    // The tube stage starts bypassed, so a preset that sets its drive also switches it in.
    static const std::vector<FactoryPreset> presets {
        { "Gentle Warmth", { { "tubeBypass", 0 }, { "tubeDrive", 25 }, { "transTolerance", 15 }, { "hysteresis", 1.5f }, { "hysteresisBloom", 1.0f }, { "lowShelfGain", 1.5f }, { "lowShelfBypass", 0 } } },
        { "Saturated", { { "tubeBypass", 0 }, { "tubeDrive", 65 }, { "transTolerance", 50 }, { "analogClipTone", 6 }, { "analogClipChar", 3 }, { "analogClipCeil", 80 }, { "hysteresis", 4 }, { "hysteresisBloom", 3 } } },
        { "Subtle Tube", { { "tubeBypass", 0 }, { "tubeDrive", 15 } } },
        { "Tape Machine", { { "tubeBypass", 0 }, { "tubeDrive", 20 }, { "hysteresis", 5 }, { "hysteresisBloom", 4 }, { "amplitudeLfo", 3 }, { "lowShelfGain", 1.0f }, { "lowShelfBypass", 0 } } },
        { "Bus Glue", { { "tubeBypass", 0 }, { "tubeDrive", 10 }, { "transTolerance", 10 }, { "analogClipTone", 3 }, { "analogClipChar", 1 }, { "analogClipCeil", 90 }, { "hysteresis", 1 }, { "lowShelfGain", 0.5f }, { "lowShelfBypass", 0 } } },
        { "Aggressive", { { "tubeBypass", 0 }, { "tubeDrive", 80 }, { "transTolerance", 70 }, { "analogClipTone", 12 }, { "analogClipChar", 5 }, { "analogClipCeil", 70 }, { "clipSymmetry", 50 }, { "hysteresis", 6 }, { "hysteresisBloom", 5 }, { "highShelfGain", -2 }, { "highShelfBypass", 0 } } },
        { "Vintage Warmth", { { "tubeBypass", 0 }, { "tubeDrive", 30 }, { "transTolerance", 20 }, { "analogClipTone", 2 }, { "analogClipChar", 2 }, { "analogClipCeil", 85 }, { "lowShelfGain", 2.5f }, { "lowShelfBypass", 0 }, { "amplitudeLfo", 1.5f } } },
        { "Transformer Color", { { "transTolerance", 40 }, { "hysteresis", 3 }, { "hysteresisBloom", 2 } } },
        { "Clean Presence", { { "tubeBypass", 0 }, { "tubeDrive", 8 }, { "highShelfGain", 3 }, { "highShelfBypass", 0 } } },
        { "Thick & Dark", { { "tubeBypass", 0 }, { "tubeDrive", 45 }, { "transTolerance", 25 }, { "lowShelfGain", 3 }, { "lowShelfBypass", 0 }, { "highShelfGain", -3 }, { "highShelfBypass", 0 }, { "amplitudeLfo", 2 } } },
        { "Transformer Drive", { { "transTolerance", 65 }, { "hysteresis", 4.5f }, { "hysteresisBloom", 3.5f }, { "lowShelfGain", 1.0f }, { "lowShelfBypass", 0 } } },
        { "Iron Tone", { { "tubeBypass", 0 }, { "tubeDrive", 20 }, { "transTolerance", 55 }, { "transPattern", 1 }, { "hysteresis", 3 }, { "hysteresisBloom", 2 }, { "highShelfGain", -1.5f }, { "highShelfBypass", 0 } } },
        { "Clipper Only", { { "analogClipTone", 8 }, { "analogClipChar", 4 }, { "analogClipCeil", 75 }, { "clipSymmetry", 30 } } },
    };
    return presets;
}

void PresetManager::replaceParameterState (const juce::ValueTree& tree)
{
    loading = true;
    parameters.replaceState (tree); // also clears the undo history: a load cannot be undone
    loading = false;
    links.applyAfterLoad();
}

void PresetManager::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values)
{
    loading = true;
    for (auto* p : parameters.processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    for (const auto& [id, value] : values)
        if (auto* p = parameters.getParameter (id))
            setValue (*p, value);
    juce::ValueTree none ("none");
    settings.readMutes (none);
    loading = false;
    links.applyAfterLoad();
}

bool PresetManager::applyFactoryPreset (const juce::String& name)
{
    if (name == "Factory Default")
    {
        applyFactoryPreset (std::vector<std::pair<juce::String, float>> {});
        return true;
    }
    for (const auto& preset : getFactoryPresets())
        if (preset.name == name)
        {
            applyFactoryPreset (preset.values);
            return true;
        }
    return false;
}

bool PresetManager::loadPresetFromFile (const juce::File& file)
{
    const auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return false;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return false;
    removeLegacyItems (tree);
    settings.readPresetSettings (tree);
    replaceParameterState (tree);
    slots[currentSlot.load()] = parameters.copyState();
    return true;
}

std::unique_ptr<juce::XmlElement> PresetManager::presetXml() const
{
    auto state = parameters.copyState();
    settings.writePresetSettings (state);
    return state.createXml();
}

juce::File PresetManager::savePresetToFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return {};
    const auto file = chosen.hasFileExtension (presetExtension) ? chosen : chosen.withFileExtension (presetExtension);
    const auto xml = presetXml();
    if (xml == nullptr || ! file.getParentDirectory().createDirectory() || ! xml->writeTo (file))
        return {};
    presetListChanged = true;
    return file;
}

bool PresetManager::saveUserDefault()
{
    auto state = parameters.copyState();
    settings.writePresetSettings (state);
    state.setProperty ("userDefaultVersion", 3, nullptr);
    const auto xml = state.createXml();
    const auto file = getUserDefaultFile();
    return xml != nullptr && file.getParentDirectory().createDirectory() && xml->writeTo (file);
}

void PresetManager::loadUserDefaultAtStartup()
{
    const auto file = getUserDefaultFile();
    if (! file.existsAsFile())
    {
        saveUserDefault();
        return;
    }
    const auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (static_cast<int> (tree.getProperty ("userDefaultVersion", 0)) <= 2)
    {
        saveUserDefault(); // written by an older version: replace it with this one's defaults
        return;
    }
    removeLegacyItems (tree);
    settings.readStartupSettings (tree);
    replaceParameterState (tree);
}

void PresetManager::installStarterPreset()
{
    const auto file = getPresetFolder().getChildFile ("Vocal").getChildFile ("Vocal Chain.vrpd");
    if (file.existsAsFile())
        return;

    auto state = parameters.copyState().createCopy();
    // Like the factory presets, setting the tube drive also switches the tube stage in.
    const std::pair<const char*, float> listed[] = { { "tubeBypass", 0 }, { "tubeDrive", 12 }, { "transTolerance", 35 }, { "analogClipTone", 2 }, { "analogClipCeil", 90 },
                                                     { "lowShelfGain", 1.5f }, { "lowShelfBypass", 0 }, { "highShelfGain", 1.0f }, { "highShelfBypass", 0 } };
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        auto child = state.getChild (i);
        if (! child.hasType ("PARAM"))
            continue;
        const auto id = child.getProperty ("id").toString();
        if (auto* p = parameters.getParameter (id))
        {
            float value = p->convertFrom0to1 (p->getDefaultValue());
            for (const auto& [listedId, listedValue] : listed)
                if (id == listedId)
                    value = listedValue;
            child.setProperty ("value", value, nullptr);
        }
    }
    settings.writePresetSettings (state);
    if (const auto xml = state.createXml())
        if (file.getParentDirectory().createDirectory())
            xml->writeTo (file);
}

void PresetManager::browseAndLoadPreset()
{
    const auto folder = getPresetFolder();
    const auto start = folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    chooser = std::make_unique<juce::FileChooser> ("Load Preset", start, "*.vrpd");
    auto aliveFlag = alive;
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, aliveFlag] (const juce::FileChooser& fc)
                          {
                              if (! aliveFlag->load())
                                  return;
                              const auto file = fc.getResult();
                              if (file != juce::File())
                                  loadPresetFromFile (file);
                          });
}

void PresetManager::browseAndSavePreset()
{
    const auto folder = getPresetFolder();
    folder.createDirectory();
    chooser = std::make_unique<juce::FileChooser> ("Save Preset", folder, "*.vrpd");
    auto aliveFlag = alive;
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, aliveFlag] (const juce::FileChooser& fc)
                          {
                              if (! aliveFlag->load())
                                  return;
                              savePresetToFile (fc.getResult());
                          });
}

void PresetManager::selectSlot (int slot)
{
    slot = juce::jlimit (0, 1, slot);
    slots[currentSlot.load()] = parameters.copyState();
    currentSlot = slot;
    if (slots[slot].isValid())
        replaceParameterState (slots[slot]);
}

void PresetManager::copySlot (int from, int to)
{
    if (currentSlot.load() == from)
        slots[from] = parameters.copyState();
    if (slots[from].isValid())
        slots[to] = slots[from].createCopy();
}

void PresetManager::copySlotAToB() { copySlot (0, 1); }
void PresetManager::copySlotBToA() { copySlot (1, 0); }

std::vector<PresetManager::PresetFile> PresetManager::listPresetFiles() const
{
    std::vector<PresetFile> list;
    const auto folder = getPresetFolder();
    if (! folder.isDirectory())
        return list;

    int id = firstFileMenuId;
    for (const auto& sub : sortedChildren (folder, juce::File::findDirectories, "*"))
        for (const auto& f : sortedChildren (sub, juce::File::findFiles, "*.vrpd"))
            list.push_back ({ f, sub.getFileName(), f.getFileNameWithoutExtension(), id++ });

    const auto userDefault = getUserDefaultFile();
    for (const auto& f : sortedChildren (folder, juce::File::findFiles, "*.vrpd"))
        if (f != userDefault)
            list.push_back ({ f, {}, f.getFileNameWithoutExtension(), id++ });
    return list;
}
