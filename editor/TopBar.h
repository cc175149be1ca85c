#pragma once

#include "editor/EditorSection.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/EditorLayout.h"
#include "editor/EditorParameters.h"
#include "editor/HelpTargets.h"
#include "editor/ModelModeSelector.h"
#include "editor/ProcessorView.h"
#include "editor/SlideToggle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class VeltraneProcessor;

// The top bar beside the presets: main bypass and polarity, the model mode, Sub LPF and
// oversampling, help and the settings menu. A layer as large as the window that takes no
// clicks itself, so its controls draw and sit exactly as the window's own children would.
class TopBar : public EditorSection
{
public:
    // window: where dialogs and the settings menu show; hover hears the controls' mouse events.
    TopBar (VeltraneProcessor&, ProcessorView&, EditorParameters&, CustomLookAndFeel&, juce::Component& window,
            juce::MouseListener& hover);

    std::function<void (int scalePercent)> resizeTo; // the settings menu chose a window size
    std::function<void()> settingsApplied;           // a settings item was carried out
    std::function<void()> helpTurnedOff;             // the help button went off

    void place (const EditorLayout&) override;
    void addHelp (HelpTargets&) const override;
    void addControls (KnobSlots&, SectionSlots&, std::vector<DisabledLook::Follower>& followers) override
    {
        followers.push_back ({ &polarityButton, EditorControls::mainOnly });
        followers.push_back ({ &subLpfButton, EditorControls::hysteresisSection });
    }
    // After a parameter or setting changed: the Sub LPF and oversampling looks and the model toggle.
    void parametersChanged();

    void modelPositionClicked (int position);
    void handleSettingsResult (int itemId);
    void openLinkOrShowIt (const juce::String& link);
    void cycleSubLpf (bool backwards);
    void cycleOversampling (bool backwards);

    juce::TextButton& getSubLpfButton() noexcept { return subLpfButton; }
    juce::TextButton& getOversamplingButton() noexcept { return oversamplingButton; }
    juce::TextButton& getHelpButton() noexcept { return helpButton; }
    SlideToggle& getModelModeToggle() noexcept { return modelModeToggle; }
    bool isProfessionalWarningAccepted() const noexcept { return professionalAccepted; }

private:
    void showSettingsMenu();
    void applyModelChoice (const ModelModeSelector::ClickResult&);
    void updateModelToggle();
    void updateOversamplingButton();
    void updateSubLpfButton();
    int currentModelMode() const;

    VeltraneProcessor& processor;
    ProcessorView& view;
    EditorParameters& parameters;
    CustomLookAndFeel& lookAndFeel;
    juce::Component& window;

    juce::TextButton masterBypassButton, polarityButton, subLpfButton, oversamplingButton, settingsButton, helpButton;
    SlideToggle modelModeToggle;
    ModelModeSelector modelSelector;
    bool professionalAccepted = false;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
