#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours that more than one control uses, named once (ARGB).
namespace EditorPalette
{
inline constexpr juce::uint32 text = 0xFFDDDDEE;           // labels, button text when off
inline constexpr juce::uint32 background = 0xFF12122A;     // header and footer strips, preset bar buttons
inline constexpr juce::uint32 buttonOff = 0xFF2A2A4A;      // toggle buttons when off
inline constexpr juce::uint32 accent = 0xFF4FC3F7;         // buttons when on, read-outs, divider lines
inline constexpr juce::uint32 alert = 0xFFFF6060;          // bypass buttons when on
inline constexpr juce::uint32 comboOutline = 0xFF333355;   // combo boxes and dialog outlines
inline constexpr juce::uint32 controlFill = 0xFF1A1C24;    // the body of buttons and switches
inline constexpr juce::uint32 controlOutline = 0xFF2A2C36; // their outline when off
inline constexpr juce::uint32 popupText = 0xFF00E5FF;      // the value pop-up, plain knobs
inline constexpr juce::uint32 hot = 0xFFE53935;            // 4x oversampling, the top of the level scale
} // namespace EditorPalette
