#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A two-segment "Bypass" / "Link" switch: the left half reports bypass clicks, the right half link clicks.
class BypassLinkToggle : public juce::Component
{
public:
    BypassLinkToggle();

    void setStates (bool bypassOn, bool linkOn);
    bool isBypassOn() const noexcept { return bypassState; }
    bool isLinkOn() const noexcept { return linkState; }

    void setFontHeight (float height);
    void setTypeface (juce::Typeface::Ptr);

    std::function<void()> onBypassClicked, onLinkClicked;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    bool bypassState = false, linkState = false;
    float fontHeight = 12.0f;
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassLinkToggle)
};
