/*
 * Checks that a BlockParameters::Source built on the processor's state fills a BlockParameters
 * with what the parameters hold. Both tests change parameters first and read once afterwards. One
 * covers the whole parameter list, the other pins a few known values.
 */
#include "TestSupport.h"

#include "plugin/BlockParameters.h"

namespace
{
class BlockParametersTest : public ::testing::Test
{
protected:
    // Declared before the processor, so it is constructed first and destroyed last.
    testsupport::ScopedHome home;
    VeltraneProcessor processor;
};
} // namespace

// Each field holds its own parameter's value: every parameter set away from its default (a
// different value each), read once, compared field by field with what the parameter holds.
TEST_F (BlockParametersTest, EveryFieldReadsItsOwnParameter)
{
    auto& state = processor.getParameters();
    const auto& params = state.processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        // Switches flip; the rest move by an offset that grows with the index and wraps below 1:
        // default 0.8 at index 10 gives 1.30, so 0.30.
        p->setValueNotifyingHost (isSwitch ? (p->getDefaultValue() > 0.5f ? 0.0f : 1.0f) : std::fmod (p->getDefaultValue() + 0.37f + 0.013f * static_cast<float> (i), 1.0f));
    }
    BlockParameters values;
    BlockParameters::Source (state).read (values);

    int checked = 0;
    const auto expect = [&] (const char* id, auto field) {
        // In the parameter's own units, not the 0..1 set above.
        const float live = state.getRawParameterValue (id)->load();
        if constexpr (std::is_same_v<decltype (field), bool>)
            EXPECT_EQ (field, live > 0.5f) << id;
        else
            EXPECT_FLOAT_EQ (static_cast<float> (field), live) << id;
        ++checked;
    };
// The name serves as both ID string and field, so the two must match.
#define VELTRANE_EXPECT_FIELD(id, ...) expect (#id, values.id);
    VELTRANE_PARAMETERS (VELTRANE_EXPECT_FIELD)
#undef VELTRANE_EXPECT_FIELD
    EXPECT_EQ (checked, params.size());
}

TEST_F (BlockParametersTest, SwitchesTurnOnPastHalfWayAndChoicesReadTheirIndex)
{
    auto& state = processor.getParameters();
    testsupport::set (processor, ParamIds::deltaMonitor, 1.0f);
    testsupport::set (processor, ParamIds::modelMode, 3.0f);
    testsupport::set (processor, ParamIds::lpfScale, 2.0f);
    testsupport::set (processor, ParamIds::tubeBypass, 0.0f);
    BlockParameters values;
    BlockParameters::Source (state).read (values);
    EXPECT_TRUE (values.deltaMonitor);
    EXPECT_FALSE (values.tubeBypass);
    EXPECT_EQ (values.modelMode, 3);
    EXPECT_EQ (values.lpfScale, 2);
    // Not set above, so these two read the defaults.
    EXPECT_EQ (values.oversample, 1);
    EXPECT_FLOAT_EQ (values.hysteresis, 2.5f);
}
