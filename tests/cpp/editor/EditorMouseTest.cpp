// The editor as a user drives it: the window on the desktop, the mouse moved and clicked
// through the window's peer, so every event takes the framework's own way to the component
// under the mouse.

#include "TestSupport.h"
#include "MouseDriver.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/FixedAlertWindow.h"
#include "editor/PresetMenu.h"
#include "editor/ValueEntry.h"
#include "editor/VeltraneEditor.h"
#include "plugin/ParameterIds.h"

namespace
{
using testsupport::get;

// Member order carries the lifetimes: home is set up before the processor is built and outlives
// it, and the processor outlives the editor that is made from it.
struct EditorMouse : public ::testing::Test
{
    static void SetUpTestSuite() { testsupport::ignoreXErrors(); }

    testsupport::ScopedHome home;
    VeltraneProcessor processor;
    std::unique_ptr<VeltraneEditor> editor;
    std::unique_ptr<testsupport::MouseDriver> mouse;

    void SetUp() override { open(); }
    // The driver was built on the editor, so it goes first. The processor is a plain member and is
    // destroyed only after this has run.
    void TearDown() override
    {
        mouse.reset();
        editor.reset();
    }

    // Runs one tick by hand so that a test need not wait for the first timer call. The driver
    // comes last because it takes an editor that is already on the desktop and visible.
    void open()
    {
        editor = std::make_unique<VeltraneEditor> (processor);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->tick();
        mouse = std::make_unique<testsupport::MouseDriver> (*editor);
    }

    // Calls tick directly, without running the message loop in between, so a test can count ticks
    // without depending on elapsed time. Repaints and other posted messages are not delivered
    // here.
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            editor->tick();
    }

    template <typename Condition>
    static bool pumpUntil (Condition condition)
    {
        // The condition is tested before each round, so one that already holds costs no waiting.
        // After 100 rounds the wait gives up.
        for (int i = 0; i < 100 && ! condition(); ++i)
            testsupport::pumpMessages (5);
        // Tested once more, so a change brought by the last round still counts. A timeout comes
        // back as false and fails nothing by itself; callers that care wrap the call in an ASSERT
        // or EXPECT.
        return condition();
    }

    // Searches the editor's direct children for a call-out box with a ValueEntry directly inside,
    // and returns null when none is open. The entry goes away with its box, so ask again after
    // pumping messages rather than keep the pointer.
    ValueEntry* openEntry() const
    {
        for (auto* c : editor->getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (c))
                for (auto* inner : box->getChildren())
                    if (auto* entry = dynamic_cast<ValueEntry*> (inner))
                        return entry;
        return nullptr;
    }
};

TEST_F (EditorMouse, ValuePopupStaysWhileTheMouseTravelsToItAndTakesATypedValue)
{
    auto& drive = editor->getKnob (VeltraneEditor::tubeDriveKnob);
    auto& popup = editor->getValuePopup();
    mouse->moveOnto (drive);
    ASSERT_EQ (editor->getHoveredKnob(), &drive);
    ASSERT_TRUE (popup.isVisible());

    // Down from the knob through the gap onto the pop-up, a pixel at a time.
    const int steps = juce::roundToInt (mouse->centreOf (popup).y - mouse->getPosition().y);
    // With the vertical distance as the step count, the mouse really passes through the gap. A
    // single jump would land on the pop-up and never test whether the gap closes it.
    mouse->moveOnto (popup, steps);
    EXPECT_TRUE (popup.isVisible()) << "the pop-up went away on the way to it";
    // The knob still counts as hovered while the mouse is over its pop-up; otherwise the pop-up
    // would lose its owner.
    EXPECT_EQ (editor->getHoveredKnob(), &drive);

    mouse->doubleClick();
    // The entry may open through a posted message, so its absence right after the double click is
    // not yet a failure.
    ASSERT_TRUE (pumpUntil ([&] { return openEntry() != nullptr; })) << "no value entry opened";
    auto* entry = openEntry();
    EXPECT_EQ (entry->getEditor().getText(), drive.getTextFromValue (drive.getValue()));
    // Empties the field without sending a text change. The insertion that follows then gives
    // exactly "37.5" instead of adding to the value shown before.
    entry->getEditor().setText ({}, false);
    entry->getEditor().insertTextAtCaret ("37.5");
    // The key goes straight to the text editor rather than through the peer, so the test does not
    // depend on the window having keyboard focus.
    entry->getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (get (processor, ParamIds::tubeDrive) - 37.5f) < 1.0e-3f; }));
    EXPECT_TRUE (pumpUntil ([&] { return openEntry() == nullptr; })) << "Return closes the entry";
}

TEST_F (EditorMouse, ValuePopupGoesWhenTheMouseLeavesElsewhere)
{
    struct Case
    {
        bool valueEdit;
        bool staysShown;
    };
    // Both cases run on the same editor. The one that ends with nothing hovered comes first, so
    // the second has to bring the pop-up up again by itself.
    for (const auto c : { Case { false, false }, Case { true, true } })
    {
        processor.settings.showValues = c.valueEdit;
        auto& drive = editor->getKnob (VeltraneEditor::tubeDriveKnob);
        mouse->moveOnto (drive);
        ASSERT_TRUE (editor->getValuePopup().isVisible());
        // Sideways, onto the next column's knob caption area and the background.
        mouse->moveTo (mouse->centreOf (drive) + juce::Point<float> (0.0f, -static_cast<float> (drive.getHeight())));
        EXPECT_EQ (editor->getValuePopup().isVisible(), c.staysShown) << "Value Edit " << c.valueEdit;
        // The hovered knob and the pop-up must change together: with the setting on, the knob
        // stays the hovered one even though the mouse has left it.
        EXPECT_EQ (editor->getHoveredKnob() == &drive, c.staysShown);
    }
}

TEST_F (EditorMouse, HoveringADisplayInHelpModeShowsItsHelp)
{
    // The displays have to be showing before they can be hovered. The 40 ticks give the row time
    // to open, and the ASSERT in the loop checks that it did.
    editor->setRow2Expanded (true);
    ticks (40);
    processor.settings.helpMode = true;
    // The two overlays have different types, and a braced list in a range-for needs a single one,
    // hence the casts to the common base.
    for (auto* display : { static_cast<juce::Component*> (&editor->getEqOverlay()),
                           static_cast<juce::Component*> (&editor->getClipCharOverlay()) })
    {
        ASSERT_TRUE (display->isShowing());
        mouse->moveOnto (*display);
        // Well past the delay: with the 15 ticks that HelpOverlayTest pins down, this is 2 * 15 +
        // 10 = 40, enough for the delay and the whole fade.
        ticks (2 * HelpOverlay::delayTicks + 10);
        EXPECT_EQ (editor->getHelpTarget(), display);
        EXPECT_TRUE (editor->getHelpOverlay().isShowing());
        EXPECT_EQ (editor->getHelpOverlay().getTarget(), display);
        // Leaves the display and gives the box 30 ticks to fade, so the next pass does not start
        // with the previous display's help still up.
        mouse->moveTo ({ 2.0f, static_cast<float> (editor->getHeight()) / 2.0f });
        ticks (2 * HelpOverlay::delayTicks);
    }
}

TEST_F (EditorMouse, UnderTheMainBypassEverySectionButtonIsRedWithWhiteText)
{
    testsupport::set (processor, ParamIds::tubeBypass, 1.0f); // one section bypassed before
    testsupport::set (processor, ParamIds::tubeLink, 1.0f);
    editor->tick();
    auto* master = editor->findButton (ParamIds::bypass);
    ASSERT_NE (master, nullptr);
    mouse->moveOnto (*master);
    mouse->click();
    // The parameter is a switch kept as a float, so anything above 0.5 means on. The tick that
    // follows lets the editor take up the new state before the buttons are examined.
    ASSERT_TRUE (pumpUntil ([&] { return get (processor, ParamIds::bypass) > 0.5f; }));
    editor->tick();
    mouse->moveTo ({ 2.0f, static_cast<float> (editor->getHeight()) / 2.0f });

    // The mean colour of a button as drawn: red clearly ahead of green and blue.
    const auto drawn = [] (juce::Component& c) {
        // The snapshot draws the component into an image of its own, so the result does not depend
        // on what the window has painted so far.
        const auto image = c.createComponentSnapshot (c.getLocalBounds());
        float r = 0, g = 0, b = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = data.getPixelColour (x, y);
                // The mean covers the caption too. White text adds the same to all three channels,
                // so it leaves the differences alone: 90 % of (0.8, 0.2, 0.2) and 10 % white give
                // 0.82 against 0.28, still 0.54 apart.
                r += p.getFloatRed();
                g += p.getFloatGreen();
                b += p.getFloatBlue();
            }
        const float n = static_cast<float> (image.getWidth() * image.getHeight());
        return std::array<float, 3> { r / n, g / n, b / n };
    };

    const char* shown[] = { ParamIds::tubeBypass, ParamIds::transBypass, ParamIds::clipBypass, ParamIds::lowShelfBypass,
                            ParamIds::highShelfBypass, ParamIds::lpfBypass, ParamIds::hpfBypass };
    for (const char* id : shown)
    {
        // The cast gives null for a missing button as well as for one of another type, so the one
        // ASSERT covers both.
        auto* b = dynamic_cast<juce::TextButton*> (editor->findButton (id));
        ASSERT_NE (b, nullptr) << id;
        EXPECT_FALSE (CustomLookAndFeel::isVisuallyDisabled (*b)) << id << " drawn grey";
        // A TextButton has separate text colours for its on and off states. The one in use has to
        // be looked up, because the tube section was bypassed beforehand and the others were not.
        const auto colourId = b->getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
        EXPECT_EQ (b->findColour (colourId), juce::Colours::white) << id;
        const auto rgb = drawn (*b);
        EXPECT_GT (rgb[0], rgb[1] + 0.05f) << id;
        EXPECT_GT (rgb[0], rgb[2] + 0.05f) << id;
    }
    // The Link buttons keep their own look: a linked section still shows lit.
    for (const char* id : { ParamIds::tubeLink, ParamIds::transLink, ParamIds::lpfLink })
    {
        // Only tubeLink was switched on above, so the check also takes in Link buttons this test
        // has not touched.
        auto* b = editor->findButton (id);
        ASSERT_NE (b, nullptr) << id;
        EXPECT_FALSE (CustomLookAndFeel::isVisuallyDisabled (*b)) << id << " drawn grey";
    }
}

TEST_F (EditorMouse, PresetBoxNamesWhatIsLoadedAndAnUnreadableFileChangesNothing)
{
    auto& presets = processor.getPresetManager();
    const auto folder = PresetManager::getPresetFolder();
    folder.createDirectory();
    testsupport::set (processor, ParamIds::tubeDrive, 77.0f);
    // An empty File as the result stands for a failed save. The drive of 77 goes into the preset
    // as a mark by which a later load can be recognised.
    ASSERT_NE (presets.savePresetToFile (folder.getChildFile ("My Aggro.vrpd")), juce::File());
    ASSERT_TRUE (folder.getChildFile ("Broken.vrpd").replaceWithText ("<not a preset"));
    // Broken.vrpd was written straight to disk, not through the manager, so the flag is raised by
    // hand for the next tick to pick up.
    presets.presetListChanged = true;
    editor->tick();

    auto& box = editor->getPresetsBox();
    // The synchronous notification runs the box's listeners before the call returns, so the text
    // can be checked on the next line without pumping.
    box.setSelectedId (PresetManager::factoryDefaultMenuId, juce::sendNotificationSync); // the user picks it
    ASSERT_EQ (box.getText(), PresetMenu::factoryDefaultText);
    ASSERT_NEAR (get (processor, ParamIds::tubeDrive), 50.0f, 30.0f);

    // Load button, then the file dialog as the user answers it.
    const auto loadWithButton = [&] (const juce::String& fileName) {
        mouse->moveOnto (editor->getLoadButton());
        mouse->click();
        juce::FileBrowserComponent* browser = nullptr;
        // Keeps looking until the modal file dialog has a browser among its grandchildren. The
        // pointer is stored as a side effect of the condition, and the ASSERT below judges that
        // pointer instead of the return value.
        pumpUntil ([&] {
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
                for (auto* c : dialog->getChildren())
                    for (auto* inner : c->getChildren())
                        if ((browser = dynamic_cast<juce::FileBrowserComponent*> (inner)) != nullptr)
                            return true;
            return false;
        });
        // A failing ASSERT leaves only this lambda, not the test, and it compiles only because the
        // lambda returns nothing.
        ASSERT_NE (browser, nullptr) << "no file dialog opened";
        // The root is set first so that the bare file name refers to a file in the preset folder.
        browser->setRoot (folder);
        browser->setFileName (fileName);
        juce::Button* open = nullptr;
        // The Open button is a sibling of the browser, not its child, and can only be told by its
        // caption.
        for (auto* c : browser->getParentComponent()->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "Open")
                open = b;
        ASSERT_NE (open, nullptr);
        // triggerClick works through a posted message, so the dialog is still open when it returns
        // and the messages have to be pumped.
        open->triggerClick();
        pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
        testsupport::pumpMessages (30);
    };

    loadWithButton ("My Aggro.vrpd");
    EXPECT_EQ (box.getText(), "My Aggro");
    EXPECT_NEAR (get (processor, ParamIds::tubeDrive), 77.0f, 1.0e-3f);

    const auto expectUnreadableNotice = [&] {
        ASSERT_TRUE (pumpUntil ([] { return FixedAlertWindow::findTopmost() != nullptr; })) << "nothing told the user";
        auto* notice = FixedAlertWindow::findTopmost();
        EXPECT_TRUE (notice->getMessageText().contains ("\"Broken\" could not be read"));
        // Closing the notice and waiting for it to go matters, because the next call would
        // otherwise find this one and take it for a new one.
        notice->exitModalState (FixedAlertWindow::okResult);
        pumpUntil ([] { return FixedAlertWindow::findTopmost() == nullptr; });
    };
    // 60 differs from the 77 in the good preset, so a failed load that brought back the last
    // preset would be noticed as well.
    testsupport::set (processor, ParamIds::tubeDrive, 60.0f);
    loadWithButton ("Broken.vrpd");
    expectUnreadableNotice();
    EXPECT_EQ (box.getText(), "My Aggro") << "a file that could not be read took the name";
    EXPECT_NEAR (get (processor, ParamIds::tubeDrive), 60.0f, 1.0e-3f);

    // The same file picked from the box's own list.
    int brokenId = 0;
    // The id is looked up by text because it depends on how the list was filled. A ComboBox uses 0
    // for no selection, so 0 can mean not found.
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == "Broken")
            brokenId = box.getItemId (i);
    ASSERT_NE (brokenId, 0);
    // Selecting the item puts "Broken" in the box at once, so the check that follows proves that
    // the earlier name was put back.
    box.setSelectedId (brokenId, juce::sendNotificationSync);
    expectUnreadableNotice();
    EXPECT_EQ (box.getText(), "My Aggro");
}

TEST_F (EditorMouse, TicksThatChangeNothingPaintNothing)
{
    // Silence and no mouse: after the window has settled, the timer runs on and draws nothing.
    mouse->moveTo ({ 2.0f, static_cast<float> (editor->getHeight()) / 2.0f });
    // Gives whatever opening the window started time to finish, so it is not counted below.
    testsupport::pumpMessages (800);
    // The counters are compared with their values after settling, not with zero, since opening the
    // window has already painted.
    const int paints = editor->getPaintCount();
    const int renders = editor->getBackground().getRenderCount();
    const int faces = editor->getRmsMeter().getFaceRenderCount();
    // Real messages are pumped instead of calling ticks(), because the timer and the repaints it
    // might ask for both need the message loop.
    testsupport::pumpMessages (700); // about 20 ticks
    EXPECT_EQ (editor->getPaintCount(), paints);
    EXPECT_EQ (editor->getBackground().getRenderCount(), renders);
    EXPECT_EQ (editor->getRmsMeter().getFaceRenderCount(), faces);
}

TEST_F (EditorMouse, ACornerDragStretchesTheBackgroundAndRendersItOnceWhenItEnds)
{
    testsupport::pumpMessages (200);
    const int renders = editor->getBackground().getRenderCount();
    const int startWidth = editor->getWidth();
    // Down on the resize corner, out in small steps (each step a new window size), up.
    mouse->moveTo ({ static_cast<float> (editor->getWidth() - 4), static_cast<float> (editor->getHeight() - 4) });
    // The press and the moves go to the peer directly, since the button has to stay down over many
    // events.
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    auto at = mouse->getPosition();
    auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    for (int step = 0; step < 12; ++step)
    {
        // Twelve steps of (6, 4) pull the corner 72 pixels to the right and 48 down.
        at += juce::Point<float> (6.0f, 4.0f);
        // Moves the desktop's pointer along with the event, so code that asks for the mouse
        // position gets the same place as code that reads the event.
        juce::Desktop::setMousePosition (editor->localPointToGlobal (at).roundToInt());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, time += 20);
        testsupport::pumpMessages (20); // each step painted as the window system asks
    }
    EXPECT_GT (editor->getWidth(), startWidth) << "the drag did not resize";
    // One render is allowed while dragging. Rendering at every size would add up to 12.
    EXPECT_LE (editor->getBackground().getRenderCount(), renders + 1) << "a render per drag step";
    // The same position with no button held is the release, which ends the drag.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                            0.0f, time += 20);
    EXPECT_TRUE (pumpUntil ([&] { return ! editor->getBackground().isStretched(); }));
    // Leaves time for any late render to arrive, so that the last count includes it.
    testsupport::pumpMessages (300);
    EXPECT_FALSE (editor->getBackground().isStretched()) << "the window kept a stretched background";
    EXPECT_LE (editor->getBackground().getRenderCount(), renders + 2);
}
} // namespace
