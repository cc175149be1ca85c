#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a VST3 or LV2 bundle from disk the way a host does.
class BundleLoader
{
public:
    BundleLoader();

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
};
