#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

// Reading a state or preset that came from outside (a host's chunk, a file): the text must be
// valid UTF-8 and parse cleanly, and parameter values that are not finite numbers are taken
// out. The framework's XML reader steps past the end of its buffer on a broken multi-byte
// sequence, and a NaN parameter value reaches its number formatting, which cannot take one.
class StateReader
{
public:
    // The root element, or nothing for text that is not valid UTF-8 or not clean XML
    // (a cut-off document would otherwise load half a state).
    static std::unique_ptr<juce::XmlElement> parse (const void* text, std::size_t bytes);
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

    // Removes the value of every PARAM child whose value is NaN or infinite: the parameter
    // then reads its default, as it does for a value the state leaves out.
    static void removeNonFiniteValues (juce::ValueTree& tree);
};
