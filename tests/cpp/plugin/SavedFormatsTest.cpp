#include "TestSupport.h"

#include "plugin/LegacyState.h"

#include <iterator>
#include <memory>

using testsupport::set;

// Files and host states of every format earlier builds wrote (tests/fixtures/state), each with
// what an instance held after loading it in the build that came before the settings table: a
// load must still end exactly there.
namespace
{
const juce::File fixtures (VELTRANE_SOURCE_DIR "/tests/fixtures/state");

// Everything an instance holds that a load may change: every parameter's value, every setting.
juce::String holding (VeltraneProcessor& p)
{
    juce::StringArray lines;
    for (auto* param : p.getParameters().processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        lines.add (ranged->getParameterID() + "=" + juce::String (testsupport::get (p, ranged->getParameterID().toRawUTF8())));
    }
    juce::ValueTree settings ("settings");
    p.settings.writeAll (settings);
    for (int i = 0; i < settings.getNumProperties(); ++i)
        lines.add (settings.getPropertyName (i).toString() + "=" + settings.getProperty (settings.getPropertyName (i)).toString());
    lines.add ("program=" + juce::String (p.getCurrentProgram()));
    return lines.joinIntoString ("\n") + "\n";
}

// Settings unlike every default, so that a setting a load leaves alone shows.
void giveOwnSettings (VeltraneProcessor& p)
{
    auto& s = p.settings;
    s.row2Expanded = true;
    s.editorScale = 175;
    s.helpMode = false;
    s.refLevel = 0;
    s.proPlusEnabled = true;
    s.editWhileBypassed = true;
    s.showValues = true;
    s.bounceAutoOS = true;
    s.bounceModel = 2;
    s.clipBiasMode = true;
    s.muteExpansion = true;
    s.muteLfo = true;
    s.muteHyst = true;
    s.muteBloom = true;
    s.muteClipCh = true;
    s.muteClipSym = true;
}

juce::MemoryBlock chunkOf (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8() + 1));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

enum class Holder
{
    hostState,
    presetFile,
    userDefault
};
struct Format
{
    const char* fixture;
    Holder holder;
    bool replaced; // a user default its build no longer applies is written anew
};

// What loading one fixture leaves in an instance (and, for a user default, whether the file
// was written anew).
juce::String load (const Format& f, const juce::File& home)
{
    const auto fixture = fixtures.getChildFile (f.fixture);
    const auto text = fixture.loadFileAsString();
    if (f.holder == Holder::userDefault)
    {
        const auto file = PresetManager::getUserDefaultFile();
        file.getParentDirectory().createDirectory();
        fixture.copyFileTo (file);
        VeltraneProcessor p;
        return holding (p) + "replaced=" + juce::String (file.loadFileAsString() != text ? 1 : 0) + "\n";
    }
    VeltraneProcessor p;
    giveOwnSettings (p);
    set (p, "outputTrim", -7.0f);
    if (f.holder == Holder::hostState)
    {
        const auto chunk = chunkOf (text.trimEnd());
        p.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    }
    else
    {
        const auto file = home.getChildFile ("fixture.vrpd");
        fixture.copyFileTo (file);
        EXPECT_TRUE (p.getPresetManager().loadPresetFromFile (file));
    }
    return holding (p);
}

const Format formats[] = {
    { "host-state-unversioned.xml", Holder::hostState, false },
    { "host-state-1.xml", Holder::hostState, false },
    { "host-state-parameters-only.xml", Holder::hostState, false },
    { "preset.vrpd", Holder::presetFile, false },
    { "preset-without-settings.vrpd", Holder::presetFile, false },
    { "user-default-3.vrpd", Holder::userDefault, false },
    { "user-default-2.vrpd", Holder::userDefault, true },
};

class SavedFormats : public ::testing::Test
{
protected:
    testsupport::ScopedHome home;
};
} // namespace

TEST_F (SavedFormats, EveryOldFormatLoadsAsBefore)
{
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.fixture);
        testsupport::ScopedHome own; // a user default of its own for each
        const auto loaded = load (f, own.path());
        EXPECT_EQ (loaded, fixtures.getChildFile (juce::String (f.fixture) + ".loaded").loadFileAsString());
        EXPECT_EQ (loaded.contains ("replaced=1"), f.replaced);
    }
}

namespace
{
juce::StringArray rootAttributes (const juce::XmlElement& xml)
{
    juce::StringArray names;
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        names.add (xml.getAttributeName (i));
    names.sort (false);
    return names;
}

juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}
} // namespace

// Files written now hold every item the earlier readers look at (those of the builds before the
// shared version number among them): what a file of the same kind held before, less the
// settings of other trees that the parameter tree still held from an earlier load (stale by
// then), plus the shared version number.
TEST_F (SavedFormats, NewFilesKeepWhatEarlierReadersRead)
{
    {
        VeltraneProcessor first;
    } // the user default of a first start, which the next instance loads
    VeltraneProcessor p;
    const auto chunk = chunkOf (fixtures.getChildFile ("host-state-1.xml").loadFileAsString().trimEnd());
    p.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    p.settings.bounceModel = 1; // unlike the loaded state's 4, which a preset file used to repeat

    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto preset = p.getPresetManager().savePresetToFile (home.path().getChildFile ("new.vrpd"));
    ASSERT_TRUE (p.getPresetManager().saveUserDefault());

    const juce::StringArray staleInFiles { "editWhileBypassed", "showValues", "bounceAutoOS", "bounceModel", "clipBiasMode" };
    struct Case
    {
        const char* before;
        std::unique_ptr<juce::XmlElement> now;
        juce::StringArray gone, added;
    };
    Case cases[] = {
        { "host-state-1.xml", juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())), { "userDefaultVersion" }, {} },
        { "preset.vrpd", juce::parseXML (preset), staleInFiles, { "stateVersion" } },
        { "user-default-3.vrpd", juce::parseXML (PresetManager::getUserDefaultFile()), staleInFiles, { "stateVersion" } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.before);
        ASSERT_NE (c.now, nullptr);
        auto expected = rootAttributes (*juce::parseXML (fixtures.getChildFile (c.before)));
        for (const auto& name : c.gone)
            expected.removeString (name);
        expected.addArray (c.added);
        EXPECT_EQ (rootAttributes (*c.now).joinIntoString (" "), sorted (expected).joinIntoString (" "));
        EXPECT_EQ (c.now->getIntAttribute (StateVersion::property), StateVersion::current);
        EXPECT_EQ (c.now->getIntAttribute ("userDefaultVersion"), juce::String (c.before).startsWith ("host") ? 0 : 3);
        EXPECT_EQ (c.now->getChildElement (0)->getTagName(), "PARAM");
    }
}

// Each setting against which trees carry it: restored from a host state; brought back from a
// preset file; applied from the user default at start-up; and returned to its default by a
// factory preset.
TEST_F (SavedFormats, EachSettingTravelsInTheTreesThatCarryIt)
{
    struct Carried
    {
        const char* key;
        bool preset, userDefault, byPreset;
    };
    const Carried table[] = {
        { "row2Expanded", true, false, false },
        { "editorScale", true, false, false },
        { "helpMode", true, false, false },
        { "refLevel", true, true, false },
        { "proPlusEnabled", true, true, false },
        { "editWhileBypassed", false, false, false },
        { "showValues", false, false, false },
        { "bounceAutoOS", false, false, false },
        { "bounceModel", false, false, false },
        { "clipBiasMode", false, false, false },
        { "muteExpansion", true, true, true },
        { "muteLfo", true, true, true },
        { "muteHyst", true, true, true },
        { "muteBloom", true, true, true },
        { "muteClipCh", true, true, true },
        { "muteClipSym", true, true, true },
    };
    const auto settingsOf = [] (VeltraneProcessor& p) {
        juce::ValueTree t ("settings");
        p.settings.writeAll (t);
        return t;
    };
    VeltraneProcessor defaults;
    const auto fallback = settingsOf (defaults);
    ASSERT_EQ (fallback.getNumProperties(), static_cast<int> (std::size (table)));

    // Every setting away from its default. The side loading the preset holds other values of
    // what a preset carries, and keeps the others away from their defaults.
    VeltraneProcessor source;
    giveOwnSettings (source);
    const auto saved = settingsOf (source);
    VeltraneProcessor loading;
    auto& s = loading.settings;
    s.editorScale = 125;
    s.refLevel = 1;
    s.editWhileBypassed = true;
    s.showValues = true;
    s.bounceAutoOS = true;
    s.bounceModel = 5;
    s.clipBiasMode = true;
    const auto own = settingsOf (loading);

    juce::MemoryBlock state;
    source.getStateInformation (state);
    VeltraneProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    const auto fromState = settingsOf (restored);

    const auto file = source.getPresetManager().savePresetToFile (home.path().getChildFile ("carried.vrpd"));
    ASSERT_TRUE (loading.getPresetManager().loadPresetFromFile (file));
    const auto fromPreset = settingsOf (loading);

    ASSERT_TRUE (source.getPresetManager().saveUserDefault());
    VeltraneProcessor started;
    const auto fromUserDefault = settingsOf (started);

    source.getPresetManager().applyFactoryPreset ("Saturated");
    const auto afterFactory = settingsOf (source);

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.key);
        const auto value = [] (const juce::ValueTree& t, const char* key) { return t.getProperty (key).toString(); };
        ASSERT_TRUE (fallback.hasProperty (c.key));
        ASSERT_NE (value (saved, c.key), value (fallback, c.key));
        if (c.preset)
        {
            ASSERT_NE (value (own, c.key), value (saved, c.key));
        }
        EXPECT_EQ (value (fromState, c.key), value (saved, c.key));
        EXPECT_EQ (value (fromPreset, c.key), value (c.preset ? saved : own, c.key));
        EXPECT_EQ (value (fromUserDefault, c.key), value (c.userDefault ? saved : fallback, c.key));
        EXPECT_EQ (value (afterFactory, c.key), value (c.byPreset ? fallback : saved, c.key));
    }
}
