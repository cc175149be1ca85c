#include "TestSupport.h"

#include <cmath>
#include <map>
#include <vector>

using testsupport::get;
using testsupport::set;

namespace
{
class LinkRulesTest : public ::testing::Test
{
protected:
    testsupport::ScopedHome home;
    VeltraneProcessor processor;
};

// A host state with some values written straight into the XML, as a host or an older
// version could have stored them, without going through the rules.
juce::MemoryBlock stateWith (VeltraneProcessor& source, std::initializer_list<std::pair<const char*, float>> values)
{
    juce::MemoryBlock block;
    source.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    for (const auto& [id, v] : values)
        for (auto* param : xml->getChildIterator())
            if (param->getStringAttribute ("id") == id)
                param->setAttribute ("value", v);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    return edited;
}
} // namespace

TEST_F (LinkRulesTest, MasterBypassesAndRestoresOnlyLinkedSections)
{
    set (processor, "tubeBypass", 0.0f);
    set (processor, "tubeLink", 1.0f);
    set (processor, "clipLink", 1.0f);
    ASSERT_EQ (get (processor, "clipBypass"), 0.0f);

    set (processor, "bypassLinked", 1.0f);
    EXPECT_EQ (get (processor, "tubeBypass"), 1.0f);
    EXPECT_EQ (get (processor, "clipBypass"), 1.0f);
    EXPECT_EQ (get (processor, "transBypass"), 0.0f);

    set (processor, "bypassLinked", 0.0f);
    EXPECT_EQ (get (processor, "tubeBypass"), 0.0f);
    EXPECT_EQ (get (processor, "clipBypass"), 0.0f);
    EXPECT_EQ (get (processor, "transBypass"), 0.0f);
}

TEST_F (LinkRulesTest, LinkingUnderAnActiveMasterBypassesAndUnlinkingKeepsIt)
{
    set (processor, "bypassLinked", 1.0f);
    struct Case
    {
        const char* link;
        const char* bypass;
    };
    for (const auto c : { Case { "lpfLink", "lpfBypass" }, Case { "filterLink", "hpfBypass" }, Case { "transLink", "transBypass" }, Case { "highShelfLink", "highShelfBypass" } })
    {
        SCOPED_TRACE (c.link);
        set (processor, c.bypass, 0.0f);
        set (processor, c.link, 1.0f);
        EXPECT_EQ (get (processor, c.bypass), 1.0f);
        set (processor, c.link, 0.0f);
        EXPECT_EQ (get (processor, c.bypass), 1.0f);
    }
    set (processor, "bypassLinked", 0.0f);
    EXPECT_EQ (get (processor, "lpfBypass"), 1.0f); // unlinked sections are left alone
}

TEST_F (LinkRulesTest, LinkedFiltersAndShelvesSnapBackWhileTheMasterHoldsThem)
{
    set (processor, "filterLink", 1.0f);
    set (processor, "lowShelfLink", 1.0f);
    set (processor, "transLink", 1.0f);
    set (processor, "bypassLinked", 1.0f);
    for (const char* id : { "hpfBypass", "lowShelfBypass" })
    {
        set (processor, id, 0.0f);
        EXPECT_EQ (get (processor, id), 1.0f) << id;
    }
    set (processor, "transBypass", 0.0f); // not a filter or shelf: stays as switched
    EXPECT_EQ (get (processor, "transBypass"), 0.0f);

    set (processor, "bypassLinked", 0.0f);
    set (processor, "hpfBypass", 0.0f);
    EXPECT_EQ (get (processor, "hpfBypass"), 0.0f);
}

TEST_F (LinkRulesTest, LoadsApplyThePostLoadRuleButNoRulesWhileReplacing)
{
    {
        VeltraneProcessor source;
        const auto state = stateWith (source, { { "lowShelfLink", 1.0f }, { "bypassLinked", 1.0f }, { "lowShelfBypass", 0.0f } });
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (get (processor, "lowShelfBypass"), 1.0f);
    }
    {
        // A state saved with the master off and a linked, bypassed clipper, loaded over an
        // instance whose master is on: were the rules live during the load, the master's
        // change would switch the clipper back in.
        VeltraneProcessor source;
        const auto state = stateWith (source, { { "clipLink", 1.0f }, { "clipBypass", 1.0f } });
        set (processor, "bypassLinked", 1.0f);
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (get (processor, "bypassLinked"), 0.0f);
        EXPECT_EQ (get (processor, "clipBypass"), 1.0f);
    }
}

// The section switch takes the expansion term out, exactly as turning its knob to 0 would.
TEST_F (LinkRulesTest, ExpansionBypassRemovesTheExpansionTerm)
{
    const auto render = [] (std::initializer_list<std::pair<const char*, float>> values) {
        VeltraneProcessor p;
        set (p, "tubeBypass", 0.0f); // the term lives in the tube stage
        set (p, "tubeDrive", 80.0f);
        set (p, "amplitudeLfo", 0.0f); // no random wow between the renders
        for (const auto& [id, v] : values)
            set (p, id, v);
        p.prepareToPlay (48000.0, 480);
        std::vector<float> out;
        juce::MidiBuffer midi;
        for (int k = 0; k < 20; ++k)
        {
            juce::AudioBuffer<float> b (2, 480);
            for (int i = 0; i < 480; ++i)
            {
                const auto x = static_cast<float> (0.6 * std::sin (0.02 * (k * 480 + i)));
                b.setSample (0, i, x);
                b.setSample (1, i, 0.5f * x);
            }
            p.processBlock (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), b.getReadPointer (ch), b.getReadPointer (ch) + 480);
        }
        return out;
    };

    const auto none = render ({ { "analogExpansion", 0.0f } });
    EXPECT_EQ (render ({ { "analogExpansion", 100.0f }, { "expansionBypass", 1.0f } }), none);
    const auto full = render ({ { "analogExpansion", 100.0f } });
    float difference = 0.0f;
    for (size_t i = 0; i < none.size(); ++i)
        difference = std::max (difference, std::abs (full[i] - none[i]));
    EXPECT_GT (difference, 1.0e-3f); // the term is audible when the section is in
}

TEST_F (LinkRulesTest, RulesNameOnlyExistingParameters)
{
    const auto ids = LinkRules::namedIds();
    EXPECT_GE (ids.size(), 17); // the master, eight links and the eight bypass switches they hold
    for (const auto& id : ids)
        EXPECT_NE (processor.getParameters().getParameter (id), nullptr) << id;
}

// The framework reports a parameter's first change even when its real value stays the same
// (a host sending 0.25 to a switch that reads off): the rules act on on/off changes only.
TEST_F (LinkRulesTest, OnlyRealOnOffChangesRunTheRules)
{
    set (processor, "tubeLink", 1.0f);
    ASSERT_EQ (get (processor, "tubeBypass"), 1.0f); // the tube stage starts bypassed
    processor.getParameters().getParameter ("bypassLinked")->setValueNotifyingHost (0.25f);
    EXPECT_EQ (get (processor, "tubeBypass"), 1.0f) << "a master that stays off switched the tube in";

    set (processor, "bypassLinked", 1.0f);
    set (processor, "tubeBypass", 0.0f);                                                // allowed: the tube does not snap back
    processor.getParameters().getParameter ("tubeLink")->setValueNotifyingHost (0.75f); // still on
    EXPECT_EQ (get (processor, "tubeBypass"), 0.0f) << "a link that stayed on bypassed its section again";
}

// The host hears of what the rules set: once more from the message thread, as the value the
// switch already has, so that a host that dropped the rules' change inside its own catches up.
TEST_F (LinkRulesTest, RuleChangesAreSentToTheHostAgain)
{
    struct Recorder : juce::AudioProcessorListener
    {
        std::map<int, int> sent;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++sent[index]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;
    set (processor, "clipLink", 1.0f);
    set (processor, "clipBypass", 0.0f);
    processor.addListener (&host);
    set (processor, "bypassLinked", 1.0f);
    const int clip = processor.getParameters().getParameter ("clipBypass")->getParameterIndex();
    const int tube = processor.getParameters().getParameter ("tubeBypass")->getParameterIndex();
    EXPECT_EQ (host.sent[clip], 1);
    testsupport::pumpMessages (6 * LinkRules::resendMs);
    processor.removeListener (&host);
    EXPECT_EQ (host.sent[clip], 2) << "sent once by the rule and once again";
    EXPECT_EQ (get (processor, "clipBypass"), 1.0f);
    EXPECT_EQ (host.sent.count (tube), 0u) << "an unlinked section is not the rules' to send";
}
