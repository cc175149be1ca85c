#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Turns "ID=VALUE" texts into normalised parameter values, with the parameter's own
// text-to-value rules, and rejects what the parameter cannot take.
class ParameterAssignment
{
public:
    struct Result
    {
        juce::String id;
        float normalised = 0.0f;
        juce::String error; // empty when the assignment is valid
    };

    // Looks the ID up among the processor's parameters (by parameter ID).
    static Result parse (juce::AudioProcessor& processor, const juce::String& assignment);

    static juce::AudioProcessorParameter* findById (juce::AudioProcessor& processor, const juce::String& id);
    static juce::String idOf (juce::AudioProcessorParameter& parameter);
    static juce::String describeRange (juce::AudioProcessorParameter& parameter);
};
