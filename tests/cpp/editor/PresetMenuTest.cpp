#include "TestSupport.h"

#include "editor/PresetMenu.h"

#include <algorithm>
#include <string>
#include <vector>

using testsupport::get;
using testsupport::set;

namespace
{
// The menu as lines: "Text=ID", "---" for a separator, "Name>" for a sub-menu whose items
// follow as "Name/Text=ID".
void describe (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<std::string>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.push_back ((prefix + "---").toStdString());
        else if (item.subMenu != nullptr)
        {
            out.push_back ((prefix + item.text + ">").toStdString());
            describe (*item.subMenu, prefix + item.text + "/", out);
        }
        else
            out.push_back ((prefix + item.text + "=" + juce::String (item.itemID)).toStdString());
    }
}

std::vector<std::string> describe (juce::ComboBox& box)
{
    std::vector<std::string> lines;
    describe (*box.getRootMenu(), {}, lines);
    return lines;
}

std::vector<std::string> headAndFactoryMenu()
{
    std::vector<std::string> lines { "User Default=1000", "Factory Default=1", "---", "Factory>" };
    int id = PresetManager::firstFactoryMenuId;
    for (const char* name : { "Gentle Warmth", "Saturated", "Subtle Tube", "Tape Machine", "Bus Glue", "Aggressive", "Vintage Warmth",
                              "Transformer Color", "Clean Presence", "Thick & Dark", "Transformer Drive", "Iron Tone", "Clipper Only" })
        lines.push_back (std::string ("Factory/") + name + "=" + std::to_string (id++));
    return lines;
}

// A preset folder with the starter preset in "Vocal", a sub-folder "Drums" with two presets
// written out of order, a sub-folder without presets, top-level presets, the user default and
// a file that is no preset. Each preset holds its own Tube Drive value.
class PresetMenuTest : public ::testing::Test
{
protected:
    PresetMenuTest()
    {
        writePreset ("Drums/B Kick.vrpd", 22.0f);
        writePreset ("Drums/A Snare.vrpd", 11.0f);
        writePreset ("Mix Bus.vrpd", 44.0f);
        writePreset ("Bright.vrpd", 33.0f);
        set (processor, "tubeDrive", 77.0f);
        presets().saveUserDefault();
        folder().getChildFile ("Empty").createDirectory();
        folder().getChildFile ("Empty/readme.txt").replaceWithText ("no presets here");
        folder().getChildFile ("notes.txt").replaceWithText ("not a preset");
        set (processor, "tubeDrive", 5.0f);
    }

    static juce::File folder() { return PresetManager::getPresetFolder(); }
    PresetManager& presets() { return processor.getPresetManager(); }

    void writePreset (const char* path, float tubeDrive)
    {
        set (processor, "tubeDrive", tubeDrive);
        ASSERT_NE (presets().savePresetToFile (folder().getChildFile (path)), juce::File()) << path;
    }

    testsupport::ScopedHome home; // before the processor, which writes the user default and the starter preset
    VeltraneProcessor processor;
    juce::ComboBox box;
    PresetMenu menu;
};
} // namespace

TEST_F (PresetMenuTest, ListsFactoryPresetsAndUserFilesByFolder)
{
    menu.fill (box, presets());

    auto expected = headAndFactoryMenu();
    for (const char* line : { "---", "Drums>", "Drums/A Snare=1001", "Drums/B Kick=1002", "Vocal>", "Vocal/Vocal Chain=1003",
                              "Bright=1004", "Mix Bus=1005" })
        expected.push_back (line);
    EXPECT_EQ (describe (box), expected);

    const std::vector<juce::File> files { folder().getChildFile ("Drums/A Snare.vrpd"), folder().getChildFile ("Drums/B Kick.vrpd"),
                                          folder().getChildFile ("Vocal/Vocal Chain.vrpd"), folder().getChildFile ("Bright.vrpd"),
                                          folder().getChildFile ("Mix Bus.vrpd") };
    EXPECT_EQ (menu.getUserFiles(), files);
    EXPECT_EQ (box.getNumItems(), 2 + 13 + 5);

    box.setSelectedId (1002, juce::dontSendNotification); // the combo finds items inside sub-menus
    EXPECT_EQ (box.getText(), "B Kick");
}

TEST_F (PresetMenuTest, MissingFolderLeavesTheDefaultsAndTheFactoryMenu)
{
    menu.fill (box, presets());
    ASSERT_TRUE (folder().deleteRecursively());

    menu.fill (box, presets()); // a refill drops the items of the previous one
    EXPECT_EQ (describe (box), headAndFactoryMenu());
    EXPECT_TRUE (menu.getUserFiles().empty());
    EXPECT_FALSE (menu.choose (PresetManager::firstFileMenuId, presets()));
}

TEST_F (PresetMenuTest, ChoosingAnItemAppliesIt)
{
    menu.fill (box, presets());

    struct Case
    {
        int id;
        bool applied;
        float tubeDrive, clipDrive;
    };
    // Before each choice: Tube Drive 5, Clip Drive 9 (defaults: 50 and 0).
    const Case cases[] = {
        { 1000, true, 77.0f, 0.0f }, // the user default file
        { 1, true, 50.0f, 0.0f },    // Factory Default
        { 3, true, 65.0f, 6.0f },    // "Saturated"
        { 14, true, 50.0f, 8.0f },   // "Clipper Only", the last factory preset
        { 1002, true, 22.0f, 0.0f }, // Drums/B Kick
        { 1004, true, 33.0f, 0.0f }, // Bright, the first top-level file
        { 1005, true, 44.0f, 0.0f }, // Mix Bus, the last item
        { 15, false, 5.0f, 9.0f },   // between the factory presets and the user default
        { 1006, false, 5.0f, 9.0f }, // past the last file
        { 0, false, 5.0f, 9.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        set (processor, "tubeDrive", 5.0f);
        set (processor, "analogClipTone", 9.0f);
        EXPECT_EQ (menu.choose (c.id, presets()), c.applied);
        EXPECT_NEAR (get (processor, "tubeDrive"), c.tubeDrive, 1.0e-3f);
        EXPECT_NEAR (get (processor, "analogClipTone"), c.clipDrive, 1.0e-3f);
    }
}

TEST_F (PresetMenuTest, UserDefaultWithoutItsFileDoesNothing)
{
    ASSERT_TRUE (PresetManager::getUserDefaultFile().deleteFile());
    menu.fill (box, presets());
    EXPECT_EQ (describe (box)[0], "User Default=1000");

    EXPECT_FALSE (menu.choose (PresetManager::userDefaultMenuId, presets()));
    EXPECT_FLOAT_EQ (get (processor, "tubeDrive"), 5.0f);
}

TEST_F (PresetMenuTest, SavedPresetIsListedAfterTheNextFill)
{
    menu.fill (box, presets());
    set (processor, "tubeDrive", 88.0f);
    presets().presetListChanged = false;
    ASSERT_NE (presets().savePresetToFile (folder().getChildFile ("Drums/C Tom")), juce::File());
    EXPECT_TRUE (presets().presetListChanged.load());

    menu.fill (box, presets());
    const auto lines = describe (box);
    EXPECT_NE (std::find (lines.begin(), lines.end(), "Drums/C Tom=1003"), lines.end());
    EXPECT_NE (std::find (lines.begin(), lines.end(), "Mix Bus=1006"), lines.end());

    set (processor, "tubeDrive", 5.0f);
    EXPECT_TRUE (menu.choose (1003, presets()));
    EXPECT_FLOAT_EQ (get (processor, "tubeDrive"), 88.0f);
}
