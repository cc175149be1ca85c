#pragma once

#include "dsp/FilterBank.h"
#include "plugin/ProcessorSettings.h"

#include <array>

class VeltraneProcessor;

// What the editor reads from the processor, in one small place: the meter levels, the peaks
// and the clipper's gain reduction since the last read, the automatic level match's state,
// the rates and filter values the EQ display follows, and the settings both sides keep.
class ProcessorView
{
public:
    explicit ProcessorView (VeltraneProcessor&);

    // Linear RMS levels: input left, input right, output left, output right.
    std::array<float, 4> rmsLevels() const noexcept;
    float inputLevel() const noexcept;  // the larger input RMS
    float outputLevel() const noexcept; // the larger output RMS
    // Linear sample peaks since the last call (same order), reset by the call.
    std::array<float, 4> takePeaks() noexcept;
    // The clipper's gain reduction (0..1 of the level removed) since the last call, reset by it.
    float takeClipGainReduction() noexcept;

    struct LevelMatch
    {
        int state = 0; // 0 idle, 1 capturing, 2 result
        float resultDb = 0.0f;
    };
    LevelMatch levelMatch() const noexcept;

    double hostRate() const noexcept;
    int factorIndex() const noexcept;
    const FilterCoefficientValues& filterValues() const noexcept;

    ProcessorSettings& settings() noexcept;
    const ProcessorSettings& settings() const noexcept;

private:
    VeltraneProcessor& processor;
};
