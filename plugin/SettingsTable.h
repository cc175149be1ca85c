#pragma once

// Every per-instance setting, once, in the order the host state writes them:
//
//   X (key, type, default, holders)
//
// key      the member of ProcessorSettings and the root attribute in every saved tree
// holders  which saved trees carry it (SettingsHolders):
//          HostState   the host's state: restored, the default when absent
//          PresetFile  written into every preset file (the user default is one); read back
//                      when a preset file loads, the current value kept when absent
//          UserDefault applied from the user default at start-up, the default when absent
//          ByPreset    part of what a preset sets: absent from a preset file it is the
//                      default, and a factory preset returns it to the default
//
// Keys, defaults and holders are what saved projects and preset files refer to: a setting
// only ever gains a holder.
// clang-format off
#define VELTRANE_SETTINGS(X) \
    X (row2Expanded,      bool, false, HostState | PresetFile) \
    X (editorScale,       int,  100,   HostState | PresetFile) /* percent */ \
    X (helpMode,          bool, true,  HostState | PresetFile) \
    X (refLevel,          int,  1,     HostState | PresetFile | UserDefault) /* 1: -18 dBFS = +4 dBu, 0: -20 dBFS */ \
    X (proPlusEnabled,    bool, false, HostState | PresetFile | UserDefault) \
    X (editWhileBypassed, bool, false, HostState) \
    X (showValues,        bool, false, HostState) \
    X (bounceAutoOS,      bool, false, HostState) \
    X (bounceModel,       int,  0,     HostState) \
    X (clipBiasMode,      bool, false, HostState) \
    X (muteExpansion,     bool, false, HostState | PresetFile | UserDefault | ByPreset) \
    X (muteLfo,           bool, false, HostState | PresetFile | UserDefault | ByPreset) \
    X (muteHyst,          bool, false, HostState | PresetFile | UserDefault | ByPreset) \
    X (muteBloom,         bool, false, HostState | PresetFile | UserDefault | ByPreset) \
    X (muteClipCh,        bool, false, HostState | PresetFile | UserDefault | ByPreset) \
    X (muteClipSym,       bool, false, HostState | PresetFile | UserDefault | ByPreset)
// clang-format on

// The saved trees that carry settings, as flags for the table's holders column.
namespace SettingsHolders
{
enum : unsigned
{
    HostState = 1u << 0,
    PresetFile = 1u << 1,
    UserDefault = 1u << 2,
    ByPreset = 1u << 3,
};
} // namespace SettingsHolders

// What a tree is being written as or read from.
enum class SavedTree
{
    hostState,
    presetFile,
    userDefault,
};
