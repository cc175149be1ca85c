/*
 * Checks the settings menu in two halves that meet at the item ids. apply() turns a chosen id into
 * a change of ProcessorSettings and an action for the caller; build() turns settings and loaded
 * engines into items with marks, ids and enabled states. The tests of apply() start from fresh
 * settings and also look at values the item should leave alone. The tests of build() first flatten
 * the nested menu into a plain list, then compare texts, ids and order.
 */
#include "editor/SettingsMenu.h"
#include "plugin/VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using Flag = std::atomic<bool> ProcessorSettings::*;

// The switches a Snapshot compares. A switch missing from this list can change without the
// "another setting changed" check noticing.
const Flag allFlags[] = { &ProcessorSettings::row2Expanded, &ProcessorSettings::helpMode,
                          &ProcessorSettings::proPlusEnabled, &ProcessorSettings::editWhileBypassed,
                          &ProcessorSettings::showValues, &ProcessorSettings::bounceAutoOS,
                          &ProcessorSettings::clipBiasMode, &ProcessorSettings::muteExpansion,
                          &ProcessorSettings::muteLfo, &ProcessorSettings::muteHyst,
                          &ProcessorSettings::muteBloom, &ProcessorSettings::muteClipCh,
                          &ProcessorSettings::muteClipSym };

// Plain copies of the atomic settings, which cannot be copied or compared as a whole themselves.
struct Snapshot
{
    std::vector<bool> flags;
    int editorScale, refLevel, bounceModel;

    explicit Snapshot (const ProcessorSettings& s)
        : editorScale (s.editorScale.load()), refLevel (s.refLevel.load()), bounceModel (s.bounceModel.load())
    {
        // Flags are stored in the order of allFlags, so two snapshots can be compared element by
        // element.
        for (auto f : allFlags)
            flags.push_back ((s.*f).load());
    }
    bool operator== (const Snapshot& o) const
    {
        return flags == o.flags && editorScale == o.editorScale && refLevel == o.refLevel && bounceModel == o.bounceModel;
    }
};

// Prefix of a chosen item; open is its counterpart for the others. Item texts are compared whole,
// so the two trailing spaces count as well.
const juce::String filled = juce::String::fromUTF8 ("\xe2\x97\x8f  ");
const juce::String open = juce::String::fromUTF8 ("\xe2\x97\x8b  ");

// Owns its text, so a list of entries stays valid after the menu it was read from is gone. The
// tests depend on this when they flatten a temporary menu.
struct Entry
{
    juce::String text;
    int id = 0;
    bool enabled = true;
    bool subMenu = false;
};

// Every item of the menu and its sub-menus, depth first; separators as "---".
std::vector<Entry> flatten (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    // The second argument makes the iterator enter sub-menus. A sub-menu's own item comes first,
    // followed by its contents, and the expected list in ItemsInOrderWithIdsAndPrefixes is written
    // in that order.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.isSeparator ? juce::String ("---") : item.text, item.itemID, item.isEnabled,
                             item.subMenu != nullptr });
    }
    return entries;
}

LoadedEngines allLoaded()
{
    LoadedEngines e;
    e.tubeLstm32 = e.tubeLstm64 = e.tubeLstm96 = e.tubeFilm16 = e.tubeFilm24 = e.tubeFilm8 = true;
    e.transLstm32 = e.transLstm64 = e.transLstm96 = e.transFilm16 = e.transFilm24 = e.transFilm8 = true;
    return e;
}

// Gathers ids into a set, so the order of the items does not matter. Separators and sub-menu
// titles share id 0 and would show up as a single 0 if disabled.
std::set<int> disabledIds (const juce::PopupMenu& menu)
{
    std::set<int> ids;
    for (const auto& e : flatten (menu))
        if (! e.enabled)
            ids.insert (e.id);
    return ids;
}
} // namespace

TEST (SettingsMenu, FlipItemsToggleOneSettingEach)
{
    struct Case
    {
        int id;
        Flag flag;
    };
    const Case cases[] = {
        { 21, &ProcessorSettings::editWhileBypassed },
        { 22, &ProcessorSettings::showValues },
        { 23, &ProcessorSettings::clipBiasMode },
        { 30, &ProcessorSettings::bounceAutoOS },
        { 20, &ProcessorSettings::proPlusEnabled },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ProcessorSettings settings;
        // Read from the settings instead of assumed, so the check holds whichever default the
        // switch has.
        const bool before = (settings.*c.flag).load();

        EXPECT_EQ (SettingsMenu::apply (c.id, settings).action, SettingsMenu::Action::none);
        EXPECT_NE ((settings.*c.flag).load(), before);
        (settings.*c.flag) = before;
        // The flag was put back just above, so a difference from fresh settings can only come from
        // another setting that apply() touched.
        EXPECT_TRUE (Snapshot (settings) == Snapshot (ProcessorSettings())) << "another setting changed";

        (settings.*c.flag) = ! before;
        // Second direction: starting from the opposite value, the item has to return to the
        // default. An item that merely set a fixed value would pass only one of the two checks.
        SettingsMenu::apply (c.id, settings);
        EXPECT_EQ ((settings.*c.flag).load(), before);
    }
}

TEST (SettingsMenu, SecretModeReportsOnlySwitchingOff)
{
    ProcessorSettings settings;
    // Secret Mode starts off. The first call turns it on and reports none; the second turns it off
    // and reports secretModeOff, the case in which the current mode may have to fall back.
    EXPECT_EQ (SettingsMenu::apply (SettingsMenu::secretModeId, settings).action, SettingsMenu::Action::none);
    EXPECT_TRUE (settings.proPlusEnabled.load());
    EXPECT_EQ (SettingsMenu::apply (SettingsMenu::secretModeId, settings).action, SettingsMenu::Action::secretModeOff);
    EXPECT_FALSE (settings.proPlusEnabled.load());
}

TEST (SettingsMenu, ValueItemsAndActions)
{
    struct Case
    {
        int id;
        SettingsMenu::Action action;
        int refLevel, bounceModel, editorScale;
    };
    // Starting from refLevel 1, bounceModel 0, editorScale 100.
    const Case cases[] = {
        { 10, SettingsMenu::Action::none, 0, 0, 100 },
        { 11, SettingsMenu::Action::none, 1, 0, 100 },
        { 31, SettingsMenu::Action::none, 1, 0, 100 },
        { 32, SettingsMenu::Action::none, 1, 1, 100 },
        { 35, SettingsMenu::Action::none, 1, 4, 100 },
        { 37, SettingsMenu::Action::none, 1, 6, 100 },
        { 275, SettingsMenu::Action::resize, 1, 0, 75 },
        { 320, SettingsMenu::Action::resize, 1, 0, 120 },
        { 350, SettingsMenu::Action::resize, 1, 0, 150 },
        { 3, SettingsMenu::Action::openManual, 1, 0, 100 },
        { 4, SettingsMenu::Action::showAbout, 1, 0, 100 },
        { 0, SettingsMenu::Action::none, 1, 0, 100 },
        { 5, SettingsMenu::Action::none, 1, 0, 100 },
        { 38, SettingsMenu::Action::none, 1, 0, 100 },
        { 400, SettingsMenu::Action::none, 1, 0, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Fresh settings for each case, so the columns show one item's effect. A bounce id is 31
        // plus the model, so 35 stores 4; a window size id is 200 plus the percentage, so 275
        // stores 75. The unknown ids 0, 5, 38 and 400 change none of the three values.
        ProcessorSettings settings;
        const auto outcome = SettingsMenu::apply (c.id, settings);
        EXPECT_EQ (outcome.action, c.action);
        // The scale in the outcome is checked only together with resize; for the other actions the
        // test makes no demand on it.
        if (c.action == SettingsMenu::Action::resize)
        {
            EXPECT_EQ (outcome.scale, c.editorScale);
        }
        EXPECT_EQ (settings.refLevel.load(), c.refLevel);
        EXPECT_EQ (settings.bounceModel.load(), c.bounceModel);
        EXPECT_EQ (settings.editorScale.load(), c.editorScale);
        // Value items and unknown ids must leave these five switches off, their default.
        EXPECT_FALSE (settings.proPlusEnabled || settings.editWhileBypassed || settings.showValues || settings.clipBiasMode
                      || settings.bounceAutoOS);
    }
}

TEST (SettingsMenu, WindowSizeForScale)
{
    ProcessorSettings settings;
    const auto outcome = SettingsMenu::apply (SettingsMenu::windowSizeBaseId + 120, settings);
    ASSERT_EQ (outcome.action, SettingsMenu::Action::resize);
    // The second argument selects the expanded height. At 100 % the expanded window is 1078 by
    // 850, so at 120 % the width is 1293.6, rounded to 1294, and the expanded height is 850 * 1.2
    // = 1020. The collapsed height is 708.
    const auto collapsed = SettingsMenu::windowSizeFor (outcome.scale, false);
    EXPECT_EQ (collapsed.getWidth(), 1294);
    EXPECT_EQ (collapsed.getHeight(), 708);
    EXPECT_EQ (SettingsMenu::windowSizeFor (outcome.scale, true).getHeight(), 1020);
    EXPECT_EQ (SettingsMenu::windowSizeFor (100, true), juce::Rectangle<int> (1078, 850));
}

TEST (SettingsMenu, ItemsInOrderWithIdsAndPrefixes)
{
    ProcessorSettings settings; // defaults: refLevel 1, every switch off, Match Realtime, 100 %
    std::vector<std::pair<juce::String, int>> expected {
        { "About", 4 },
        { "---", 0 },
        { "Reference Level", 0 },
        { filled + "-18 dBFS = +4 dBu (Default)", 11 },
        { open + "-20 dBFS = +4 dBu", 10 },
        { open + "Edit While Bypassed", 21 },
        { open + "Value Edit", 22 },
        { open + "Clipper Bias Mode", 23 },
        { open + "Secret Mode", 20 },
        { "---", 0 },
        { "Bounce Quality", 0 },
        { open + "Auto 4x Oversampling", 30 },
        { "---", 0 },
        { filled + "Match Realtime", 31 },
        { open + "Hybrid", 32 },
        { open + "Hybrid+", 33 },
        { open + "Professional", 34 },
        { open + "Professional+", 35 },
        { open + "Extreme", 36 },
        { open + "Hybrid-", 37 },
        { "Window Size", 0 },
    };
    // Only the default scale has its own label and, with fresh settings, the filled mark. The ids
    // follow the same rule as in apply(): 90 % becomes 200 + 90 = 290.
    for (int scale : { 75, 80, 90, 100, 110, 120, 125, 130, 140, 150 })
        expected.push_back ({ (scale == 100 ? filled + "100% (Default)" : open + juce::String (scale) + "%"), 200 + scale });
    expected.push_back ({ "Manual", 3 });

    const auto entries = flatten (SettingsMenu::build (settings, allLoaded()));
    // Has to stop the test on a mismatch, because the loop below uses the index of entries for
    // expected too. Both should hold 21 + 10 + 1 = 32 items.
    ASSERT_EQ (entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].text, expected[i].first) << "item " << i;
        EXPECT_EQ (entries[i].id, expected[i].second) << "item " << i;
        EXPECT_EQ (entries[i].subMenu, expected[i].first == "Reference Level" || expected[i].first == "Bounce Quality"
                                           || expected[i].first == "Window Size")
            << "item " << i;
    }
    EXPECT_TRUE (disabledIds (SettingsMenu::build (settings, allLoaded())).empty());

    // Every other choice: exactly these items are marked.
    settings.refLevel = 0;
    settings.editWhileBypassed = settings.showValues = settings.clipBiasMode = settings.proPlusEnabled = true;
    settings.bounceAutoOS = true;
    // Model 5 must mark id 31 + 5 = 36, and scale 120 below must mark 200 + 120 = 320.
    settings.bounceModel = 5;
    settings.editorScale = 120;
    std::set<int> marked, unmarked;
    for (const auto& e : flatten (SettingsMenu::build (settings, allLoaded())))
    {
        // Titles, separators and plain actions carry neither prefix and so land in neither set.
        if (e.text.startsWith (filled))
            marked.insert (e.id);
        else if (e.text.startsWith (open))
            unmarked.insert (e.id);
    }
    EXPECT_EQ (marked, (std::set<int> { 10, 21, 22, 23, 20, 30, 36, 320 }));
    // Of the 32 entries, 3 separators, 3 sub-menu titles, About and Manual have no mark. That
    // leaves 24, of which 8 are filled and 16 open.
    EXPECT_EQ (unmarked.size(), 16u);
}

TEST (SettingsMenu, HybridBounceItemsNeedTheirTubeEngine)
{
    struct Case
    {
        // Pointer to the one engine flag that is cleared for the case. Only the three tube FiLM
        // flags disable an item: 16 goes with id 32, 24 with 33 and 8 with 37. The LSTM and trans
        // flags tried here leave the menu fully enabled.
        bool LoadedEngines::*missing;
        std::set<int> disabled;
    };
    const Case cases[] = {
        { &LoadedEngines::tubeFilm16, { 32 } },
        { &LoadedEngines::tubeFilm24, { 33 } },
        { &LoadedEngines::tubeFilm8, { 37 } },
        { &LoadedEngines::transFilm16, {} },
        { &LoadedEngines::tubeLstm64, {} },
        { &LoadedEngines::tubeLstm96, {} },
    };
    const ProcessorSettings settings;
    for (const auto& c : cases)
    {
        // A fresh copy each time, so exactly one engine is missing per case.
        auto loaded = allLoaded();
        loaded.*c.missing = false;
        EXPECT_EQ (disabledIds (SettingsMenu::build (settings, loaded)), c.disabled);
    }

    LoadedEngines noFilm = allLoaded();
    noFilm.tubeFilm16 = noFilm.tubeFilm24 = noFilm.tubeFilm8 = false;
    // With all three gone, the disabled ids are the union of the single cases; the Professional
    // items and Match Realtime stay available.
    EXPECT_EQ (disabledIds (SettingsMenu::build (settings, noFilm)), (std::set<int> { 32, 33, 37 }));

    // The plug-in ships every model: nothing is greyed out.
    VeltraneProcessor processor;
    EXPECT_TRUE (disabledIds (SettingsMenu::build (settings, processor.getModels().loadedEngines())).empty());
}
