#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "editor/EditorPalette.h"

#include <functional>

// A modal message box in the editor's colours that the editor keeps centred over itself
// (a host may move the plug-in window while the box is open).
class FixedAlertWindow : public juce::AlertWindow, private juce::ComponentListener
{
public:
    static constexpr juce::uint32 backgroundColour = 0xE00E0E16;
    static constexpr juce::uint32 textColour = EditorPalette::text;
    static constexpr juce::uint32 outlineColour = EditorPalette::comboOutline;
    static constexpr juce::uint32 buttonColour = EditorPalette::buttonOff;
    static constexpr juce::uint32 buttonTextColour = EditorPalette::accent;

    // Button return values.
    static constexpr int okResult = 1;
    static constexpr int cancelResult = 0;

    static constexpr const char* aboutTitle = "KRM-717 Veltrane";
    static constexpr const char* professionalWarningTitle = "Professional Mode";
    static constexpr const char* presetTitle = "Preset";

    // With an associated editor the window closes itself (cancelled) when the editor is deleted.
    FixedAlertWindow (const juce::String& title, const juce::String& message, juce::Component* associatedEditor = nullptr);
    ~FixedAlertWindow() override;

    // The topmost modal component when it is one of these; null otherwise.
    static FixedAlertWindow* findTopmost();

    // Centres the window over the editor's screen bounds (or over it inside a parent component).
    void centreOver (juce::Component& editor);

    // The about panel: one "OK", modal, asynchronous, deleted when dismissed.
    static void showAbout (juce::Component& editor, juce::LookAndFeel&);
    // A notice with one "OK", modal and asynchronous (a preset that cannot be read, a link to open by hand).
    // With a link, the link stands in a text field of its own, to select and copy.
    static void showNotice (juce::Component& editor, juce::LookAndFeel&, const juce::String& title, const juce::String& message,
                            const juce::String& link = {});
    static constexpr const char* linkFieldName = "link";
    // The Professional Mode warning with "OK" and "Cancel"; onResult (true) only for "OK", and
    // not at all when the editor is gone by then.
    static void showProfessionalWarning (juce::Component& editor, juce::LookAndFeel&,
                                         std::function<void (bool accepted)> onResult);

    // Closes, as cancelled, every one shown over this editor and lets go of its look and feel:
    // for the editor's destructor, before the look and feel it owns is gone.
    static void closeAllFor (juce::Component& editor);
    // Cancels the dialog and detaches it from the editor; it is deleted when the modal state ends.
    void close();

    // The message as given (the base class keeps only its layout).
    const juce::String& getMessageText() const noexcept { return messageText; }

    static juce::String versionString();
    static juce::String aboutMessage();

protected:
    // Buttons arrive through AlertWindow::addButton, which cannot be overridden: style them here.
    void childrenChanged() override;

private:
    void componentBeingDeleted (juce::Component&) override;

    static FixedAlertWindow* create (const juce::String& title, const juce::String& message,
                                     juce::Component& editor, juce::LookAndFeel&);

    juce::Component::SafePointer<juce::Component> owner;
    juce::String messageText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedAlertWindow)
};
