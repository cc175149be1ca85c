/*
 * Opens the about panel and the professional mode warning over a bare desktop component and checks
 * their look, place, reported result and glyph coverage. A test gets hold of the open dialog
 * through findTopmost, finds its buttons by caption and ends it with a click, exitModalState or
 * closeAllFor. Closing finishes through posted messages, so the wait helpers must run before a
 * result is read. Open dialogs are shared by the whole process, which is why the fixture clears
 * them away after each test.
 */
#include "TestSupport.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/FixedAlertWindow.h"
#include "editor/EditorFonts.h"
#include "editor/HelpTexts.h"

#include <dlfcn.h>

#include <functional>
#include <optional>

namespace
{
// Hosts and JUCE applications install an X error handler; this test binary has none. Without a
// window manager JUCE writes a window property through an atom that does not exist yet, and
// Xlib's default handler would end the process over that harmless error.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    // The library is looked up at run time, so the binary need not link against it, and nothing
    // happens where it is absent. The handler's two arguments are plain pointers because the X
    // headers that declare their types are not included.
    if (void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

// Stands in for the editor: a window of its own on the desktop.
struct AlertFixture : public ::testing::Test
{
    static void SetUpTestSuite() { ignoreXErrors(); }

    void SetUp() override
    {
        editor = std::make_unique<juce::Component>();
        editor->setBounds (200, 150, 1078, 590);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // Cancels dialogs one at a time until none is left, pumping after each so that its deletion
    // can take place. The editor goes last, so a callback that still arrives finds it alive;
    // resetting it is harmless if the test already did.
    void TearDown() override
    {
        // Nothing may stay modal for the next test.
        while (auto* w = FixedAlertWindow::findTopmost())
        {
            w->exitModalState (FixedAlertWindow::cancelResult);
            testsupport::pumpMessages (20);
        }
        editor.reset();
    }

    // Looks at direct children only and compares the whole caption. Null means there is no such
    // button, and callers test for it before clicking.
    static juce::TextButton* button (juce::Component& window, const juce::String& text)
    {
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    // The modal state ends at once; the callback and the deletion follow as a message.
    static void waitUntilClosed()
    {
        // Gives up after 50 rounds without reporting it, so a test that depends on the closing has
        // to check findTopmost itself.
        for (int i = 0; i < 50 && FixedAlertWindow::findTopmost() != nullptr; ++i)
            testsupport::pumpMessages (10);
        // The dialog can be gone from findTopmost before its callback has run, so one more round
        // is pumped to let the result arrive.
        testsupport::pumpMessages (20);
    }

    // Clicks the button and lets the window close and report.
    static void press (juce::TextButton& b)
    {
        // The click itself is posted as well. The button belongs to the dialog and may be deleted
        // during the wait, so it must not be used after this function.
        b.triggerClick();
        waitUntilClosed();
    }

    // Declared before the editor and so destroyed after it. The dialogs are handed a reference to
    // it and must be gone by then, which TearDown sees to.
    CustomLookAndFeel lookAndFeel;
    std::unique_ptr<juce::Component> editor;
};

// Counts the pixels whose red, green and blue each lie within the tolerance: white with 4 accepts
// 251 to 255. Only fully opaque pixels count, which leaves out see-through areas such as the bare
// 0xE0 alpha panel background.
int pixelsNear (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() == 0xFF && std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}
} // namespace

TEST_F (AlertFixture, AboutPanelIsModalCentredAndClosesOnOk)
{
    // Makes sure no dialog was left by an earlier test, since findTopmost would return that one
    // below.
    EXPECT_EQ (FixedAlertWindow::findTopmost(), nullptr);

    FixedAlertWindow::showAbout (*editor, lookAndFeel);
    auto* about = FixedAlertWindow::findTopmost();
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getName(), "KRM-717 Veltrane");
    EXPECT_TRUE (FixedAlertWindow::aboutMessage().startsWith ("Version 1.0.3\n\nAnalog Line Amplifier Emulation Plugin\n"
                                                              "Standard / Professional LSTM processing engine\n"));
    ASSERT_EQ (about->getNumButtons(), 1);
    auto* ok = button (*about, "OK");
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->findColour (juce::TextButton::buttonColourId).getARGB(), 0xFF2A2A4Au);
    EXPECT_EQ (ok->findColour (juce::TextButton::textColourOffId).getARGB(), 0xFF4FC3F7u);
    EXPECT_EQ (about->findColour (juce::AlertWindow::backgroundColourId).getARGB(), 0xE00E0E16u);
    EXPECT_EQ (about->findColour (juce::AlertWindow::outlineColourId).getARGB(), 0xFF333355u);

    EXPECT_EQ (about->getScreenBounds().getCentre(), editor->getScreenBounds().getCentre());
    editor->setTopLeftPosition (320, 260); // the host moved the plug-in window
    // The dialog is a window of its own, so after the editor has moved it is centred again by an
    // explicit call.
    about->centreOver (*editor);
    EXPECT_EQ (about->getScreenBounds().getCentre(), editor->getScreenBounds().getCentre());

    // The message is drawn in the panel's text colour, not the look and feel's default white.
    const auto image = about->createComponentSnapshot (about->getLocalBounds());
    EXPECT_GT (pixelsNear (image, juce::Colour (FixedAlertWindow::textColour), 4), 50);
    EXPECT_EQ (pixelsNear (image, juce::Colours::white, 4), 0);
    // With the variable set, the panel is also written out as a picture to look at. Without it
    // nothing is written, and no check depends on it.
    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("VELTRANE_SNAPSHOT_DIR", {}); dir.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (dir).getChildFile ("about-panel.png"));
        // A FileOutputStream opens an existing file at its end. Without going back to the start
        // and truncating, the new picture would be appended to the old one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // The dialog is deleted in here, so neither about nor ok may be used afterwards.
    press (*ok);
    EXPECT_EQ (FixedAlertWindow::findTopmost(), nullptr);
}

TEST_F (AlertFixture, ProfessionalWarningReportsOnlyOkAndOnlyToALiveEditor)
{
    struct Case
    {
        const char* button; // null: the editor closes while the dialog is open
        // No value means the callback must not run at all, which is a different result from
        // running with false.
        std::optional<bool> reported;
    };
    // The closed-editor case last: it deletes the editor.
    const Case cases[] = { { "OK", true }, { "Cancel", false }, { nullptr, std::nullopt } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button != nullptr ? c.button : "editor closed");
        std::optional<bool> reported;
        // The callback writes to a local of this pass through a reference, so the dialog has to be
        // finished before the pass ends. Both branches below wait for that.
        FixedAlertWindow::showProfessionalWarning (*editor, lookAndFeel, [&reported] (bool accepted) { reported = accepted; });

        auto* warning = FixedAlertWindow::findTopmost();
        ASSERT_NE (warning, nullptr);
        EXPECT_EQ (warning->getName(), "Professional Mode");
        EXPECT_EQ (warning->getNumButtons(), 2);
        EXPECT_NE (button (*warning, "OK"), nullptr);
        EXPECT_NE (button (*warning, "Cancel"), nullptr);

        if (c.button != nullptr)
        {
            auto* b = button (*warning, c.button);
            ASSERT_NE (b, nullptr);
            press (*b);
        }
        else
        {
            // Deletes the editor under the open dialog. The dialog then has to close without being
            // told to, and its callback must stay silent.
            editor.reset();
            waitUntilClosed();
        }
        EXPECT_EQ (FixedAlertWindow::findTopmost(), nullptr);
        EXPECT_EQ (reported, c.reported);
    }
}

TEST_F (AlertFixture, ClosingForAnEditorCancelsItsDialogs)
{
    std::optional<bool> reported;
    FixedAlertWindow::showProfessionalWarning (*editor, lookAndFeel, [&reported] (bool accepted) { reported = accepted; });
    ASSERT_NE (FixedAlertWindow::findTopmost(), nullptr);

    juce::Component otherEditor;
    // A component that was never on the desktop is enough here, as it only has to be a different
    // one from the dialog's editor.
    FixedAlertWindow::closeAllFor (otherEditor);
    // Closing takes effect through messages, so without this pump a wrongly cancelled dialog might
    // still look open.
    testsupport::pumpMessages (50);
    EXPECT_NE (FixedAlertWindow::findTopmost(), nullptr) << "another editor's dialog was closed";

    FixedAlertWindow::closeAllFor (*editor);
    waitUntilClosed();
    EXPECT_EQ (FixedAlertWindow::findTopmost(), nullptr);
    // An empty optional does not equal false, so this also proves that the callback ran.
    EXPECT_EQ (reported, false); // cancelled, reported to the live editor as not accepted
}

TEST_F (AlertFixture, EveryCharacterOfADialogHasAGlyphInTheFontItIsDrawnWith)
{
    struct Case
    {
        const char* name;
        // Wraps the two show functions, whose arguments differ, so that one loop can serve both.
        std::function<void()> show;
        juce::String message;
    };
    const Case cases[] = {
        { "about", [&] { FixedAlertWindow::showAbout (*editor, lookAndFeel); }, FixedAlertWindow::aboutMessage() },
        { "professional warning", [&] { FixedAlertWindow::showProfessionalWarning (*editor, lookAndFeel, [] (bool) {}); },
          HelpTexts::professionalModeWarning() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.show();
        auto* window = FixedAlertWindow::findTopmost();
        ASSERT_NE (window, nullptr);
        // The font is asked of the dialog's own look and feel, so the check follows the font used
        // if that changes.
        const auto face = window->getLookAndFeel().getAlertWindowMessageFont().getTypefacePtr();
        // The glyph lookup below knows just these two faces and would treat any other as the UI
        // face, giving a meaningless count.
        ASSERT_TRUE (face == EditorFonts::wideTypeface() || face == EditorFonts::uiTypeface());
        int missing = 0;
        for (const auto ch : c.message)
            if (! juce::CharacterFunctions::isWhitespace (ch))
                missing += (face == EditorFonts::wideTypeface() ? EditorFonts::wideTypefaceHasGlyph (ch)
                                                                : EditorFonts::uiTypefaceHasGlyph (ch))
                               ? 0
                               : 1;
        EXPECT_EQ (missing, 0);
        if (const auto dir = juce::SystemStats::getEnvironmentVariable ("VELTRANE_SNAPSHOT_DIR", {}); dir.isNotEmpty())
        {
            // The case name becomes the file name, with spaces turned to hyphens: "professional
            // warning" gives professional-warning.png.
            juce::FileOutputStream out (juce::File (dir).getChildFile (juce::String (c.name).replace (" ", "-") + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (window->createComponentSnapshot (window->getLocalBounds()), out);
        }
        // Closed within the pass, so that the next findTopmost returns the next case's dialog.
        window->exitModalState (FixedAlertWindow::cancelResult);
        waitUntilClosed();
    }
    // What the About box says of the models is what they were trained on.
    EXPECT_TRUE (FixedAlertWindow::aboutMessage().contains ("circuit-level virtual amplifier"));
    EXPECT_FALSE (FixedAlertWindow::aboutMessage().contains ("hardware"));
}
