// What a host shows of the plug-in, through the built bundles: the switches the link rules set,
// the values after a state restore, and the factory presets as the host's programs.
#include "host/BundleHost.h"

#include "plugin/ParameterIds.h"
#include "plugin/PresetManager.h"

#include <iostream>
#include <map>
#include <set>
#include <vector>

using namespace hosttest;

namespace
{
namespace P = ParamIds;

constexpr double rate = 48000.0;
constexpr int block = 256;

class HostView : public BundleTest
{
protected:
    // A change reaches the plug-in with the next block (LV2) or at once (VST3); what the
    // plug-in sends back reaches an LV2 host with the block after it. The rules' own writes
    // are re-sent from the plug-in's message thread after LinkRules::resendMs.
    static void letTheHostCatchUp (Hosted& h)
    {
        h.settle (block);
        testsupport::pumpMessages (8 * LinkRules::resendMs);
        h.settle (block);
    }

    std::unique_ptr<Hosted> loadPrepared()
    {
        auto h = load (rate, block);
        if (h != nullptr && ! h->prepare (rate, block))
            return nullptr;
        return h;
    }

    // Every value the host shows against what the plug-in itself holds.
    static void expectHostShowsThePluginsValues (Hosted& h, const juce::String& context)
    {
        const auto own = pluginsOwnValues (*h);
        ASSERT_FALSE (own.empty()) << context << ": no state from the plug-in";
        for (const auto& id : h.ids())
            if (const auto it = own.find (id); it != own.end())
            {
                EXPECT_NEAR (h.get (id), it->second, 1.0e-3f * (h.range (id).end - h.range (id).start)) << context << ": " << id;
            }
    }
};

struct Setting
{
    const char* id;
    float value;
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Bundles, HostView, ::testing::ValuesIn (bundles), bundleName);

// The host changes one switch; the rules change others inside that change. The host must end
// up showing what the plug-in holds, and that must be what the rules say.
TEST_P (HostView, LinkRuleChangesReachTheHost)
{
    struct Case
    {
        const char* name;
        std::vector<Setting> before;
        Setting change;
        bool rawChange; // the change is a 0..1 value as hosts send it, not a real one
        std::vector<Setting> expected;
    };
    const Case cases[] = {
        { "the master bypasses the linked sections",
          { { P::tubeLink, 1 }, { P::clipLink, 1 }, { P::tubeBypass, 0 }, { P::clipBypass, 0 }, { P::transBypass, 0 } },
          { P::bypassLinked, 1 },
          false,
          { { P::tubeBypass, 1 }, { P::clipBypass, 1 }, { P::transBypass, 0 } } },
        { "the master switched off restores them",
          { { P::tubeLink, 1 }, { P::clipLink, 1 }, { P::tubeBypass, 0 }, { P::clipBypass, 0 }, { P::transBypass, 0 }, { P::bypassLinked, 1 } },
          { P::bypassLinked, 0 },
          false,
          { { P::tubeBypass, 0 }, { P::clipBypass, 0 }, { P::transBypass, 0 } } },
        { "linking under the master bypasses the section",
          { { P::lpfBypass, 0 }, { P::bypassLinked, 1 } },
          { P::lpfLink, 1 },
          false,
          { { P::lpfBypass, 1 } } },
        { "a linked filter switched in under the master snaps back",
          { { P::filterLink, 1 }, { P::bypassLinked, 1 } },
          { P::hpfBypass, 0 },
          false,
          { { P::hpfBypass, 1 } } },
        // The framework reports a parameter's first change even when its real value stays
        // the same: a master that still reads off must not switch the linked tube stage in.
        { "a first master value that still reads off changes nothing",
          { { P::tubeLink, 1 } },
          { P::bypassLinked, 0.25f },
          true,
          { { P::tubeBypass, 1 }, { P::bypassLinked, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto h = loadPrepared();
        ASSERT_NE (h, nullptr);
        for (const auto& s : c.before)
        {
            h->set (s.id, s.value);
            h->settle (block);
        }
        letTheHostCatchUp (*h);
        if (c.rawChange)
            h->param (c.change.id)->setValue (c.change.value);
        else
            h->set (c.change.id, c.change.value);
        letTheHostCatchUp (*h);

        const auto own = pluginsOwnValues (**h);
        for (const auto& e : c.expected)
        {
            EXPECT_EQ (own.at (e.id), e.value) << e.id << " in the plug-in";
            EXPECT_EQ (h->get (e.id), e.value) << e.id << " as the host shows it";
        }
        expectHostShowsThePluginsValues (*h, c.name);
    }
}

// The state restores a value the instance already held (its user default sets it): the
// restore changes nothing in the plug-in, but the host must learn the value all the same.
TEST_P (HostView, RestoredValuesReachTheHost)
{
    constexpr float trimDb = -9.6f;
    testsupport::ScopedHome home;
    {
        VeltraneProcessor userDefault;
        testsupport::set (userDefault, P::outputTrim, trimDb);
        ASSERT_TRUE (userDefault.getPresetManager().saveUserDefault());
    }
    auto saved = loadPrepared();
    ASSERT_NE (saved, nullptr);
    saved->set (P::outputTrim, trimDb);
    saved->set (P::tubeDrive, 40.0f);
    letTheHostCatchUp (*saved);
    juce::MemoryBlock state;
    (*saved)->getStateInformation (state);

    auto h = loadPrepared();
    ASSERT_NE (h, nullptr);
    letTheHostCatchUp (*h);
    std::cout << "[ restore  ] " << GetParam().format << ": before the restore the host shows Output Trim " << h->get (P::outputTrim)
              << " dB, the plug-in holds " << pluginsOwnValues (**h).at (P::outputTrim) << " dB\n";
    (*h)->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    letTheHostCatchUp (*h);
    std::cout << "[ restore  ] " << GetParam().format << ": after it the host shows " << h->get (P::outputTrim) << " dB\n";

    EXPECT_NEAR (h->get (P::outputTrim), trimDb, 0.01f);
    EXPECT_NEAR (h->get (P::tubeDrive), 40.0f, 0.01f);
    expectHostShowsThePluginsValues (*h, "after the restore");
}

// The host lists "Factory Default" and the factory presets by the editor's names, and choosing
// one gives exactly that preset: every parameter at its default but the ones the preset lists.
TEST_P (HostView, FactoryPresetsAreTheHostsPrograms)
{
    auto h = loadPrepared();
    ASSERT_NE (h, nullptr);
    const bool vst3 = juce::String (GetParam().format) == "VST3";
    std::set<juce::String> expectedNames, offered;
    for (int i = 0; i < PresetManager::getNumPrograms(); ++i)
        expectedNames.insert (PresetManager::getProgramName (i));
    ASSERT_EQ ((*h)->getNumPrograms(), PresetManager::getNumPrograms());
    for (int i = 0; i < (*h)->getNumPrograms(); ++i)
    {
        offered.insert ((*h)->getProgramName (i));
        if (vst3) // the VST3 list keeps the editor's order; an LV2 host lists presets as it finds them
        {
            EXPECT_EQ ((*h)->getProgramName (i), PresetManager::getProgramName (i));
        }
    }
    EXPECT_EQ (offered, expectedNames);

    // Off the defaults first, so that even "Factory Default" has to change something.
    for (const auto& s : { Setting { P::outputTrim, -3.0f }, Setting { P::dryWet, 50.0f }, Setting { P::oversample, 2.0f } })
        h->set (s.id, s.value);
    letTheHostCatchUp (*h);

    for (int program = (*h)->getNumPrograms(); --program >= 0;)
    {
        const auto name = (*h)->getProgramName (program);
        SCOPED_TRACE (name.toStdString());
        (*h)->setCurrentProgram (program);
        letTheHostCatchUp (*h);
        if (vst3)
        {
            EXPECT_EQ ((*h)->getCurrentProgram(), program);
        }

        std::map<juce::String, float> expected;
        for (auto* p : layoutReference->getParameters().processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                expected[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getDefaultValue());
        for (const auto& preset : PresetManager::getFactoryPresets())
            if (preset.name == name)
                for (const auto& [id, value] : preset.values)
                    expected[id] = value;
        const auto own = pluginsOwnValues (**h);
        for (const auto& [id, value] : expected)
        {
            const float tolerance = 1.0e-3f * (h->range (id).end - h->range (id).start);
            EXPECT_NEAR (own.at (id), value, tolerance) << id << " in the plug-in";
            EXPECT_NEAR (h->get (id), value, tolerance) << id << " as the host shows it";
        }
    }
}

// A program chosen in the host, then a change on top: the saved state gives both back, and a
// VST3 host that re-sends the program it saw after restoring finds it current (no reload).
TEST_P (HostView, StateKeepsTheProgramAndTheChangesAfterIt)
{
    auto h = loadPrepared();
    ASSERT_NE (h, nullptr);
    int saturated = -1;
    for (int i = 0; i < (*h)->getNumPrograms(); ++i)
        if ((*h)->getProgramName (i) == "Saturated")
            saturated = i;
    ASSERT_GE (saturated, 0);
    (*h)->setCurrentProgram (saturated);
    letTheHostCatchUp (*h);
    h->set (P::tubeDrive, 70.0f);
    letTheHostCatchUp (*h);
    juce::MemoryBlock state;
    (*h)->getStateInformation (state);

    auto restored = loadPrepared();
    ASSERT_NE (restored, nullptr);
    (*restored)->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    letTheHostCatchUp (*restored);
    EXPECT_NEAR (restored->get (P::tubeDrive), 70.0f, 0.01f);
    EXPECT_NEAR (restored->get (P::transTolerance), 50.0f, 0.01f);
    if (juce::String (GetParam().format) == "VST3")
    {
        EXPECT_EQ ((*restored)->getCurrentProgram(), saturated);
        (*restored)->setCurrentProgram (saturated);
        letTheHostCatchUp (*restored);
        EXPECT_NEAR (restored->get (P::tubeDrive), 70.0f, 0.01f) << "re-sending the current program reloaded it";
    }
    expectHostShowsThePluginsValues (*restored, "after the restore");
}
