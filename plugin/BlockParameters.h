#pragma once

#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Every parameter's value for one block, read once at its start, with a field per row of the
// parameter table: a Real in its real units, a Switch or Link as on/off, a Choice as its index.
// Until read, each field holds its parameter's default.
struct BlockParameters
{
    using Real = float;
    using Switch = bool;
    using Link = bool;
    using Choice = int;

#define VELTRANE_BLOCK_FIELD(id, name, kind, low, high, fallback, ...) kind id { static_cast<kind> (fallback) };
    VELTRANE_PARAMETERS (VELTRANE_BLOCK_FIELD)
#undef VELTRANE_BLOCK_FIELD

    // The parameters' live values, looked up once; read without locks on the audio thread.
    class Source
    {
    public:
        explicit Source (juce::AudioProcessorValueTreeState& parameters);
        void read (BlockParameters& values) const noexcept;

    private:
        std::array<std::atomic<float>*, ParamIds::count> live {};
    };
};
