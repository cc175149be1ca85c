#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>

// Reading a state or preset that came from outside (a host's chunk, a file): the text must be
// valid UTF-8 and parse cleanly, and parameter values are made legal. The framework's XML
// reader steps past the end of its buffer on a broken multi-byte sequence; a NaN parameter
// value reaches its number formatting, which cannot take one; and missing or out-of-range
// values would make the next save depend on what the instance held before the load.
class StateReader
{
public:
    // The root element, or nothing for text that is not valid UTF-8 or not clean XML
    // (a cut-off document would otherwise load half a state).
    static std::unique_ptr<juce::XmlElement> parse (const void* text, std::size_t bytes);
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

    // Gives every parameter one PARAM child with a legal value: other children under its id go
    // (a second one, or one of another type); a value the tree leaves out, or that is NaN
    // or infinite, becomes the default; any other becomes the value the parameter would take
    // from it. (The framework writes a value back only when the parameter changes, so a tree
    // with gaps or out-of-range values would save differently depending on what came before.)
    static void legaliseValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);
};
