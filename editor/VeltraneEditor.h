#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VeltraneProcessor;

// The plug-in window. Until the custom controls exist it lists every parameter with the
// framework's generic controls, so a host user can still reach all of them.
class VeltraneEditor : public juce::AudioProcessorEditor
{
public:
    explicit VeltraneEditor (VeltraneProcessor&);
    ~VeltraneEditor() override;

    void resized() override;

private:
    juce::GenericAudioProcessorEditor generic;
};
