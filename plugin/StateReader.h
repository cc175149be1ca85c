#pragma once

#include "plugin/SettingsTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>

// Reading a state or preset that came from outside (a host's chunk, a file): the text must be
// valid UTF-8 and parse cleanly, and parameter values are made legal. The framework's XML
// reader steps past the end of its buffer on a broken multi-byte sequence; a NaN parameter
// value reaches its number formatting, which cannot take one; and missing or out-of-range
// values would make the next save depend on what the instance held before the load.
struct ProcessorSettings;

class StateReader
{
public:
    // The one way every saved tree (host state, preset file, user default) is read: brought
    // from its version into this build's shape, its parameter values made legal and the
    // settings its kind carries stored. False, with nothing changed, for a tree of a format its
    // kind no longer applies (an old user default).
    static bool readSaved (juce::ValueTree& tree, SavedTree kind, juce::AudioProcessorValueTreeState& parameters, ProcessorSettings& settings);
    // And the one way one is written: the settings its kind carries and the version number.
    static void prepareForSaving (juce::ValueTree& tree, SavedTree kind, const ProcessorSettings& settings);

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
