#pragma once

#include "FuzzSupport.h"
#include "plugin/VeltraneProcessor.h"

#include <cmath>

// One prepared processor for every input (building one per input would dominate the run time),
// put back into the same starting state before each input.
struct ProcessorFixture
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 128;

    ProcessorFixture()
    {
        processor.setWowSeed (1);
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);
        processor.getStateInformation (baseline);
    }

    static ProcessorFixture& get()
    {
        fuzzsupport::initialiseJuce();
        static ProcessorFixture fixture;
        return fixture;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    void load (const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    void restart() { load (baseline); }

    // A block of tone through the processor; whatever state it holds, the output stays finite.
    bool processesFinite()
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    VeltraneProcessor processor;
    juce::MemoryBlock baseline;
};
