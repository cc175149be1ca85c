#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 54 host parameters in the order the host lists them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Text conversions shared by the parameters, the editor and the render tool.
namespace ParameterText
{
// Leading decimal number of a text (white space, sign and fraction allowed, rest ignored); 0 when none.
float parseLeadingNumber (const juce::String& text);

juce::String percent (float value);
juce::String plain (float value);
juce::String decibel (float value);
juce::String ceiling (float value);
float ceilingFromText (const juce::String& text);
// The ceiling parameter's value (0..100) for a level in dBFS (-12..0).
float ceilingFromLevel (float levelDbfs);
float characterFromText (const juce::String& text);
} // namespace ParameterText
