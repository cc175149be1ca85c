/*
 * Copies the processor's settings between their atomics and the properties of a ValueTree. There
 * are three scopes: everything, the part a preset carries, and the smaller part read from the user
 * default at startup. They also differ in what a missing key does: readAll and readStartupSettings
 * fall back to fixed defaults, while readPresetSettings keeps the current value. The mutes belong
 * to every scope and go off when missing. Each key string must be the same where it is written and
 * where it is read.
 */
#include "plugin/ProcessorSettings.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
// The null undo manager keeps settings out of the undo history. The bool and int overloads store
// each setting in its own type.
void put (juce::ValueTree& t, const char* key, bool v) { t.setProperty (key, v, nullptr); }
void put (juce::ValueTree& t, const char* key, int v) { t.setProperty (key, v, nullptr); }

// Testing for the key first tells a stored false from a missing one. Values that come from XML are
// text, and the cast turns "1" into true.
bool getBool (const juce::ValueTree& t, const char* key, bool fallback)
{
    return t.hasProperty (key) ? static_cast<bool> (t.getProperty (key)) : fallback;
}
int getInt (const juce::ValueTree& t, const char* key, int fallback)
{
    return t.hasProperty (key) ? static_cast<int> (t.getProperty (key)) : fallback;
}
} // namespace

void ProcessorSettings::writeAll (juce::ValueTree& t) const
{
    put (t, "row2Expanded", row2Expanded.load());
    put (t, "editorScale", editorScale.load());
    put (t, "helpMode", helpMode.load());
    put (t, "refLevel", refLevel.load());
    put (t, "proPlusEnabled", proPlusEnabled.load());
    put (t, "editWhileBypassed", editWhileBypassed.load());
    put (t, "showValues", showValues.load());
    put (t, "bounceAutoOS", bounceAutoOS.load());
    put (t, "bounceModel", bounceModel.load());
    put (t, "clipBiasMode", clipBiasMode.load());
    writeMutes (t);
}

// A key that is absent resets its setting, so the result depends on the tree alone and not on what
// was set before.
void ProcessorSettings::readAll (const juce::ValueTree& t)
{
    row2Expanded = getBool (t, "row2Expanded", false);
    editorScale = getInt (t, "editorScale", 100);
    helpMode = getBool (t, "helpMode", true);
    refLevel = getInt (t, "refLevel", 1);
    proPlusEnabled = getBool (t, "proPlusEnabled", false);
    editWhileBypassed = getBool (t, "editWhileBypassed", false);
    showValues = getBool (t, "showValues", false);
    bounceAutoOS = getBool (t, "bounceAutoOS", false);
    bounceModel = getInt (t, "bounceModel", 0);
    clipBiasMode = getBool (t, "clipBiasMode", false);
    readMutes (t);
}

// Leaves out editWhileBypassed, showValues, clipBiasMode and the two bounce settings, so loading a
// preset does not change them.
void ProcessorSettings::writePresetSettings (juce::ValueTree& t) const
{
    put (t, "row2Expanded", row2Expanded.load());
    put (t, "editorScale", editorScale.load());
    put (t, "helpMode", helpMode.load());
    put (t, "refLevel", refLevel.load());
    put (t, "proPlusEnabled", proPlusEnabled.load());
    writeMutes (t);
}

// The fallback is the current value: an editorScale of 125 stays 125 when the preset has no such
// key.
void ProcessorSettings::readPresetSettings (const juce::ValueTree& t)
{
    row2Expanded = getBool (t, "row2Expanded", row2Expanded.load());
    editorScale = getInt (t, "editorScale", editorScale.load());
    helpMode = getBool (t, "helpMode", helpMode.load());
    refLevel = getInt (t, "refLevel", refLevel.load());
    proPlusEnabled = getBool (t, "proPlusEnabled", proPlusEnabled.load());
    readMutes (t);
}

// The user default file holds all the preset settings, but only these are taken from it. The
// defaults must match those in readAll.
void ProcessorSettings::readStartupSettings (const juce::ValueTree& t)
{
    refLevel = getInt (t, "refLevel", 1);
    proPlusEnabled = getBool (t, "proPlusEnabled", false);
    readMutes (t);
}

void ProcessorSettings::writeMutes (juce::ValueTree& t) const
{
    put (t, "muteExpansion", muteExpansion.load());
    put (t, "muteLfo", muteLfo.load());
    put (t, "muteHyst", muteHyst.load());
    put (t, "muteBloom", muteBloom.load());
    put (t, "muteClipCh", muteClipCh.load());
    put (t, "muteClipSym", muteClipSym.load());
}

// A missing mute means off in every scope, even for presets. PresetManager relies on this when it
// passes an empty tree to clear all six.
void ProcessorSettings::readMutes (const juce::ValueTree& t)
{
    muteExpansion = getBool (t, "muteExpansion", false);
    muteLfo = getBool (t, "muteLfo", false);
    muteHyst = getBool (t, "muteHyst", false);
    muteBloom = getBool (t, "muteBloom", false);
    muteClipCh = getBool (t, "muteClipCh", false);
    muteClipSym = getBool (t, "muteClipSym", false);
}
