#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Renders a plug-in's editor to a PNG after letting audio run through the plug-in for a
// second or so, so the meters and read-outs show real levels.
namespace EditorScreenshot
{
struct Request
{
    juce::File file;
    double sampleRate = 48000.0;
    int block = 512;
    int ticks = 45;          // editor timer ticks of audio before the picture is taken
    juce::String helpTarget; // a help key: the picture shows that control's help box
};

// Prepares the processor, plays `audio` (looped) through it while the editor's timer runs,
// then writes the editor's image. Returns an error message, or an empty string on success.
juce::String capture (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& audio, const Request& request);
} // namespace EditorScreenshot
