/*
 * Wraps one text editor that hands its text to onCommit on Return and then closes the call-out box
 * around it.
 */
#include "editor/ValueEntry.h"

ValueEntry::ValueEntry (const juce::String& initialText, const juce::Font& font, int width, int height, int maxLength)
{
    editor.setFont (font);
    editor.setJustification (juce::Justification::centred);
    editor.setInputRestrictions (maxLength, allowedCharacters);
    editor.setText (initialText, false);
    editor.selectAll();
    editor.onReturnKey = [this] {
        if (onCommit)
            onCommit (editor.getText());
        dismiss();
    };
    editor.onEscapeKey = [this] { dismiss(); };
    addAndMakeVisible (editor);
    setSize (width, height);
}

void ValueEntry::resized() { editor.setBounds (getLocalBounds()); }

void ValueEntry::visibilityChanged()
{
    // Keyboard focus can be taken only once the component is on screen, which is too early to ask
    // for in the constructor.
    if (isShowing())
    {
        editor.grabKeyboardFocus();
        editor.selectAll();
    }
}

void ValueEntry::dismiss()
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
