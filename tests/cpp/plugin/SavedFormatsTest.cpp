#include "TestSupport.h"

#include <vector>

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
    s.row2Expanded = true; s.editorScale = 175; s.helpMode = false; s.refLevel = 0; s.proPlusEnabled = true;
    s.editWhileBypassed = true; s.showValues = true; s.bounceAutoOS = true; s.bounceModel = 2; s.clipBiasMode = true;
    s.muteExpansion = true; s.muteLfo = true; s.muteHyst = true; s.muteBloom = true; s.muteClipCh = true; s.muteClipSym = true;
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

enum class Holder { hostState, presetFile, userDefault };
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
