#include "plugin/ProcessorSettings.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
using namespace SettingsHolders;

// The table's flag for what a tree is written as or read from: a user default file is written
// as a preset file, and at start-up only part of it applies.
unsigned writtenBy (SavedTree kind) noexcept { return kind == SavedTree::hostState ? HostState : PresetFile; }
unsigned readBy (SavedTree kind) noexcept
{
    switch (kind)
    {
        case SavedTree::hostState: return HostState;
        case SavedTree::presetFile: return PresetFile;
        case SavedTree::userDefault: return UserDefault;
    }
    return 0;
}

template <typename T>
T fromTree (const juce::ValueTree& t, const char* key, T absent)
{
    return t.hasProperty (key) ? static_cast<T> (t.getProperty (key)) : absent;
}

template <typename T>
T whenAbsent (SavedTree kind, unsigned holders, T current, T fallback) noexcept
{
    // A preset file without a setting it does not own leaves the instance's value alone.
    return kind == SavedTree::presetFile && (holders & ByPreset) == 0 ? current : fallback;
}
} // namespace

void ProcessorSettings::write (juce::ValueTree& t, SavedTree kind) const
{
    const auto flag = writtenBy (kind);
#define VELTRANE_WRITE_SETTING(key, type, fallback, holders) \
    if (((holders) &flag) != 0)                              \
        t.setProperty (#key, key.load(), nullptr);           \
    else                                                     \
        t.removeProperty (#key, nullptr);
    VELTRANE_SETTINGS (VELTRANE_WRITE_SETTING)
#undef VELTRANE_WRITE_SETTING
}

void ProcessorSettings::read (const juce::ValueTree& t, SavedTree kind)
{
    const auto flag = readBy (kind);
#define VELTRANE_READ_SETTING(key, type, fallback, holders) \
    if (((holders) &flag) != 0)                             \
        key = fromTree<type> (t, #key, whenAbsent<type> (kind, holders, key.load(), fallback));
    VELTRANE_SETTINGS (VELTRANE_READ_SETTING)
#undef VELTRANE_READ_SETTING
}

void ProcessorSettings::resetForPreset()
{
#define VELTRANE_RESET_SETTING(key, type, fallback, holders) \
    if (((holders) &ByPreset) != 0)                          \
        key = fallback;
    VELTRANE_SETTINGS (VELTRANE_RESET_SETTING)
#undef VELTRANE_RESET_SETTING
}
