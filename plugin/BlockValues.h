#pragma once

#include "dsp/ChainBlockValues.h"
#include "dsp/DryWetMixer.h"
#include "plugin/BlockParameters.h"
#include "plugin/ProcessorSettings.h"

// Where each block's parameter values land: the values the frame's steps and the stages
// take for one block, worked out from the parameters and the settings.
namespace BlockValues
{
// What the stage section does with a block.
struct StageSetup
{
    bool anyActive = false;
    float tubeAmount = 0.0f, transAmount = 0.0f; // 0 while a stage is out
    float outputGain = 1.0f;
};

// The switch settings whose change mutes a block (TopologyBits).
int topology (const BlockParameters& p) noexcept;

StageSetup stages (const BlockParameters& p, bool tubeModelLoaded, bool transModelLoaded) noexcept;

ChainBlockValues chain (const BlockParameters& p, const StageSetup& s, const ProcessorSettings& settings, bool offline) noexcept;

DryWetMixer::BlockValues mix (const BlockParameters& p, float outputGain) noexcept;
} // namespace BlockValues
