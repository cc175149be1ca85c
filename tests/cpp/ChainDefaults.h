#pragma once

#include "plugin/BlockValues.h"

namespace testsupport
{
// The chain's values for a block with every parameter and setting at its default and neither
// model set loaded (both stage amounts 0), filled the way the processor fills them.
inline ChainBlockValues chainAtDefaults()
{
    const BlockParameters p;
    const ProcessorSettings settings;
    return BlockValues::chain (p, BlockValues::stages (p, false, false), settings, false);
}
} // namespace testsupport
