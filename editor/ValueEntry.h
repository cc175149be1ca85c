#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small text field shown in a call-out box for typing a knob value: digits, sign and
// point only, pre-filled and selected. Return commits and closes, Escape just closes.
class ValueEntry : public juce::Component
{
public:
    static inline const juce::String allowedCharacters { "0123456789.-+" };

    ValueEntry (const juce::String& initialText, const juce::Font& font, int width, int height, int maxLength);

    std::function<void (const juce::String&)> onCommit;

    juce::TextEditor& getEditor() noexcept { return editor; }

    void resized() override;
    void visibilityChanged() override;

private:
    void dismiss();

    juce::TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueEntry)
};
