#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The one place that builds fonts, because the font constructors differ between JUCE 7
// (Font (typeface), withHeight) and JUCE 8 (FontOptions). Everything else asks here.
namespace EditorFonts
{
// A font of the given typeface (or the default sans-serif one when null) at a height in pixels.
juce::Font make (const juce::Typeface::Ptr& typeface, float height);

// True when the text holds any character outside ASCII (it then needs the Japanese-capable face).
bool needsWideTypeface (const juce::String& text) noexcept;

// Typefaces from the embedded resources; null when the data is missing.
juce::Typeface::Ptr uiTypeface();
juce::Typeface::Ptr wideTypeface();

// Resource names of the embedded font files (VeltraneBinary).
inline constexpr const char* uiResourceName = "PlayRegular_ttf";
inline constexpr const char* wideResourceName = "ipaexg_ttf";

// True when the embedded UI (Play) or wide (IPAex Gothic) font maps the character to a glyph, read from
// the font's own character map; false when the data is missing.
bool uiTypefaceHasGlyph (juce::juce_wchar) noexcept;
bool wideTypefaceHasGlyph (juce::juce_wchar) noexcept;

// The typeface text should be drawn with: the UI face for ASCII text, the wide face for any
// other text, except that text the wide face cannot show in full but the UI face can stays
// with the UI face. Null only when the chosen data is missing.
juce::Typeface::Ptr typefaceFor (const juce::String& text);
} // namespace EditorFonts
