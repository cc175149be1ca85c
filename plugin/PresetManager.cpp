/*
 * Loads and saves presets, factory programs, the user default and two comparison slots, all acting
 * on the one parameter state. Files are parsed, checked for the state's root tag and read by
 * StateReader before they replace the parameters. Factory programs instead set each parameter to
 * its default and then apply their listed values. Both paths raise the loading flag while values
 * change and call the link rules once it is down. Saving always works on a copy of the state, and
 * the file choosers end in the same load and save functions that take a file.
 */
#include "plugin/PresetManager.h"

#include "plugin/ParameterIds.h"
#include "plugin/StateReader.h"

namespace
{
namespace P = ParamIds;

const char* const presetExtension = ".vrpd";

void setValue (juce::RangedAudioParameter& p, float realValue)
{
    // Takes a value in the parameter's own units: 25 on a 0..100 range is sent to the host as
    // 0.25.
    p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p.convertTo0to1 (realValue)));
}

juce::Array<juce::File> sortedChildren (const juce::File& folder, int kind, const juce::String& pattern)
{
    // Not recursive. The order a folder scan returns depends on the file system, so sorting keeps
    // the menu order steady.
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
    // Only builds the path; the code that writes there creates the folder.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Pellucine")
        .getChildFile ("KRM-717")
        .getChildFile ("Presets");
}

juce::File PresetManager::getUserDefaultFile() { return getPresetFolder().getChildFile ("User Default.vrpd"); }

// An entry's position plus one is its program number, so reordering the table changes what a
// number selects. Values are in the parameters' own units, and a parameter not listed gets its
// default.
const std::vector<PresetManager::FactoryPreset>& PresetManager::getFactoryPresets()
{
    // The tube stage starts bypassed, so a preset that sets its drive also switches it in.
    static const std::vector<FactoryPreset> presets {
        { "Gentle Warmth", { { P::tubeBypass, 0 }, { P::tubeDrive, 25 }, { P::transTolerance, 15 }, { P::hysteresis, 1.5f }, { P::hysteresisBloom, 1.0f }, { P::lowShelfGain, 1.5f }, { P::lowShelfBypass, 0 } } },
        { "Saturated", { { P::tubeBypass, 0 }, { P::tubeDrive, 65 }, { P::transTolerance, 50 }, { P::analogClipTone, 6 }, { P::analogClipChar, 3 }, { P::analogClipCeil, 80 }, { P::hysteresis, 4 }, { P::hysteresisBloom, 3 } } },
        { "Subtle Tube", { { P::tubeBypass, 0 }, { P::tubeDrive, 15 } } },
        { "Tape Machine", { { P::tubeBypass, 0 }, { P::tubeDrive, 20 }, { P::hysteresis, 5 }, { P::hysteresisBloom, 4 }, { P::amplitudeLfo, 3 }, { P::lowShelfGain, 1.0f }, { P::lowShelfBypass, 0 } } },
        { "Bus Glue", { { P::tubeBypass, 0 }, { P::tubeDrive, 10 }, { P::transTolerance, 10 }, { P::analogClipTone, 3 }, { P::analogClipChar, 1 }, { P::analogClipCeil, 90 }, { P::hysteresis, 1 }, { P::lowShelfGain, 0.5f }, { P::lowShelfBypass, 0 } } },
        { "Aggressive", { { P::tubeBypass, 0 }, { P::tubeDrive, 80 }, { P::transTolerance, 70 }, { P::analogClipTone, 12 }, { P::analogClipChar, 5 }, { P::analogClipCeil, 70 }, { P::clipSymmetry, 50 }, { P::hysteresis, 6 }, { P::hysteresisBloom, 5 }, { P::highShelfGain, -2 }, { P::highShelfBypass, 0 } } },
        { "Vintage Warmth", { { P::tubeBypass, 0 }, { P::tubeDrive, 30 }, { P::transTolerance, 20 }, { P::analogClipTone, 2 }, { P::analogClipChar, 2 }, { P::analogClipCeil, 85 }, { P::lowShelfGain, 2.5f }, { P::lowShelfBypass, 0 }, { P::amplitudeLfo, 1.5f } } },
        { "Transformer Color", { { P::transTolerance, 40 }, { P::hysteresis, 3 }, { P::hysteresisBloom, 2 } } },
        { "Clean Presence", { { P::tubeBypass, 0 }, { P::tubeDrive, 8 }, { P::highShelfGain, 3 }, { P::highShelfBypass, 0 } } },
        { "Thick & Dark", { { P::tubeBypass, 0 }, { P::tubeDrive, 45 }, { P::transTolerance, 25 }, { P::lowShelfGain, 3 }, { P::lowShelfBypass, 0 }, { P::highShelfGain, -3 }, { P::highShelfBypass, 0 }, { P::amplitudeLfo, 2 } } },
        { "Transformer Drive", { { P::transTolerance, 65 }, { P::hysteresis, 4.5f }, { P::hysteresisBloom, 3.5f }, { P::lowShelfGain, 1.0f }, { P::lowShelfBypass, 0 } } },
        { "Iron Tone", { { P::tubeBypass, 0 }, { P::tubeDrive, 20 }, { P::transTolerance, 55 }, { P::transPattern, 1 }, { P::hysteresis, 3 }, { P::hysteresisBloom, 2 }, { P::highShelfGain, -1.5f }, { P::highShelfBypass, 0 } } },
        { "Clipper Only", { { P::analogClipTone, 8 }, { P::analogClipChar, 4 }, { P::analogClipCeil, 75 }, { P::clipSymmetry, 30 } } },
    };
    return presets;
}

const std::vector<std::pair<juce::String, float>>& PresetManager::getStarterPresetValues()
{
    // Like the factory presets, setting the tube drive also switches the tube stage in.
    static const std::vector<std::pair<juce::String, float>> values { { P::tubeBypass, 0 }, { P::tubeDrive, 12 }, { P::transTolerance, 35 }, { P::analogClipTone, 2 }, { P::analogClipCeil, 90 }, { P::lowShelfGain, 1.5f }, { P::lowShelfBypass, 0 }, { P::highShelfGain, 1.0f }, { P::highShelfBypass, 0 } };
    return values;
}

void PresetManager::replaceParameterState (const juce::ValueTree& tree)
{
    // With this flag up, the link rules only remember the values they are told, so a half-loaded
    // mix of switches sets nothing off. applyAfterLoad then applies them once to the complete set.
    loading = true;
    parameters.replaceState (tree); // also clears the undo history: a load cannot be undone
    loading = false;
    links.applyAfterLoad();
}

// Finds the program by comparing the whole value list: the values of "Saturated", the second
// entry, give program 2. An empty list or one that matches no entry counts as program 0.
void PresetManager::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values)
{
    // The editor's menu hands over a table entry's values: the program they belong to.
    int program = 0;
    const auto& table = getFactoryPresets();
    for (size_t i = 0; i < table.size() && ! values.empty(); ++i)
        if (table[i].values == values)
            program = static_cast<int> (i) + 1;
    applyFactoryValues (values, program);
}

void PresetManager::applyFactoryValues (const std::vector<std::pair<juce::String, float>>& values, int program)
{
    loading = true;
    // Everything goes to its default first, so nothing of the previous sound remains: "Subtle
    // Tube" changes just tubeBypass and tubeDrive from there.
    for (auto* p : parameters.processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    // IDs that name no parameter are skipped. A later entry for the same ID would win.
    for (const auto& [id, value] : values)
        if (auto* p = parameters.getParameter (id))
            setValue (*p, value);
    settings.resetForPreset();
    loading = false;
    links.applyAfterLoad();

    setLoadedPreset (getProgramName (program), factoryDefaultMenuId + program);
    // The exchange compares and stores in one step; the host is told only when the number differs,
    // not when the same program is applied again.
    if (currentProgram.exchange (program) != program)
        parameters.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

// The name must match exactly, case included; "Factory Default" is found too, as program 0. Going
// through applyProgram gives the change its own undo step on the message thread.
bool PresetManager::applyFactoryPreset (const juce::String& name)
{
    for (int i = 0; i < getNumPrograms(); ++i)
        if (getProgramName (i) == name)
        {
            applyProgram (i);
            return true;
        }
    return false;
}

// The extra one is "Factory Default", program 0, which has no table entry.
int PresetManager::getNumPrograms() { return static_cast<int> (getFactoryPresets().size()) + 1; }

juce::String PresetManager::getProgramName (int index)
{
    if (index == 0)
        return "Factory Default";
    // Program 1 is the first table entry and 13 the last, "Clipper Only". Any other index gives an
    // empty name.
    const auto& table = getFactoryPresets();
    return index > 0 && index <= static_cast<int> (table.size()) ? table[static_cast<size_t> (index - 1)].name : juce::String();
}

void PresetManager::startUndoStep()
{
    // The tree records parameter changes on its own timer; copying the state writes the
    // pending ones first, so they land in the step they belong to.
    parameters.copyState();
    // Without an undo manager, writing the pending changes is all this does.
    if (parameters.undoManager != nullptr)
        parameters.undoManager->beginNewTransaction();
}

void PresetManager::applyProgram (int index)
{
    // An index outside the list changes nothing, neither the values nor the current program.
    if (index < 0 || index >= getNumPrograms())
        return;
    // The undo history and the tree belong to the message thread; a host restoring a program
    // from its own thread gets the values without an undo step.
    const bool messageThread = juce::MessageManager::existsAndIsCurrentThread();
    // Closes the step of earlier edits, so undoing the program does not take them back as well.
    if (messageThread)
        startUndoStep();
    // Program 0 passes an empty list, which leaves all parameters at their defaults.
    applyFactoryValues (index == 0 ? std::vector<std::pair<juce::String, float>> {} : getFactoryPresets()[static_cast<size_t> (index - 1)].values, index);
    if (messageThread)
        startUndoStep(); // closes the program's step: what follows is not undone with it
}

// Sets the number alone: no parameter changes and the host is not told.
void PresetManager::restoreCurrentProgram (int index)
{
    // Out of range (a newer build's list, a damaged state): as at creation.
    currentProgram = juce::isPositiveAndBelow (index, getNumPrograms()) ? index : 0;
}

void PresetManager::setLoadedPreset (const juce::String& name, int menuId)
{
    {
        // Name and menu ID change together under the lock, so getLoadedPreset cannot return the
        // name of one preset with the ID of another. The scope ends before the counter moves, so
        // the new record is already in place by then.
        const juce::SpinLock::ScopedLockType lock (loadedLock);
        loaded = { name, menuId };
    }
    ++loadedPresetCount;
}

PresetManager::LoadedPreset PresetManager::getLoadedPreset() const
{
    // The copy to return is made while the lock is held.
    const juce::SpinLock::ScopedLockType lock (loadedLock);
    return loaded;
}

// False means that the file could not be read as a preset, and the parameters, slot and loaded
// name are as before.
bool PresetManager::loadPresetFromFile (const juce::File& file)
{
    const auto xml = StateReader::parse (file);
    // The root tag must be the state's own type, which turns away XML files of other kinds.
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return false;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return false;
    StateReader::readSaved (tree, SavedTree::presetFile, parameters, settings);
    replaceParameterState (tree);
    // Taken after the link rules ran, so the slot holds any Bypass they set as well.
    slots[currentSlot.load()] = parameters.copyState();
    // The user default has a menu ID of its own; other files are recorded with 0 and told apart by
    // name.
    setLoadedPreset (file.getFileNameWithoutExtension(), file == getUserDefaultFile() ? userDefaultMenuId : 0);
    return true;
}

// A ValueTree is a handle to shared data, so passing it by value does not copy the content.
// Callers must hand over a copy of the state, or the preparation for saving would work on the live
// one.
std::unique_ptr<juce::XmlElement> PresetManager::presetXml (juce::ValueTree state, SavedTree kind) const
{
    StateReader::prepareForSaving (state, kind, settings);
    return state.createXml();
}

// Returns the file really written, which can differ from the chosen one by its extension. An empty
// File means the dialog was cancelled or the save failed.
juce::File PresetManager::savePresetToFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return {};
    // "Mix" and "Mix.txt" both become "Mix.vrpd", so the listing and the load dialog, which look
    // for that extension, find the file.
    const auto file = chosen.hasFileExtension (presetExtension) ? chosen : chosen.withFileExtension (presetExtension);
    const auto xml = presetXml (parameters.copyState(), SavedTree::presetFile);
    if (xml == nullptr || ! file.getParentDirectory().createDirectory() || ! xml->writeTo (file))
        return {};
    // Raised only after a successful write, when there is something new to list.
    presetListChanged = true;
    return file;
}

bool PresetManager::saveUserDefault()
{
    const auto xml = presetXml (parameters.copyState(), SavedTree::userDefault);
    const auto file = getUserDefaultFile();
    // Evaluated left to right: the folder has to exist before the file is written.
    return xml != nullptr && file.getParentDirectory().createDirectory() && xml->writeTo (file);
}

void PresetManager::loadUserDefaultAtStartup()
{
    const auto file = getUserDefaultFile();
    // On a first start there is no file yet, so the current values become the user default.
    if (! file.existsAsFile())
    {
        saveUserDefault();
        return;
    }
    const auto xml = StateReader::parse (file);
    // A file that does not parse or has another root is left as it is, and the parameters keep
    // their values.
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! StateReader::readSaved (tree, SavedTree::userDefault, parameters, settings))
    {
        saveUserDefault(); // a format this build no longer applies: replace it with this one's defaults
        return;
    }
    // Unlike loadPresetFromFile, this does not touch the slots or the loaded preset's name.
    replaceParameterState (tree);
}

void PresetManager::installStarterPreset()
{
    const auto file = getPresetFolder().getChildFile ("Vocal").getChildFile ("Vocal Chain.vrpd");
    // An existing file is never overwritten, so a user's changes to it stay. If it was deleted or
    // moved, it is written again.
    if (file.existsAsFile())
        return;

    // Edits a detached copy, so building the preset does not change what the plug-in is playing.
    auto state = parameters.copyState().createCopy();
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        auto child = state.getChild (i);
        // The parameter state keeps each parameter in a PARAM child with an "id" and a "value";
        // other children stay as they are.
        if (! child.hasType ("PARAM"))
            continue;
        const auto id = child.getProperty ("id").toString();
        if (auto* p = parameters.getParameter (id))
        {
            // Starts from the default rather than the current value, in the parameter's own units,
            // as the tree stores it. The list then overrides it: tubeDrive goes from 50 to 12,
            // while dryWet, which is not listed, stays at 100.
            float value = p->convertFrom0to1 (p->getDefaultValue());
            for (const auto& [listedId, listedValue] : getStarterPresetValues())
                if (id == listedId)
                    value = listedValue;
            child.setProperty ("value", value, nullptr);
        }
    }
    // A failed write is not reported; with the file still absent, the next call tries again.
    if (const auto xml = presetXml (state, SavedTree::presetFile))
        if (file.getParentDirectory().createDirectory())
            xml->writeTo (file);
}

void PresetManager::browseAndLoadPreset()
{
    const auto folder = getPresetFolder();
    const auto start = folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Kept in a member because the dialog runs on after this function returns, and destroying the
    // chooser would end it.
    chooser = std::make_unique<juce::FileChooser> ("Load Preset", start, "*.vrpd");
    // The callback owns a share of the flag, so it can still read it when this object is gone. It
    // must do so before it uses anything through this.
    auto aliveFlag = alive;
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, aliveFlag] (const juce::FileChooser& fc) {
                              if (! aliveFlag->load())
                                  return;
                              const auto file = fc.getResult();
                              // A cancelled dialog gives an empty File, and nothing is loaded.
                              if (file != juce::File())
                                  loadPresetFromFile (file);
                          });
}

void PresetManager::browseAndSavePreset()
{
    const auto folder = getPresetFolder();
    // Created up front so the dialog can open in it on the first save.
    folder.createDirectory();
    chooser = std::make_unique<juce::FileChooser> ("Save Preset", folder, "*.vrpd");
    auto aliveFlag = alive;
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, aliveFlag] (const juce::FileChooser& fc) {
                              if (! aliveFlag->load())
                                  return;
                              // A cancelled dialog needs no check here: savePresetToFile returns
                              // early on an empty File.
                              savePresetToFile (fc.getResult());
                          });
}

void PresetManager::selectSlot (int slot)
{
    // Slots are 0 (A) and 1 (B); other numbers go to the nearest one, so 5 selects B.
    slot = juce::jlimit (0, 1, slot);
    // The slot being left must take the current values before currentSlot changes, or the edits
    // made in it would be lost.
    slots[currentSlot.load()] = parameters.copyState();
    currentSlot = slot;
    // A slot that was never filled keeps the current values, so the first switch to B starts from
    // A's sound.
    if (slots[slot].isValid())
        replaceParameterState (slots[slot]);
}

void PresetManager::copySlot (int from, int to)
{
    // The current slot's stored tree can be older than the parameters, so it is refreshed before
    // it is copied.
    if (currentSlot.load() == from)
        slots[from] = parameters.copyState();
    // A plain assignment would let both slots share one tree, and a change to one would show in
    // the other. An empty source leaves the target alone.
    if (slots[from].isValid())
        slots[to] = slots[from].createCopy();
}

void PresetManager::copySlotAToB() { copySlot (0, 1); }
void PresetManager::copySlotBToA() { copySlot (1, 0); }

// Lists presets one folder deep: first those in subfolders, with the folder's name as their group,
// then those directly in the preset folder, without one.
std::vector<PresetManager::PresetFile> PresetManager::listPresetFiles() const
{
    std::vector<PresetFile> list;
    const auto folder = getPresetFolder();
    if (! folder.isDirectory())
        return list;

    // Numbers run on through both loops. With three files in subfolders, the first top-level file
    // gets firstFileMenuId + 3. Adding or removing a file shifts the later ones, so an ID belongs
    // to one listing.
    int id = firstFileMenuId;
    for (const auto& sub : sortedChildren (folder, juce::File::findDirectories, "*"))
        for (const auto& f : sortedChildren (sub, juce::File::findFiles, "*.vrpd"))
            list.push_back ({ f, sub.getFileName(), f.getFileNameWithoutExtension(), id++ });

    // Left out because it is a file in this folder but has its own menu ID, userDefaultMenuId.
    const auto userDefault = getUserDefaultFile();
    for (const auto& f : sortedChildren (folder, juce::File::findFiles, "*.vrpd"))
        if (f != userDefault)
            list.push_back ({ f, {}, f.getFileNameWithoutExtension(), id++ });
    return list;
}
