/*
 * Runs whole VeltraneProcessor instances against a preset folder of their own and checks what
 * start-up, factory presets, comparison slots, preset files, host programs and the editor's box do
 * to the parameters. A test usually moves parameters with set, goes through the PresetManager or
 * the host's program calls, and reads the outcome back with get, the settings fields or the saved
 * state. Constructing a processor already reads and writes the folder, so the point at which a
 * test builds one matters. Where a test builds several in turn, the files on disk carry the state
 * from one to the next.
 */
#include "TestSupport.h"

#include "editor/PresetMenu.h"
#include "editor/VeltraneEditor.h"

#include <algorithm>
#include <memory>
#include <vector>

using testsupport::get;
using testsupport::set;

namespace
{
// The fixture's members exist before a test body runs, so a processor built in the body already
// finds its preset folder below the scoped home. A processor made a member declared ahead of home
// would start too early for that.
class Presets : public ::testing::Test
{
protected:
    testsupport::ScopedHome home; // every test starts without a preset folder

    static juce::File folder() { return PresetManager::getPresetFolder(); }

    // Walks over the processor's parameters, so a preset that moves one it should leave alone
    // fails too. The exceptions are in the parameter's own units, not 0 to 1: { "tubeDrive", 12 }
    // means a drive of 12. An id listed twice takes its last value, and an id that matches no
    // parameter is never compared.
    static void expectAllDefaults (VeltraneProcessor& p, std::initializer_list<std::pair<const char*, float>> except = {})
    {
        for (auto* param : p.getParameters().processor.getParameters())
        {
            // The ID and the range conversion come from RangedAudioParameter, so each parameter of
            // the processor has to derive from it.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            const auto id = ranged->getParameterID();
            // getDefaultValue is normalised to 0 to 1, while get is compared in units, hence the
            // conversion; for tubeDrive it yields 50.
            float expected = ranged->convertFrom0to1 (ranged->getDefaultValue());
            for (const auto& [otherId, value] : except)
                if (id == otherId)
                    expected = value;
            // The margin absorbs float rounding on the way through the normalised value.
            EXPECT_NEAR (get (p, id.toRawUTF8()), expected, 1.0e-4f) << id;
        }
    }
};
} // namespace

TEST_F (Presets, FirstStartCreatesTheFolderUserDefaultAndStarterPreset)
{
    // Has to stand before the processor is built, because its constructor creates the folder.
    ASSERT_FALSE (folder().exists());
    VeltraneProcessor p;
    EXPECT_TRUE (folder().isDirectory());
    EXPECT_TRUE (folder().isAChildOf (home.path()));

    const auto userDefault = juce::parseXML (PresetManager::getUserDefaultFile());
    ASSERT_NE (userDefault, nullptr);
    EXPECT_EQ (userDefault->getTagName(), "Parameters");
    // The version is also expected in the test of outdated user defaults below, so a new version
    // number has to be changed in both.
    EXPECT_EQ (userDefault->getIntAttribute ("userDefaultVersion"), 3);
    EXPECT_EQ (userDefault->getChildElement (0)->getTagName(), "PARAM");

    const auto starter = folder().getChildFile ("Vocal").getChildFile ("Vocal Chain.vrpd");
    ASSERT_TRUE (starter.existsAsFile());
    // Compares the text with its line ending, so a writer that switched from CR LF to LF alone
    // would fail here.
    EXPECT_TRUE (starter.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    ASSERT_TRUE (p.getPresetManager().loadPresetFromFile (starter));
    // Nine values differ from the defaults; any other parameter the starter preset moves fails the
    // check.
    expectAllDefaults (p, { { "tubeBypass", 0 }, { "tubeDrive", 12 }, { "transTolerance", 35 }, { "analogClipTone", 2 }, { "analogClipCeil", 90 }, { "lowShelfGain", 1.5f }, { "lowShelfBypass", 0 }, { "highShelfGain", 1 }, { "highShelfBypass", 0 } });
}

TEST_F (Presets, UserDefaultAppliesAtStartupAndOldOnesAreReplaced)
{
    {
        // This instance ends with its block, so the 77 reaches the next one through the file and
        // not through a live processor.
        VeltraneProcessor p;
        set (p, "tubeDrive", 77.0f);
        p.settings.muteHyst = true;
        p.settings.editorScale = 150;
        ASSERT_TRUE (p.getPresetManager().saveUserDefault());
    }
    {
        VeltraneProcessor p;
        EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 77.0f);
        EXPECT_TRUE (p.settings.muteHyst.load());
        EXPECT_EQ (p.settings.editorScale.load(), 100); // editor settings are not applied at start-up
    }

    // The same file without a version, as an older release wrote it.
    auto xml = juce::parseXML (PresetManager::getUserDefaultFile());
    // Only the version goes and the 77 stays in the file. The drive of 50 at the next start
    // therefore shows that the missing version alone makes the file count as outdated.
    xml->removeAttribute ("userDefaultVersion");
    ASSERT_TRUE (xml->writeTo (PresetManager::getUserDefaultFile()));
    {
        VeltraneProcessor p;
        EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 50.0f);
    }
    const auto rewritten = juce::parseXML (PresetManager::getUserDefaultFile());
    EXPECT_EQ (rewritten->getIntAttribute ("userDefaultVersion"), 3);
    const auto* drive = rewritten->getChildByAttribute ("id", "tubeDrive");
    ASSERT_NE (drive, nullptr);
    EXPECT_FLOAT_EQ (static_cast<float> (drive->getDoubleAttribute ("value")), 50.0f); // the old file's 77 is gone
}

TEST_F (Presets, FactoryPresetsStartFromTheDefaults)
{
    VeltraneProcessor p;
    auto& presets = p.getPresetManager();
    // Size, first and last name pin the table's ends. Its order matters beyond the menu: host
    // program n is entry n - 1, so inserting a preset in the middle renumbers the programs after
    // it.
    ASSERT_EQ (PresetManager::getFactoryPresets().size(), 13u);
    EXPECT_EQ (PresetManager::getFactoryPresets().front().name, "Gentle Warmth");
    EXPECT_EQ (PresetManager::getFactoryPresets().back().name, "Clipper Only");

    // Neither the mute nor dryWet is among the values expected of "Saturated". Both must fall back
    // to their defaults, which shows that a preset replaces the current sound and is not laid over
    // it.
    p.settings.muteClipCh = true;
    set (p, "dryWet", 40.0f);
    ASSERT_TRUE (presets.applyFactoryPreset ("Saturated"));
    expectAllDefaults (p, { { "tubeBypass", 0 }, { "tubeDrive", 65 }, { "transTolerance", 50 }, { "analogClipTone", 6 }, { "analogClipChar", 3 }, { "analogClipCeil", 80 }, { "hysteresis", 4 }, { "hysteresisBloom", 3 } });
    EXPECT_FALSE (p.settings.muteClipCh.load());

    p.settings.muteBloom = true;
    // "Factory Default" is no entry of the table, yet it is accepted by name; an unknown name
    // returns false.
    ASSERT_TRUE (presets.applyFactoryPreset ("Factory Default"));
    expectAllDefaults (p);
    EXPECT_FALSE (p.settings.muteBloom.load());
    EXPECT_FALSE (presets.applyFactoryPreset ("No Such Preset"));
}

// Every factory preset must sound different from the defaults; one that sets the tube drive
// while leaving the tube stage bypassed would render the same audio as "Factory Default".
TEST_F (Presets, EveryFactoryPresetSoundsDifferentFromTheDefault)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    VeltraneProcessor p;
    // Renders 40 blocks of 480 samples, 0.4 seconds, with the preset applied. The same seed and a
    // new prepareToPlay before each render keep the random wow and leftover state from passing for
    // a difference between presets.
    const auto render = [&p] (const juce::String& name) {
        EXPECT_TRUE (p.getPresetManager().applyFactoryPreset (name)) << name;
        p.setWowSeed (7);
        p.prepareToPlay (rate, block);
        juce::AudioBuffer<float> out (2, 40 * block);
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer midi;
        for (int k = 0; k < 40; ++k)
        {
            for (int i = 0; i < block; ++i)
            {
                // Time counts on across blocks, so the tones have no jump at a block edge: k = 1,
                // i = 0 is sample 480, or 0.01 seconds.
                const double t = static_cast<double> (k * block + i) / rate;
                const auto x = static_cast<float> (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                                   + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1870.0 * t));
                b.setSample (0, i, x);
                b.setSample (1, i, 0.7f * x);
            }
            // The block is processed in place, which is why the input is written afresh each round
            // and the output copied out.
            p.processBlock (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, k * block, b, ch, 0, block);
        }
        return out;
    };

    const auto reference = render ("Factory Default");
    for (const auto& preset : PresetManager::getFactoryPresets())
    {
        SCOPED_TRACE (preset.name.toStdString());
        bool setsDrive = false;
        for (const auto& [id, value] : preset.values)
            setsDrive = setsDrive || id == "tubeDrive";
        // render leaves the preset applied to p, so the bypass read below is this preset's.
        const auto out = render (preset.name);
        if (setsDrive)
        {
            EXPECT_EQ (get (p, "tubeBypass"), 0.0f);
        }

        // Past the fade-in after preparation.
        float difference = 0.0f;
        // Starts at sample 4800, 0.1 seconds in. One sample in either channel that differs by more
        // than 0.001 is enough.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 10 * block; i < 40 * block; ++i)
                difference = std::max (difference, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_GT (difference, 1.0e-3f);
    }
}

TEST_F (Presets, ComparisonSlotsSwitchAndCopy)
{
    VeltraneProcessor p;
    auto& presets = p.getPresetManager();
    set (p, "tubeDrive", 20.0f);

    presets.selectSlot (1); // first visit to B keeps the sound
    EXPECT_EQ (presets.getCurrentSlot(), 1);
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 20.0f);
    set (p, "tubeDrive", 80.0f);
    // Leaving B keeps its 80, and A returns with the 20 it had when it was left.
    presets.selectSlot (0);
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 20.0f);
    presets.selectSlot (1);
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 80.0f);

    presets.selectSlot (0);
    set (p, "hysteresis", 7.0f);
    // The 7 was set after A was selected, so the copy has to take the live parameters and not what
    // A held when it was last left. It also overwrites B's drive of 80 with A's 20, as checked
    // after the switch.
    presets.copySlotAToB();
    EXPECT_EQ (presets.getCurrentSlot(), 0);
    EXPECT_FLOAT_EQ (get (p, "hysteresis"), 7.0f);
    presets.selectSlot (1);
    EXPECT_FLOAT_EQ (get (p, "hysteresis"), 7.0f);
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 20.0f);
    set (p, "hysteresis", 1.0f); // a change in B leaves A alone
    presets.selectSlot (0);
    EXPECT_FLOAT_EQ (get (p, "hysteresis"), 7.0f);
    // Switching and copying move parameters but must leave no step in the undo history.
    EXPECT_FALSE (p.getUndoManager().canUndo());
}

TEST_F (Presets, SavingNamesFilesAndTheMenuListsThem)
{
    VeltraneProcessor p;
    auto& presets = p.getPresetManager();
    set (p, "tubeDrive", 61.0f);
    p.settings.muteLfo = true;
    // Cleared first, so that the true expected below comes from the saves and not from start-up.
    presets.presetListChanged = false;

    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // A name without extension gets .vrpd, another extension is replaced, and .vrpd is not
    // doubled. The returned file is the one written, which may differ from the one asked for.
    for (const auto c : { Case { "My Preset", "My Preset.vrpd" }, Case { "Take.txt", "Take.vrpd" }, Case { "Another.vrpd", "Another.vrpd" } })
    {
        const auto written = presets.savePresetToFile (folder().getChildFile (c.chosen));
        EXPECT_EQ (written, folder().getChildFile (c.written));
        EXPECT_TRUE (written.existsAsFile()) << c.written;
    }
    EXPECT_TRUE (presets.presetListChanged.load());
    EXPECT_FALSE (folder().getChildFile ("Take.txt").exists());

    const auto list = presets.listPresetFiles();
    juce::StringArray names;
    for (const auto& f : list)
        names.add (f.group + "/" + f.name + "=" + juce::String (f.menuId));
    // Grouped files come first, then those directly in the folder, each sorted by name, with ids
    // counting up from 1001. "User Default.vrpd" lies in the same folder but must not be listed.
    EXPECT_EQ (names.joinIntoString (" "), "Vocal/Vocal Chain=1001 /Another=1002 /My Preset=1003 /Take=1004");

    // Both values are moved away from what was saved, so the 61 and the mute can only come back
    // from the file.
    set (p, "tubeDrive", 5.0f);
    p.settings.muteLfo = false;
    ASSERT_TRUE (presets.loadPresetFromFile (folder().getChildFile ("Take.vrpd")));
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 61.0f);
    EXPECT_TRUE (p.settings.muteLfo.load());
}

TEST_F (Presets, BadFilesAndFailedWritesChangeNothing)
{
    VeltraneProcessor p;
    auto& presets = p.getPresetManager();
    // 44 is neither the default of 50 nor a value in any of the bad files, so a partial load and a
    // reset would both show.
    set (p, "tubeDrive", 44.0f);

    const auto garbage = home.path().getChildFile ("garbage.vrpd");
    garbage.replaceWithText ("not xml at all <<<");
    const auto foreign = home.path().getChildFile ("foreign.vrpd");
    // Well-formed and with a known parameter, so the root's name is what must get it refused.
    foreign.replaceWithText ("<?xml version=\"1.0\"?><Other><PARAM id=\"tubeDrive\" value=\"1\"/></Other>");
    // A cut-off file and one whose text is not UTF-8 (the framework's reader runs past the end
    // of its buffer on a broken multi-byte sequence).
    const auto cut = home.path().getChildFile ("cut.vrpd");
    cut.replaceWithText ("<?xml version=\"1.0\"?><Parameters><PARAM id=\"tubeDrive\" value=\"1\"/><PARAM id=\"tra");
    const auto broken = home.path().getChildFile ("broken.vrpd");
    const char brokenText[] = "<Parameters><PARAM id=\"tubeDrive\" value=\"9\xff\x82\xc6\"/></Parameters>";
    // Written as raw bytes, without the string's closing zero, because the text must stay invalid
    // UTF-8 on disk.
    broken.replaceWithData (brokenText, sizeof (brokenText) - 1);
    // Text, comments or markup beyond elements and attributes: the framework's parser never
    // returns on some such documents (this one was found by the preset fuzzer).
    const auto hang = home.path().getChildFile ("hang.vrpd");
    ASSERT_TRUE (juce::File (VELTRANE_SOURCE_DIR "/tests/fuzz/corpus/PresetFileFuzz/parser-never-returns.vrpd").copyFileTo (hang));
    const auto comment = home.path().getChildFile ("comment.vrpd");
    comment.replaceWithText ("<Parameters><!-- x --><PARAM id=\"tubeDrive\" value=\"1\"/></Parameters>");
    const auto text = home.path().getChildFile ("text.vrpd");
    text.replaceWithText ("<Parameters>words<PARAM id=\"tubeDrive\" value=\"1\"/></Parameters>");
    // The last file is never created, which covers a path that does not exist.
    for (const auto& f : { garbage, foreign, cut, broken, hang, comment, text, home.path().getChildFile ("missing.vrpd") })
    {
        EXPECT_FALSE (presets.loadPresetFromFile (f)) << f.getFileName();
        EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 44.0f);
    }

    // A value that is no finite number reads as the parameter's default; the rest loads.
    const auto nan = home.path().getChildFile ("nan.vrpd");
    nan.replaceWithText ("<Parameters><PARAM id=\"tubeDrive\" value=\"nan\"/><PARAM id=\"transTolerance\" value=\"61\"/></Parameters>");
    EXPECT_TRUE (presets.loadPresetFromFile (nan));
    EXPECT_FLOAT_EQ (get (p, "transTolerance"), 61.0f);
    auto* drive = p.getParameters().getParameter ("tubeDrive");
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), drive->convertFrom0to1 (drive->getDefaultValue()));
    // Back to 44, so that the first save of "Keep.vrpd" differs from the second, which holds 12.5.
    set (p, "tubeDrive", 44.0f);

    // A folder that cannot exist (its parent is a file): the save reports failure.
    const auto blocker = home.path().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    EXPECT_EQ (presets.savePresetToFile (blocker.getChildFile ("Nope")), juce::File());

    // Overwriting keeps a complete file: the old content is replaced only by a finished write.
    const auto target = folder().getChildFile ("Keep.vrpd");
    ASSERT_NE (presets.savePresetToFile (target), juce::File());
    set (p, "tubeDrive", 12.5f);
    ASSERT_NE (presets.savePresetToFile (target), juce::File());
    // Nothing but the finished files: no temporary copy (named "Keep_temp<hex>.vrpd") is left.
    juce::StringArray files;
    // The search is not recursive, so the starter preset in "Vocal" does not count, and the bad
    // files above lie outside this folder. "User Default.vrpd" comes from start-up.
    for (const auto& f : folder().findChildFiles (juce::File::findFiles, false))
        files.add (f.getFileName());
    files.sort (false);
    EXPECT_EQ (files.joinIntoString ("|"), "Keep.vrpd|User Default.vrpd");
    // Moves the live value off 12.5, so that the load has to supply it.
    set (p, "tubeDrive", 99.0f);
    ASSERT_TRUE (presets.loadPresetFromFile (target));
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 12.5f);
}

// A preset table naming a parameter that does not exist would be skipped silently when applied.
TEST_F (Presets, TablesNameOnlyExistingParameters)
{
    VeltraneProcessor p;
    auto& state = p.getParameters();
    for (const auto& preset : PresetManager::getFactoryPresets())
        for (const auto& [id, value] : preset.values)
            EXPECT_NE (state.getParameter (id), nullptr) << preset.name << ": " << id;
    for (const auto& [id, value] : PresetManager::getStarterPresetValues())
        EXPECT_NE (state.getParameter (id), nullptr) << "starter preset: " << id;
}

namespace
{
// What a saved state says, in a fixed order.
std::vector<juce::String> stateLines (VeltraneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    std::vector<juce::String> lines;
    // Only the id and value of the child elements are taken; attributes of the root stay out of
    // the comparison.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())))
        for (auto* child : xml->getChildIterator())
            lines.push_back (child->getStringAttribute ("id") + "=" + child->getStringAttribute ("value"));
    std::sort (lines.begin(), lines.end());
    return lines;
}

// One step of the editor's kind: the pending changes recorded, a new transaction.
void editorStep (VeltraneProcessor& p, const char* id, float value)
{
    // copyState writes pending parameter values into the state tree, where the undo manager
    // records them. Done before the new transaction, it keeps earlier changes out of this step;
    // the second call records the new value inside it.
    p.getParameters().copyState();
    p.getUndoManager().beginNewTransaction();
    set (p, id, value);
    p.getParameters().copyState();
}
} // namespace

// The host's programs are the editor's menu items 1 to 14 under the same names, and choosing
// one in the host leaves the instance exactly as choosing it in the menu does.
TEST_F (Presets, HostProgramsAreTheMenusFactoryItems)
{
    // One more than the table, 14 for 13 presets, because program 0 is the factory default.
    ASSERT_EQ (PresetManager::getNumPrograms(), static_cast<int> (PresetManager::getFactoryPresets().size()) + 1);
    EXPECT_EQ (PresetManager::getProgramName (0), PresetMenu::factoryDefaultText);
    EXPECT_EQ (PresetManager::getProgramName (PresetManager::getNumPrograms()), juce::String());
    for (int program = 0; program < PresetManager::getNumPrograms(); ++program)
    {
        const auto name = PresetManager::getProgramName (program);
        SCOPED_TRACE (name.toStdString());
        if (program > 0)
        {
            EXPECT_EQ (name, PresetManager::getFactoryPresets()[static_cast<size_t> (program - 1)].name);
        }

        VeltraneProcessor byMenu, byHost;
        // Both start with the same trim off its default, so if only one of the two ways reset it,
        // the states would differ.
        for (auto* p : { &byMenu, &byHost })
            set (*p, "outputTrim", -7.0f);
        PresetMenu menu;
        juce::ComboBox box;
        menu.fill (box, byMenu.getPresetManager());
        ASSERT_TRUE (menu.choose (PresetManager::factoryDefaultMenuId + program, byMenu.getPresetManager()));
        byHost.setCurrentProgram (program);

        EXPECT_EQ (stateLines (byHost), stateLines (byMenu));
        for (auto* p : { &byMenu, &byHost })
        {
            // The menu has to move the host's program number as well, not only the other way
            // round.
            EXPECT_EQ (p->getCurrentProgram(), program);
            EXPECT_EQ (p->getPresetManager().getLoadedPreset().name, name);
            EXPECT_EQ (p->getPresetManager().getLoadedPreset().menuId, PresetManager::factoryDefaultMenuId + program);
        }
    }
    VeltraneProcessor p;
    const auto before = stateLines (p);
    // -1 and 14 lie just outside the valid 0 to 13 and must be ignored, leaving both the state and
    // program 0 in place.
    p.setCurrentProgram (-1);
    p.setCurrentProgram (PresetManager::getNumPrograms());
    EXPECT_EQ (stateLines (p), before);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

// A program from the host is one undo step: undone at once, and a change after it is a step
// of its own.
TEST_F (Presets, HostProgramIsOneUndoStep)
{
    VeltraneProcessor p;
    const float driveAtStart = get (p, "tubeDrive");
    editorStep (p, "tubeDrive", 40.0f);
    const auto beforeProgram = stateLines (p);
    p.setCurrentProgram (2); // "Saturated"
    ASSERT_NEAR (get (p, "tubeDrive"), 65.0f, 1.0e-4f);
    // No new transaction is begun here, so setCurrentProgram itself has to close its step, or this
    // change would join it.
    set (p, "outputTrim", -5.0f); // a host change, without a step of its own
    p.getParameters().copyState();

    // Three undos walk back through three steps: the trim from -5 to 0 with the drive still at 65,
    // then the program to the state with drive 40, then that edit to the starting drive.
    ASSERT_TRUE (p.getUndoManager().undo());
    p.getParameters().copyState();
    EXPECT_NEAR (get (p, "outputTrim"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (get (p, "tubeDrive"), 65.0f, 1.0e-4f) << "the change after the program was undone with it";
    ASSERT_TRUE (p.getUndoManager().undo());
    EXPECT_EQ (stateLines (p), beforeProgram);
    ASSERT_TRUE (p.getUndoManager().undo());
    EXPECT_NEAR (get (p, "tubeDrive"), driveAtStart, 1.0e-4f);
}

// The presets box names what was loaded last, wherever it was chosen: the host's program list,
// or a file.
TEST_F (Presets, ThePresetsBoxNamesWhatWasLoaded)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the editor needs an X display (Xvfb)";
    VeltraneProcessor p;
    // Declared after the processor, so the editor is destroyed first; it must not outlive the
    // processor it belongs to.
    std::unique_ptr<juce::AudioProcessorEditor> created (p.createEditor());
    auto* editor = dynamic_cast<VeltraneEditor*> (created.get());
    ASSERT_NE (editor, nullptr);

    p.setCurrentProgram (4); // "Tape Machine"
    // The box is read after a tick, called directly because this test runs no message loop.
    editor->tick();
    EXPECT_EQ (editor->getPresetsBox().getText(), "Tape Machine");

    set (p, "tubeDrive", 33.0f);
    const auto file = p.getPresetManager().savePresetToFile (folder().getChildFile ("My Aggro.vrpd"));
    ASSERT_TRUE (file.existsAsFile());
    // Choosing another program between save and load means that the name must come from loading
    // the file, not from having saved it.
    p.setCurrentProgram (0);
    ASSERT_TRUE (p.getPresetManager().loadPresetFromFile (file));
    editor->tick();
    EXPECT_EQ (editor->getPresetsBox().getText(), "My Aggro");
}
