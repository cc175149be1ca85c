#pragma once

#include "editor/ClipCharOverlay.h"
#include "editor/ControlStyle.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/DisabledLook.h"
#include "editor/DryWetOverlay.h"
#include "editor/EQResponseOverlay.h"
#include "editor/EditorControls.h"
#include "editor/EditorBackground.h"
#include "editor/EditorParameters.h"
#include "editor/Footer.h"
#include "editor/EditorLayout.h"
#include "editor/HelpOverlay.h"
#include "editor/HelpTargets.h"
#include "editor/InOutBlocks.h"
#include "editor/KnobColours.h"
#include "editor/KnobColumn.h"
#include "editor/LevelPanel.h"
#include "editor/ModelModeSelector.h"
#include "editor/PresetBar.h"
#include "editor/ProcessorView.h"
#include "editor/PeakMeter.h"
#include "editor/PopupPanels.h"
#include "editor/RmsMeter.h"
#include "editor/Row2Section.h"
#include "editor/SlideToggle.h"
#include "editor/TopBar.h"
#include "editor/ValuePopup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class VeltraneProcessor;

// The plug-in window: the frame that places its sections (top bar, preset bar, level panel,
// seven knob columns, row 2) and the input and output blocks in a resizable layout of fixed
// aspect ratio with an expandable second row, and runs the 33 ms timer that keeps the look in
// step with the processor.
class VeltraneEditor : public juce::AudioProcessorEditor, public EditorControls, private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;
    static constexpr float animationRate = 0.45f;
    static constexpr float animationSnap = 0.005f;
    static constexpr int readoutEveryTicks = 10;
    static constexpr float gainReductionChange = 0.002f;
    static constexpr int valueEntryMaxLength = ValuePopup::valueEntryMaxLength;
    static constexpr int flashTicks = PresetBar::flashTicks;
    static constexpr juce::uint32 liveResizeGapMs = 150;

    explicit VeltraneEditor (VeltraneProcessor&);
    ~VeltraneEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // One timer tick's work (the timer calls it; tools and tests may call it directly).
    void tick();

    // Row 2: the flag, the animation target and the visibility of its controls.
    void setRow2Expanded (bool expanded);
    bool isRow2Expanded() const noexcept { return row2Expanded; }
    bool isRow2Animating() const noexcept { return animating; }

    // For tests and tools.
    const EditorLayout& getLayout() const noexcept { return layout; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }
    juce::Slider& getKnob (Knob k) noexcept { return knobs[static_cast<size_t> (k)]->slider; }
    juce::Label& getKnobCaption (Knob k) noexcept { return knobs[static_cast<size_t> (k)]->caption; }
    // The knob, button, slide toggle or combo box attached to a parameter; null when none is.
    juce::Slider* findKnob (const juce::String& parameterId) noexcept;
    juce::Button* findButton (const juce::String& parameterId) noexcept;
    SlideToggle* findToggle (const juce::String& parameterId) noexcept;
    juce::ComboBox& getLpfScaleBox() noexcept { return columns.back()->getScaleBox(); }
    juce::TextButton& getSubLpfButton() noexcept { return topBar.getSubLpfButton(); }
    juce::TextButton& getOversamplingButton() noexcept { return topBar.getOversamplingButton(); }
    juce::TextButton& getExpandButton() noexcept { return expandButton; }
    juce::TextButton& getAutoLevelButton() noexcept { return inOutBlocks.getAutoLevelButton(); }
    juce::TextButton& getUndoButton() noexcept { return presetBar.getUndoButton(); }
    juce::TextButton& getRedoButton() noexcept { return presetBar.getRedoButton(); }
    juce::TextButton& getCopyButton() noexcept { return presetBar.getCopyButton(); }
    juce::TextButton& getLoadButton() noexcept { return presetBar.getLoadButton(); }
    SlideToggle& getPresetSlotToggle() noexcept { return presetBar.getSlotToggle(); }
    int getUndoFlash() const noexcept { return presetBar.getUndoFlash(); }
    juce::ComboBox& getPresetsBox() noexcept { return presetBar.getPresetsBox(); }
    PresetMenu& getPresetMenu() noexcept { return presetBar.getPresetMenu(); }
    SlideToggle& getModelModeToggle() noexcept { return topBar.getModelModeToggle(); }
    juce::TextButton& getHelpButton() noexcept { return topBar.getHelpButton(); }
    const HelpOverlay& getHelpOverlay() const noexcept { return helpOverlay; }
    juce::Component* getHelpTarget() const noexcept { return helpTarget; }
    bool isProfessionalWarningAccepted() const noexcept { return topBar.isProfessionalWarningAccepted(); }

    // A click on a position of the model-mode toggle (what its mouseDown reports).
    void modelPositionClicked (int position) { topBar.modelPositionClicked (position); }
    // The settings menu's result for an item ID (what choosing it in the menu does).
    void handleSettingsResult (int itemId) { topBar.handleSettingsResult (itemId); }
    // Makes a component the help target, as hovering it does.
    void setHelpTarget (juce::Component*);
    // The control whose help text has this key; null when none has.
    juce::Component* findByHelpKey (const juce::String& key) const { return help.find (key); }
    juce::Label& getValuePopup() noexcept { return valuePopup; }
    juce::Label& getReadout (int index) noexcept { return levelPanel.getReadout (index); }
    PeakMeter& getPeakMeter() noexcept { return levelPanel.getPeakMeter(); }
    RmsMeter& getRmsMeter() noexcept { return levelPanel.getRmsMeter(); }
    DryWetOverlay& getCeilingPanel() noexcept { return panels.getCeilingPanel(); }
    ClipCharOverlay& getClipCharOverlay() noexcept { return row2.getClipCharOverlay(); }
    EQResponseOverlay& getEqOverlay() noexcept { return row2.getEqOverlay(); }
    EditorBackground& getBackground() noexcept { return background; }
    juce::Slider* getHoveredKnob() const noexcept { return valuePopup.getKnob(); }
    // How many times the window's background layer was painted (any region), for tests.
    int getPaintCount() const noexcept { return paintCount; }

    // The value pop-up's text colour for a knob now (level, shelf, clipper or position colours).
    juce::Colour popupColourFor (Knob) const;
    // Typed value entry: parses with the parameter's own text rule and clamps to the range.
    static void applyTypedValue (juce::Slider& s, const juce::String& text) { ValuePopup::applyTypedValue (s, text); }
    // Flips a mutable knob's mute switch (what a right-click on it does); false for other knobs.
    bool toggleMute (Knob);
    // Next choice of the Sub LPF and oversampling buttons (backwards with the right button or Ctrl).
    void cycleSubLpf (bool backwards) { topBar.cycleSubLpf (backwards); }
    void cycleOversampling (bool backwards) { topBar.cycleOversampling (backwards); }

    // Bit layout of the disabled-look mask.
    static constexpr int mainOnBit = DisabledLook::mainOnBit;
    static constexpr int firstSectionBit = DisabledLook::firstSectionBit;
    static constexpr int nonCompensableBit = DisabledLook::nonCompensableBit;
    static constexpr int editWhileBypassedBit = DisabledLook::editWhileBypassedBit;
    static constexpr int firstMuteBit = DisabledLook::firstMuteBit;

private:
    using KnobControl = ControlStyle::KnobControl;
    using SectionButtons = ControlStyle::SectionButtons;

    void timerCallback() override { tick(); }

    // Set by any parameter change, on whatever thread makes it; the tick takes it.
    struct ParameterChangeFlag : juce::AudioProcessorParameter::Listener
    {
        std::atomic<bool> changed { true };
        void parameterValueChanged (int, float) override { changed = true; }
        void parameterGestureChanged (int, bool) override {}
    };

    void buildKnobs();
    void buildFrameButtons();
    void buildHelpTables();
    void applyInitialSize();
    void setConstraintsFor (double baseHeight);

    void stepAnimation();
    bool isLiveResizing() const;
    void updateRow2Visibility();
    void updateMeters();
    void repaintKnob (juce::Slider&);
    void updateHelp();
    int knobIndexOf (const juce::Component*) const noexcept;
    bool isMouseOverOrIn (const juce::Component&) const;

    VeltraneProcessor& processor;
    ProcessorView view;
    EditorParameters parameters;
    CustomLookAndFeel lookAndFeel;

    // The sections (layers as large as the window) and the frame's own controls.
    PresetBar presetBar;
    TopBar topBar;
    std::array<std::unique_ptr<KnobColumn>, EditorLayout::numColumns> columns;
    std::vector<EditorSection*> sections; // every section, bottom to top
    Row2Section row2;
    InOutBlocks inOutBlocks;
    Footer footer;
    juce::TextButton expandButton;
    LevelPanel levelPanel { lookAndFeel, *this };
    PopupPanels panels;
    // Every knob and every section's buttons, wherever they live.
    std::array<KnobControl*, numKnobs> knobs {};
    std::array<SectionButtons*, numSections> sectionButtons {};
    DisabledLook disabledLook { parameters, view.settings(), knobs, sectionButtons };
    ValuePopup valuePopup;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer { this, &constrainer };
    EditorBackground background;

    // Editor state.
    EditorLayout layout;
    bool row2Expanded = false;
    double animationCurrent = 0.0, animationTarget = 0.0;
    bool animating = false;
    juce::Component* helpTarget = nullptr;
    int previousMask = -1;
    int tickCount = 0;
    int paintCount = 0;
    int lastSettings = -1;
    ParameterChangeFlag parameterChanges;
    float lastGainReduction = -1.0f;
    int lastBackgroundWidth = -1;
    juce::uint32 lastWidthChangeMs = 0, liveResizeUntil = 0;
    HelpTargets help;
    HelpOverlay helpOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraneEditor)
};
