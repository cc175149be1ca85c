#include "plugin/BlockValues.h"

#include <gtest/gtest.h>

// A knob a stage takes as its travel reads 0..1 over the knob's range, and a stage's amount
// follows the knob's travel (never quite none while the stage is in).
TEST (BlockValues, KnobsReachTheStagesAsTheirTravel)
{
    struct Case
    {
        float knob;
        float travel, amount;
    };
    const ProcessorSettings settings;
    for (const Case c : { Case { 0.0f, 0.0f, 0.01f }, Case { 30.0f, 0.3f, 0.0991f }, Case { 50.0f, 0.5f, 0.2575f }, Case { 100.0f, 1.0f, 1.0f } })
    {
        SCOPED_TRACE (c.knob);
        BlockParameters p;
        p.tubeBypass = false;
        p.tubeDrive = p.transTolerance = p.analogExpansion = p.dryWet = c.knob;
        const auto stages = BlockValues::stages (p, true, true);
        const auto chain = BlockValues::chain (p, stages, settings, false);
        for (const float travel : { chain.tubeDrive, chain.transTolerance, chain.analogExpansion, BlockValues::mix (p, 1.0f).dryWet })
            EXPECT_FLOAT_EQ (travel, c.travel);
        EXPECT_FLOAT_EQ (stages.tubeAmount, c.amount);
        EXPECT_FLOAT_EQ (stages.transAmount, c.amount);
        EXPECT_FLOAT_EQ (BlockValues::stages (p, false, false).tubeAmount, 0.0f);
    }
}
