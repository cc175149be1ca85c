#pragma once

#include "plugin/SettingsTable.h"

#include <atomic>

namespace juce
{
class ValueTree;
}

// Per-instance values that are not host parameters (plugin/SettingsTable.h). Each is one
// atomic so the audio thread reads it without locks while the editor or a state load writes it.
struct ProcessorSettings
{
#define VELTRANE_SETTING_MEMBER(key, type, fallback, holders) std::atomic<type> key { fallback };
    VELTRANE_SETTINGS (VELTRANE_SETTING_MEMBER)
#undef VELTRANE_SETTING_MEMBER

    // Puts the settings a tree of this kind carries on its root, and takes off any other
    // setting it holds (what a tree held from an earlier load is stale by now).
    void write (juce::ValueTree& tree, SavedTree kind) const;
    // Reads the settings a tree of this kind carries, by the table's rules for absent ones.
    void read (const juce::ValueTree& tree, SavedTree kind);
    // What every preset sets: the settings a preset owns back to their defaults.
    void resetForPreset();

    // Every setting, as the host state carries them.
    void writeAll (juce::ValueTree& tree) const { write (tree, SavedTree::hostState); }

    // Gain that every tube and transformer engine divides its input by (and multiplies back).
    float referenceLevelGain() const noexcept { return refLevel.load() != 0 ? 1.2589254f : 1.0f; }
    // Level in dBFS that Compensate Gain aims the input at.
    float referenceLevelDb() const noexcept { return refLevel.load() != 0 ? -18.0f : -20.0f; }
};
