#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The help mode's texts: each an English paragraph, a blank line, then the same in Japanese.
namespace HelpTexts
{
struct Entry
{
    const char* key;
    const char* english;  // UTF-8
    const char* japanese; // UTF-8
};

// Every help text, in a fixed order.
const std::vector<Entry>& entries();

// English + "\n\n" + Japanese for a help key; empty when the key has no text.
juce::String textFor (const juce::String& key);

// The Professional Mode warning, in the same two-language form.
juce::String professionalModeWarning();
} // namespace HelpTexts
