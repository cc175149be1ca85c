#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A few seconds of musical test material made in code: a chord progression, a bass line
// and a small drum kit, in stereo, peaking around -6 dBFS.
class DemoSignal
{
public:
    static juce::AudioBuffer<float> generate (double sampleRate, double seconds = 8.0);
};
