#pragma once

#include <atomic>

namespace juce { class ValueTree; }

// Per-instance values that are not host parameters. Each is one atomic so the audio
// thread reads it without locks while the editor or a state load writes it.
struct ProcessorSettings
{
    std::atomic<bool> row2Expanded { false };
    std::atomic<int> editorScale { 100 };
    std::atomic<bool> helpMode { true };
    std::atomic<int> refLevel { 1 }; // 1: -18 dBFS = +4 dBu, 0: -20 dBFS = +4 dBu
    std::atomic<bool> proPlusEnabled { false };
    std::atomic<bool> editWhileBypassed { false };
    std::atomic<bool> showValues { false };
    std::atomic<bool> bounceAutoOS { false };
    std::atomic<int> bounceModel { 0 };
    std::atomic<bool> clipBiasMode { false };
    std::atomic<bool> muteExpansion { false };
    std::atomic<bool> muteLfo { false };
    std::atomic<bool> muteHyst { false };
    std::atomic<bool> muteBloom { false };
    std::atomic<bool> muteClipCh { false };
    std::atomic<bool> muteClipSym { false };

    // Host state: all sixteen as properties of the tree's root, in a fixed order.
    void writeAll (juce::ValueTree& tree) const;
    // Reads the ten general settings (defaults when absent) and the six mute switches (off when absent).
    void readAll (const juce::ValueTree& tree);

    // Preset files carry five of the general settings and the mute switches.
    void writePresetSettings (juce::ValueTree& tree) const;
    // Absent general settings keep their current values; absent mute switches turn off.
    void readPresetSettings (const juce::ValueTree& tree);
    // The user default applies only the reference level, the secret modes and the mutes.
    void readStartupSettings (const juce::ValueTree& tree);

    void writeMutes (juce::ValueTree& tree) const;
    void readMutes (const juce::ValueTree& tree);

    // Gain that every tube and transformer engine divides its input by (and multiplies back).
    float referenceLevelGain() const noexcept { return refLevel.load() != 0 ? 1.2589254f : 1.0f; }
    // Level in dBFS that Compensate Gain aims the input at.
    float referenceLevelDb() const noexcept { return refLevel.load() != 0 ? -18.0f : -20.0f; }
};
