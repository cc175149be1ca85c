#pragma once

#include "editor/EditorControls.h"

#include <juce_graphics/juce_graphics.h>

// The colours knobs and their values take from what they control: levels for the trims, the
// boost or cut for the shelves, the clipper's gain reduction for its knobs, the position for
// the other coloured knobs.
namespace KnobColours
{
// The colour for the clipper's gain reduction (0..1 of the level removed).
juce::Colour forGainReduction (float reduction);

struct Levels
{
    float input = 0.0f, output = 0.0f; // linear RMS, the larger channel
    float clipGainReduction = 0.0f;
};
// The value pop-up's text colour for a knob at a value in [minimum, maximum].
juce::Colour forValue (EditorControls::Knob, double value, double maximum, const Levels&);
} // namespace KnobColours
