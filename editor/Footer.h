#pragma once

#include "editor/EditorSection.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/EditorLayout.h"
#include "editor/HelpTargets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The footer: the home button, the credit and the title. A layer as large as the window that
// takes no clicks itself, so its controls draw and sit exactly as the window's own children would.
class Footer : public EditorSection
{
public:
    // hover hears the home button's mouse events.
    Footer (CustomLookAndFeel&, juce::MouseListener& hover);

    std::function<void()> onHome;

    void place (const EditorLayout&) override;
    void addHelp (HelpTargets& help) const override { help.add (homeButton, "home"); }

private:
    CustomLookAndFeel& lookAndFeel;
    juce::TextButton homeButton;
    juce::Label titleLabel, creditLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Footer)
};
