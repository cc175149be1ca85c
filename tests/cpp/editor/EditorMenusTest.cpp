// The editor's top bar as a user drives it: the model-mode toggle with its one-time warning,
// the settings menu's results, help mode and the preset list.

#include "TestSupport.h"

#include "editor/FixedAlertWindow.h"
#include "editor/SettingsMenu.h"
#include "editor/VeltraneEditor.h"
#include "plugin/ParameterIds.h"

namespace
{
using testsupport::get;
using testsupport::set;

// Gives each test a fresh processor and a live editor on the desktop. Tests call the editor's
// handlers directly and then tick() by hand wherever the editor has to catch up with changed
// parameters or settings.
struct EditorMenus : public ::testing::Test
{
    static void SetUpTestSuite() { testsupport::ignoreXErrors(); }

    // Member order matters: home is constructed before the processor and destroyed after it, so
    // the processor never outlives the scoped home folder.
    testsupport::ScopedHome home;
    std::unique_ptr<VeltraneProcessor> processor = std::make_unique<VeltraneProcessor>();
    std::unique_ptr<VeltraneEditor> editor;

    void SetUp() override
    {
        editor = std::make_unique<VeltraneEditor> (*processor);
        editor->setTopLeftPosition (100, 100);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // One tick up front, so that a test starts from an editor that has already run its
        // periodic update.
        editor->tick();
    }
    // The editor was built on a reference to the processor, so it goes first.
    void TearDown() override { editor.reset(); }

    // The parameter is read as a float; rounding makes it comparable with the ModelModeSelector
    // constants.
    int mode() const { return juce::roundToInt (get (*processor, ParamIds::modelMode)); }
    // A separate on/off parameter that has to agree with mode(): the tests expect it on in the
    // standard mode and off in the Hybrid and Professional modes.
    bool standard() const { return get (*processor, ParamIds::standardMode) > 0.5f; }

    // Looks at direct children only and needs the exact caption. The window keeps ownership of the
    // button, so the pointer is good only while the dialog is open.
    static juce::TextButton* buttonOf (juce::Component& window, const juce::String& text)
    {
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    // Answers the open dialog and waits until it has closed and reported.
    static bool answer (const juce::String& text)
    {
        auto* window = FixedAlertWindow::findTopmost();
        if (window == nullptr)
            return false;
        auto* b = buttonOf (*window, text);
        if (b == nullptr)
            return false;
        // triggerClick() only posts the click, so nothing happens until messages are pumped.
        // Neither window nor b may be used after this, since the dialog can be gone.
        b->triggerClick();
        // Stops as soon as the dialog closes and gives up after 100 rounds, so a stuck dialog
        // makes the answer false instead of hanging the test.
        for (int i = 0; i < 100 && FixedAlertWindow::findTopmost() != nullptr; ++i)
            testsupport::pumpMessages (10);
        // A further round lets the dialog's result reach its callback before the caller checks the
        // mode.
        testsupport::pumpMessages (30);
        return FixedAlertWindow::findTopmost() == nullptr;
    }
};

TEST_F (EditorMenus, ModelToggleClicksAndTheOneTimeWarning)
{
    // The later steps count on this starting mode: it is the Hybrid sub-mode that position 1 has
    // to return to after a visit to position 0.
    ASSERT_EQ (mode(), ModelModeSelector::hybridMinus);
    auto& toggle = editor->getModelModeToggle();

    editor->modelPositionClicked (0);
    EXPECT_EQ (mode(), ModelModeSelector::standard);
    EXPECT_TRUE (standard());

    editor->modelPositionClicked (1);
    EXPECT_EQ (mode(), ModelModeSelector::hybridMinus) << "the remembered Hybrid sub-mode";
    EXPECT_FALSE (standard());
    editor->modelPositionClicked (1);
    EXPECT_EQ (mode(), ModelModeSelector::hybrid) << "clicking the current side cycles";
    // The parameter changes with the click, but the toggle's label and target are read only after
    // a tick.
    editor->tick();
    EXPECT_EQ (toggle.getLabel (1), "Hybrid");
    EXPECT_EQ (toggle.getTargetPosition(), 1);

    // The Professional side asks once; Cancel changes nothing.
    editor->modelPositionClicked (2);
    ASSERT_NE (FixedAlertWindow::findTopmost(), nullptr);
    // The mode must stay put while the question is open; it changes only once OK is reported.
    EXPECT_EQ (mode(), ModelModeSelector::hybrid);
    ASSERT_TRUE (answer ("Cancel"));
    EXPECT_EQ (mode(), ModelModeSelector::hybrid);
    EXPECT_FALSE (editor->isProfessionalWarningAccepted());

    // Cancel did not count as acceptance, so the same click has to ask again.
    editor->modelPositionClicked (2);
    ASSERT_TRUE (answer ("OK"));
    EXPECT_EQ (mode(), ModelModeSelector::professional);
    EXPECT_FALSE (standard());

    // Leaves the Professional side and comes straight back. No messages are pumped, so the mode
    // must switch within the click itself.
    editor->modelPositionClicked (0);
    editor->modelPositionClicked (2);
    EXPECT_EQ (FixedAlertWindow::findTopmost(), nullptr) << "asked only once per editor";
    EXPECT_EQ (mode(), ModelModeSelector::professional);
    editor->tick();
    EXPECT_EQ (toggle.getTargetPosition(), 2);
}

TEST_F (EditorMenus, SettingsResultsReachTheProcessorAndTheWindow)
{
    // The menu id carries the scale as an offset: base + 120 means 120 %, giving 1294 by 708 with
    // the second row closed.
    editor->handleSettingsResult (SettingsMenu::windowSizeBaseId + 120);
    EXPECT_EQ (editor->getWidth(), 1294);
    EXPECT_EQ (editor->getHeight(), 708);
    EXPECT_EQ (processor->settings.editorScale.load(), 120);

    // Secret Mode off leaves the modes that need it.
    processor->settings.proPlusEnabled = true;
    set (*processor, ParamIds::modelMode, static_cast<float> (ModelModeSelector::extreme));
    editor->tick();
    // This id toggles the setting, so it has to be on beforehand for the result to switch it off.
    editor->handleSettingsResult (SettingsMenu::secretModeId);
    EXPECT_FALSE (processor->settings.proPlusEnabled.load());
    EXPECT_EQ (mode(), ModelModeSelector::professional);

    // Switched on again because the previous result turned it off. This time the fallback is on
    // the Hybrid side, and it is hybridMinus, not hybrid.
    processor->settings.proPlusEnabled = true;
    set (*processor, ParamIds::modelMode, static_cast<float> (ModelModeSelector::hybridPlus));
    editor->tick();
    editor->handleSettingsResult (SettingsMenu::secretModeId);
    EXPECT_EQ (mode(), ModelModeSelector::hybridMinus);

    editor->handleSettingsResult (SettingsMenu::editWhileBypassedId);
    EXPECT_TRUE (processor->settings.editWhileBypassed.load());
    editor->tick();
    // Bypassing the section must leave its knob enabled now that editing while bypassed is on.
    set (*processor, ParamIds::tubeBypass, 1.0f);
    editor->tick();
    EXPECT_TRUE (editor->getKnob (VeltraneEditor::tubeDriveKnob).isEnabled());
}

TEST_F (EditorMenus, HelpShowsAfterTheDelayOnlyForControlsWithHelp)
{
    processor->settings.helpMode = true;
    editor->setHelpTarget (&editor->getKnob (VeltraneEditor::tubeDriveKnob));
    // Stops one tick short of the delay. No messages are pumped in between, so the count rests on
    // these calls alone.
    for (int i = 0; i < HelpOverlay::delayTicks - 1; ++i)
        editor->tick();
    EXPECT_FALSE (editor->getHelpOverlay().isShowing());
    // Ten ticks where one would complete the delay, so the test does not depend on the exact tick
    // at which the box appears.
    for (int i = 0; i < 10; ++i)
        editor->tick();
    EXPECT_TRUE (editor->getHelpOverlay().isShowing());
    EXPECT_GT (editor->getHelpOverlay().getBox().getHeight(), 0);

    // Switching help off hides it at once.
    editor->getHelpButton().triggerClick();
    // The button click is posted, not run at once, so it needs the message loop before the setting
    // changes.
    testsupport::pumpMessages (30);
    editor->tick();
    EXPECT_FALSE (processor->settings.helpMode.load());
    EXPECT_FALSE (editor->getHelpOverlay().isShowing());

    // A section Bypass button has no help: hovering it names no target.
    processor->settings.helpMode = true;
    // Starts from no target with help mode on, so a target could only come from the mouseEnter
    // call below, and its absence is not just help being off.
    editor->setHelpTarget (nullptr);
    auto* bypass = editor->findButton (ParamIds::tubeBypass);
    ASSERT_NE (bypass, nullptr);
    // A hand-made event with the Bypass button as its component, so the test needs no real pointer
    // movement.
    const juce::MouseEvent enter (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  bypass, bypass, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false);
    editor->mouseEnter (enter);
    EXPECT_EQ (editor->getHelpTarget(), nullptr);
}

TEST_F (EditorMenus, SavedPresetIsListedOnTheNextTick)
{
    const auto before = editor->getPresetsBox().getNumItems();
    // Saved through the manager and not through the editor, so the list can grow only if the
    // editor notices the new file by itself on its tick.
    const auto file = processor->getPresetManager().savePresetToFile (PresetManager::getPresetFolder().getChildFile ("Late Night.vrpd"));
    ASSERT_TRUE (file.existsAsFile());
    editor->tick();
    EXPECT_EQ (editor->getPresetsBox().getNumItems(), before + 1);
    ASSERT_FALSE (editor->getPresetMenu().getUserFiles().empty());

    // Choosing it through the combo loads it.
    set (*processor, ParamIds::tubeDrive, 12.0f);
    const auto& files = editor->getPresetMenu().getUserFiles();
    const auto index = static_cast<int> (std::find (files.begin(), files.end(), file) - files.begin());
    // If the file were not listed, find would return end() and index would equal the size, which
    // this stops before an id is built from it.
    ASSERT_LT (index, static_cast<int> (files.size()));
    // Menu ids of files run on from firstFileMenuId in list order. The synchronous notification
    // makes the load finish before the next line reads the parameter.
    editor->getPresetsBox().setSelectedId (PresetManager::firstFileMenuId + index, juce::sendNotificationSync);
    EXPECT_NEAR (get (*processor, ParamIds::tubeDrive), 50.0f, 1.0e-3f);
}

TEST_F (EditorMenus, ManualOpensTheLocalCopyWhenThereAndShowsTheLinkWhenNoBrowserOpens)
{
    // The installed manual when it exists, the web page otherwise.
    const auto local = home.path().getChildFile ("manual.html");
    EXPECT_EQ (SettingsMenu::manualLink (local), SettingsMenu::manualUrl);
    ASSERT_TRUE (local.replaceWithText ("<html></html>"));
    EXPECT_EQ (SettingsMenu::manualLink (local), juce::URL (local).toString (false));
    EXPECT_TRUE (SettingsMenu::manualLink (local).startsWith ("file://"));

    // A program to open links with is looked for where the launcher looks.
    const auto bin = home.path().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    EXPECT_FALSE (SettingsMenu::canOpenLinks ({ bin.getFullPathName() }));
    // A plain text file is enough here: the check goes by the name in the folder, and no execute
    // permission is set.
    ASSERT_TRUE (bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\n"));
    EXPECT_TRUE (SettingsMenu::canOpenLinks ({ bin.getFullPathName() }));
    // The program sits in bin, one level below, so this shows that subfolders are not searched.
    EXPECT_FALSE (SettingsMenu::canOpenLinks ({ home.path().getFullPathName() }));

    // No program to open links with: the user gets the link to copy.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    // PATH now names only the home folder, which has no xdg-open directly in it. The variable
    // belongs to the whole process, so the old value is kept for restoring.
    setenv ("PATH", home.path().getFullPathName().toRawUTF8(), 1);
    const bool canOpen = SettingsMenu::canOpenLinks(); // the alternatives folder may still name a browser
    // Choosing the manual only in this case keeps the test from launching a real browser.
    if (! canOpen)
    {
        editor->handleSettingsResult (SettingsMenu::manualId);
        auto* notice = FixedAlertWindow::findTopmost();
        ASSERT_NE (notice, nullptr) << "nothing told the user";
        auto* field = notice->getTextEditor (FixedAlertWindow::linkFieldName);
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), SettingsMenu::manualLink());
        // Closes the notice too, so that no dialog is left for a later findTopmost() to pick up.
        EXPECT_TRUE (answer ("OK"));
    }
    setenv ("PATH", path.toRawUTF8(), 1);
    // GTEST_SKIP returns from the test at once, so it has to come after PATH is restored.
    if (canOpen)
        GTEST_SKIP() << "a browser is installed system-wide";
}
} // namespace
