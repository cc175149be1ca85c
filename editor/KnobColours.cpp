/*
 * Turns levels, gain reduction and knob values into colours on one shared decibel scale. Trims
 * pass their level straight to CustomLookAndFeel::levelColour, while the other coloured knobs
 * first become a 0..1 position that atPosition spreads over that scale.
 */
#include "editor/KnobColours.h"

#include "editor/CustomLookAndFeel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
constexpr float levelScaleDb = 36.0f;
constexpr float shelfFullScaleDb = 6.0f;
constexpr float silenceDb = -100.0f;
constexpr float gainReductionFloor = 1.0e-6f;
constexpr float gainReductionScale = -3.3333335f;

float gainToDb (float linear) { return juce::Decibels::gainToDecibels (linear, silenceDb); }

// Clipper gain reduction (0..1 of the level removed) as a 0..1 colour position.
float gainReductionPosition (float gr)
{
    // Tiny and negative reductions stop here, so they give exactly position 0.
    if (gr <= gainReductionFloor)
        return 0.0f;
    // Full colour comes at about 6 dB of reduction: 0.25 gives log10 (0.75) = -0.125 and position
    // 0.42, while 0.5 reaches 1. The 0.001 floor keeps the logarithm finite when the whole level
    // is removed.
    return juce::jlimit (0.0f, 1.0f, gainReductionScale * std::log10 (juce::jmax (0.001f, 1.0f - gr)));
}

// Position 0 is -36 dB, 0.5 is -18 dB and 1 is 0 dB. Nothing is clamped here.
juce::Colour atPosition (float position) { return CustomLookAndFeel::levelColour (-levelScaleDb + levelScaleDb * position); }
} // namespace

juce::Colour KnobColours::forGainReduction (float reduction) { return atPosition (gainReductionPosition (reduction)); }

juce::Colour KnobColours::forValue (EditorControls::Knob k, double value, double maximum, const Levels& levels)
{
    using C = EditorControls;
    switch (k)
    {
        case C::inputTrimKnob:
            return CustomLookAndFeel::levelColour (gainToDb (levels.input));
        case C::outputTrimKnob:
            return CustomLookAndFeel::levelColour (gainToDb (levels.output));
        case C::lowShelfKnob:
        case C::highShelfKnob:
            // Boost and cut look alike: -3 and +3 dB both give position 0.5.
            return atPosition (juce::jlimit (0.0f, 1.0f, std::abs ((float) value) / shelfFullScaleDb));
        case C::clipDriveKnob:
        case C::clipCeilingKnob:
            return forGainReduction (juce::jmax (0.0f, levels.clipGainReduction));
        // With no default label, a compiler that warns about unhandled enumerators can point out a
        // newly added knob.
        case C::tubeDriveKnob:
        case C::transToleranceKnob:
        case C::lpfKnob:
        case C::hpfKnob:
        case C::hysteresisKnob:
        case C::bloomKnob:
        case C::expansionKnob:
        case C::amplitudeKnob:
        case C::clipCharacterKnob:
        case C::clipSymmetryKnob:
        case C::dryWetKnob:
        case C::numKnobs:
            break;
    }
    // The minimum plays no part, so value / maximum is the knob's position only for a range
    // starting at 0: 25 of 100 gives 0.25, or -27 dB.
    if (C::rowOf (k).knobType == 1)
        return atPosition ((float) (value / maximum));
    return juce::Colours::white;
}
