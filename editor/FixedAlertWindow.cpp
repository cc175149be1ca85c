/*
 * Shows the editor's modal message boxes: the about text, a notice with an optional link, and a
 * warning that reports the user's answer. Each show function creates a window, adds its controls,
 * centres it and enters the modal state, which returns at once and hands deletion of the window to
 * JUCE. A window listens to its editor and closes itself when the editor goes away, so it never
 * uses a deleted editor or look and feel.
 */
#include "editor/FixedAlertWindow.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/HelpTexts.h"

namespace
{
#ifdef JucePlugin_VersionString
// The plugin build defines this macro; targets built without it use the fallback below.
constexpr const char* productVersion = JucePlugin_VersionString;
#else
constexpr const char* productVersion = "1.0.3";
#endif

constexpr const char* productDescription = "Analog Line Amplifier Emulation Plugin\n"
                                           "Standard / Professional LSTM processing engine";
constexpr const char* credits = "Designed and built by Pellucine\n"
                                "Neural models trained on a circuit-level virtual amplifier";
} // namespace

FixedAlertWindow::FixedAlertWindow (const juce::String& title, const juce::String& message, juce::Component* associatedEditor)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, associatedEditor),
      owner (associatedEditor),
      messageText (message)
{
    // The base class keeps a plain pointer to the editor and the window may use the editor's
    // look and feel: neither may outlive the editor.
    if (associatedEditor != nullptr)
        associatedEditor->addComponentListener (this);

    setColour (backgroundColourId, juce::Colour (backgroundColour));
    setColour (textColourId, juce::Colour (textColour));
    setColour (outlineColourId, juce::Colour (outlineColour));
    // The base class laid the text out in its default colour; lay it out again in ours.
    lookAndFeelChanged();
}

FixedAlertWindow::~FixedAlertWindow()
{
    // Owner is already null when close ran first, so the listener is not removed twice.
    if (owner != nullptr)
        owner->removeComponentListener (this);
}

void FixedAlertWindow::componentBeingDeleted (juce::Component&)
{
    close();
}

void FixedAlertWindow::close()
{
    // The listener goes first, while owner still points to the editor. Dropping the look and feel
    // before leaving the modal state matters because JUCE deletes the window later, when the look
    // and feel may be gone.
    if (owner != nullptr)
        owner->removeComponentListener (this);
    owner = nullptr;
    setLookAndFeel (nullptr);
    // Passing false also counts a window that lies beneath another modal one, so it is closed as
    // well.
    if (isCurrentlyModal (false))
        exitModalState (cancelResult);
}

void FixedAlertWindow::closeAllFor (juce::Component& editor)
{
    // Collects first and closes afterwards: closing a window changes the modal list, and an index
    // loop over it would skip entries.
    juce::Array<FixedAlertWindow*> windows;
    for (int i = 0; i < juce::ModalComponentManager::getInstance()->getNumModalComponents(); ++i)
        if (auto* w = dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent (i)); w != nullptr && w->owner == &editor)
            windows.add (w);
    for (auto* w : windows)
        w->close();
}

void FixedAlertWindow::childrenChanged()
{
    // Runs whenever a child is added or removed, so buttons get their colours however and whenever
    // they are added. Setting a colour does not change the list of children, so this does not call
    // itself.
    juce::AlertWindow::childrenChanged();
    for (auto* child : getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
            button->setColour (juce::TextButton::textColourOffId, juce::Colour (buttonTextColour));
            button->setColour (juce::TextButton::textColourOnId, juce::Colour (buttonTextColour));
        }
    }
}

FixedAlertWindow* FixedAlertWindow::findTopmost()
{
    // Null when nothing is modal or when the foremost modal component is of another type.
    return dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

void FixedAlertWindow::centreOver (juce::Component& editor)
{
    // Handles the desktop scale and a parent component the same way the first placement did.
    centreAroundComponent (&editor, getWidth(), getHeight());
}

juce::String FixedAlertWindow::versionString()
{
    return productVersion;
}

juce::String FixedAlertWindow::aboutMessage()
{
    return "Version " + versionString() + "\n\n" + productDescription + "\n\n" + credits;
}

FixedAlertWindow* FixedAlertWindow::create (const juce::String& title, const juce::String& message,
                                            juce::Component& editor, juce::LookAndFeel& lookAndFeel)
{
    if (auto* custom = dynamic_cast<CustomLookAndFeel*> (&lookAndFeel))
        custom->setAlertMessage (message);
    // The caller holds the only responsibility for this raw pointer until it calls enterModalState
    // with deletion on dismissal.
    auto* window = new FixedAlertWindow (title, message, &editor);
    // Before the buttons: their sizes come from the look and feel.
    window->setLookAndFeel (&lookAndFeel);
    return window;
}

void FixedAlertWindow::showAbout (juce::Component& editor, juce::LookAndFeel& lookAndFeel)
{
    auto* window = create (aboutTitle, aboutMessage(), editor, lookAndFeel);
    window->addButton ("OK", okResult, juce::KeyPress (juce::KeyPress::returnKey));
    // Must follow the added controls, because they change the window's size and centring uses the
    // current one.
    window->centreOver (editor);
    window->enterModalState (true, nullptr, true);
}

void FixedAlertWindow::showNotice (juce::Component& editor, juce::LookAndFeel& lookAndFeel, const juce::String& title,
                                   const juce::String& message, const juce::String& link)
{
    auto* window = create (title, message, editor, lookAndFeel);
    if (link.isNotEmpty())
        if (auto* field = (window->addTextEditor (linkFieldName, link), window->getTextEditor (linkFieldName)))
            field->setReadOnly (true);
    window->addButton ("OK", okResult, juce::KeyPress (juce::KeyPress::returnKey));
    window->centreOver (editor);
    window->enterModalState (true, nullptr, true);
}

void FixedAlertWindow::showProfessionalWarning (juce::Component& editor, juce::LookAndFeel& lookAndFeel,
                                                std::function<void (bool accepted)> onResult)
{
    auto* window = create (professionalWarningTitle, HelpTexts::professionalModeWarning(), editor, lookAndFeel);
    window->addButton ("OK", okResult, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", cancelResult, juce::KeyPress (juce::KeyPress::escapeKey));
    window->centreOver (editor);

    // The answer arrives after this function has returned, perhaps after the editor was deleted.
    // The safe pointer is then null and onResult is not called, so the callback may rely on the
    // editor being alive. Any result other than okResult, including the one close sends, counts as
    // not accepted.
    juce::Component::SafePointer<juce::Component> safeEditor (&editor);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safeEditor, onResult = std::move (onResult)] (int result) {
                                 if (safeEditor != nullptr && onResult)
                                     onResult (result == okResult);
                             }),
                             true);
}
