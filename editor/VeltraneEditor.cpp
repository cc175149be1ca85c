#include "editor/VeltraneEditor.h"
#include "editor/EditorPalette.h"

#include "editor/EditorFonts.h"
#include "editor/FixedAlertWindow.h"
#include "editor/SettingsMenu.h"
#include "editor/HelpTexts.h"
#include "editor/ValueEntry.h"
#include "plugin/ParameterIds.h"
#include "plugin/VeltraneProcessor.h"

#include <cmath>

namespace
{
constexpr juce::uint32 popupFill = 0xE8101020;

constexpr float disabledCaptionAlpha = 0.75f;
constexpr float expandTextAlpha = 0.6f;
constexpr float creditAlpha = 0.5f;
constexpr float dryWetFullyWet = 99.5f;
constexpr float onThreshold = 0.5f;
constexpr int maxFactorIndex = 2;
constexpr int subLpfChoices = 3;
constexpr float levelScaleDb = 36.0f;
constexpr float shelfFullScaleDb = 6.0f;
constexpr float silenceDb = -100.0f;
constexpr float gainReductionFloor = 1.0e-6f;
constexpr float gainReductionScale = -3.3333335f;
constexpr double popupWidth = 70.0, popupHeight = 18.0, popupGap = 8.0;
constexpr double valueEntryWidth = 80.0, valueEntryHeight = 24.0;

const char* const titleText = "KRM-717 Veltrane - Pellucine";
const char* const creditText = "Pellucine - analog line amplifier";

// Section Bypass and Link parameters in Section order; the hysteresis and expansion buttons
// exist but are not shown (their knobs live in row 2).
struct SectionSpec
{
    const char* bypassId;
    const char* linkId;
    bool shown;
};
constexpr SectionSpec sectionSpecs[VeltraneEditor::numSections] = {
    { ParamIds::tubeBypass, ParamIds::tubeLink, true },
    { ParamIds::transBypass, ParamIds::transLink, true },
    { ParamIds::expansionBypass, ParamIds::expansionLink, false },
    { ParamIds::clipBypass, ParamIds::clipLink, true },
    { ParamIds::hysteresisBypass, ParamIds::hysteresisLink, false },
    { ParamIds::lowShelfBypass, ParamIds::lowShelfLink, true },
    { ParamIds::highShelfBypass, ParamIds::highShelfLink, true },
    { ParamIds::lpfBypass, ParamIds::lpfLink, true },
    { ParamIds::hpfBypass, ParamIds::filterLink, true },
};

float gainToDb (float linear) { return juce::Decibels::gainToDecibels (linear, silenceDb); }

// Clipper gain reduction (0..1 of the level removed) as a 0..1 colour position.
float gainReductionPosition (float gr)
{
    if (gr <= gainReductionFloor)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, gainReductionScale * std::log10 (juce::jmax (0.001f, 1.0f - gr)));
}

void styleButton (juce::TextButton& b, const juce::String& text, juce::uint32 onColour, bool toggles)
{
    b.setButtonText (text);
    b.setClickingTogglesState (toggles);
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::buttonOff));
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (onColour));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::text));
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void setIcon (juce::TextButton& b, CustomLookAndFeel::Icon icon)
{
    b.getProperties().set (CustomLookAndFeel::iconProperty, CustomLookAndFeel::iconName (icon));
}

void setVisuallyDisabled (juce::Component& c, bool disabled)
{
    if (static_cast<bool> (c.getProperties().getWithDefault (CustomLookAndFeel::visuallyDisabledProperty, false)) != disabled)
    {
        c.getProperties().set (CustomLookAndFeel::visuallyDisabledProperty, disabled);
        c.repaint();
    }
}
} // namespace

VeltraneEditor::VeltraneEditor (VeltraneProcessor& owner)
    : AudioProcessorEditor (owner),
      processor (owner),
      view (owner),
      presetBar (owner.getPresetManager(), owner.getUndoManager(), [this] { startUndoStep(); },
                 [this] (const juce::String& title, const juce::String& message)
                 { FixedAlertWindow::showNotice (*this, lookAndFeel, title, message); }),
      dryWetPanel (knobs[dryWetKnob].slider, knobs[dryWetKnob].caption),
      ceilingPanel (knobs[clipCeilingKnob].slider, knobs[clipCeilingKnob].caption),
      modelSelector (owner.getModels().loadedEngines())
{
    setLookAndFeel (&lookAndFeel);
    lookAndFeel.setEditor (this);

    buildKnobs();
    buildButtons();
    buildToggles();
    buildMeters();

    addChildComponent (clipCharOverlay);
    addChildComponent (eqOverlay);
    clipCharOverlay.addMouseListener (this, true);
    eqOverlay.addMouseListener (this, true);
    addChildComponent (dryWetPanel);
    addChildComponent (ceilingPanel);

    valuePopup.setJustificationType (juce::Justification::centred);
    valuePopup.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::popupText));
    valuePopup.setColour (juce::Label::backgroundColourId, juce::Colour (popupFill));
    addChildComponent (valuePopup);
    // The framework sends the pop-up's own clicks to the pop-up alone.
    valuePopup.addMouseListener (this, false);

    titleLabel.setText (titleText, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::text));
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    creditLabel.setText (creditText, juce::dontSendNotification);
    creditLabel.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::text).withAlpha (creditAlpha));
    creditLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (creditLabel);

    addAndMakeVisible (presetBar);
    for (auto* c : { static_cast<juce::Component*> (&presetBar.getUndoButton()), static_cast<juce::Component*> (&presetBar.getRedoButton()),
                     static_cast<juce::Component*> (&presetBar.getSaveButton()), static_cast<juce::Component*> (&presetBar.getLoadButton()),
                     static_cast<juce::Component*> (&presetBar.getCopyButton()), static_cast<juce::Component*> (&presetBar.getSlotToggle()) })
        c->addMouseListener (this, false);
    presetBar.getPresetsBox().addMouseListener (this, true);

    createAttachments();
    buildHelpTables();

    // The host keeps the keyboard: no control takes focus on a click.
    std::function<void (juce::Component&)> keepKeyboard = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            child->setWantsKeyboardFocus (false);
            child->setMouseClickGrabsKeyboardFocus (false);
            if (child == &presetBar || child == &levelPanel)
                keepKeyboard (*child);
        }
    };
    keepKeyboard (*this);
    setWantsKeyboardFocus (false);

    addAndMakeVisible (resizer);
    row2Expanded = view.settings().row2Expanded.load();
    animationCurrent = animationTarget = row2Expanded ? 1.0 : 0.0;
    expandButton.setButtonText (row2Expanded ? juce::String::fromUTF8 ("\xe2\x96\xb2") : juce::String::fromUTF8 ("\xe2\x96\xbc"));
    updateRow2Visibility();

    syncToggles (false);
    for (auto* p : processor.getParameters().processor.getParameters())
        p->addListener (&parameterChanges);
    startTimer (timerIntervalMs);
    applyInitialSize();
}

VeltraneEditor::~VeltraneEditor()
{
    stopTimer();
    for (auto* p : processor.getParameters().processor.getParameters())
        p->removeListener (&parameterChanges);
    // Dialogs point at this window and draw with its look and feel: they go first.
    FixedAlertWindow::closeAllFor (*this);
    setLookAndFeel (nullptr);
}

//==============================================================================
void VeltraneEditor::buildKnobs()
{
    for (int i = 0; i < numKnobs; ++i)
    {
        auto& k = knobs[static_cast<size_t> (i)];
        const auto& spec = rowOf (i);
        k.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k.slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        k.slider.setName (spec.sliderName);
        k.slider.setTitle (spec.caption);
        k.slider.getProperties().set (CustomLookAndFeel::knobTypeProperty, spec.knobType);
        if (spec.calibratable)
            k.slider.getProperties().set (CustomLookAndFeel::calibratableProperty, true);
        k.slider.onValueChange = [this, &k] { repaintKnob (k.slider); if (hoveredKnob == &k.slider) updateValuePopup(); };
        k.caption.setText (spec.caption, juce::dontSendNotification);
        k.caption.setJustificationType (juce::Justification::centred);
        k.caption.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::text));
        k.caption.setInterceptsMouseClicks (false, false);

        // Dry/Wet and Clip Ceiling live in their pop-up panels.
        if (spec.place == Place::panel)
            continue;
        addAndMakeVisible (k.slider);
        addAndMakeVisible (k.caption);
    }
    knobs[clipCeilingKnob].caption.getProperties().set (CustomLookAndFeel::knobTypeProperty, 1);

    for (auto& k : knobs)
        k.slider.addMouseListener (this, true);
}

void VeltraneEditor::buildButtons()
{
    auto add = [this] (juce::TextButton& b, const juce::String& text, juce::uint32 onColour, bool toggles)
    {
        styleButton (b, text, onColour, toggles);
        addAndMakeVisible (b);
        b.addMouseListener (this, false);
    };

    add (masterBypassButton, {}, EditorPalette::alert, true);
    setIcon (masterBypassButton, CustomLookAndFeel::Icon::bypass);
    masterBypassButton.setTitle ("Bypass");
    add (polarityButton, {}, EditorPalette::accent, true);
    setIcon (polarityButton, CustomLookAndFeel::Icon::polarity);
    polarityButton.setTitle ("Polarity Invert");
    add (compensateGainButton, "Compensate Gain", EditorPalette::accent, true);
    add (unityButton, "Unity", EditorPalette::accent, true);
    add (bypassLinkedButton, "Bypass Linked", EditorPalette::alert, true);
    bypassLinkedButton.setColour (juce::TextButton::textColourOnId, juce::Colour (EditorPalette::alert));
    add (autoLevelButton, "AUTO LEVEL", EditorPalette::accent, true);
    add (clipPositionButton, "CLIP > OUT", EditorPalette::accent, true);
    clipPositionButton.onStateChange = [this]
    {
        const auto text = clipPositionButton.getToggleState() ? "OUT > CLIP" : "CLIP > OUT";
        if (clipPositionButton.getButtonText() != text)
            clipPositionButton.setButtonText (text);
    };
    add (deltaButton, juce::String::fromUTF8 ("\xce\x94 Delta"), EditorPalette::accent, true);

    for (int s = 0; s < numSections; ++s)
    {
        auto& sb = sectionButtons[static_cast<size_t> (s)];
        add (sb.bypass, "Bypass", EditorPalette::alert, true);
        add (sb.link, "Link", EditorPalette::accent, true);
        sb.link.setTooltip ("Link to Master Bypass");
        sb.bypass.setVisible (sectionSpecs[s].shown);
        sb.link.setVisible (sectionSpecs[s].shown);
    }

    add (subLpfButton, "Sub LPF", EditorPalette::accent, false);
    subLpfButton.setTitle ("Hyst Sub LPF");
    add (oversamplingButton, "2x", EditorPalette::accent, false);
    oversamplingButton.setTitle ("Oversampling");
    add (expandButton, {}, EditorPalette::accent, false);
    expandButton.setTitle ("Second row");
    expandButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::background));
    expandButton.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::text).withAlpha (expandTextAlpha));
    expandButton.onClick = [this] { setRow2Expanded (! row2Expanded); };

    add (homeButton, {}, EditorPalette::accent, false);
    setIcon (homeButton, CustomLookAndFeel::Icon::home);
    homeButton.setTitle ("Home");
    homeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::background));
    homeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::accent));
    add (settingsButton, {}, EditorPalette::accent, false);
    setIcon (settingsButton, CustomLookAndFeel::Icon::settings);
    settingsButton.setTitle ("Settings");
    settingsButton.onClick = [this] { showSettingsMenu(); };
    homeButton.onClick = [this] { openLinkOrShowIt (SettingsMenu::homePageUrl); };
    add (helpButton, "?", EditorPalette::accent, true);
    helpButton.setTitle ("Help");
    helpButton.setToggleState (view.settings().helpMode.load(), juce::dontSendNotification);
    helpButton.onClick = [this]
    {
        view.settings().helpMode.exchange (helpButton.getToggleState());
        if (! helpButton.getToggleState())
        {
            helpOverlay.tick (nullptr, {}, false);
            repaint();
        }
    };

}

void VeltraneEditor::buildToggles()
{
    struct ToggleSpec
    {
        SlideToggle* toggle;
        const char* first;
        const char* second;
        const char* parameterId;
        const char* title;
    };
    const ToggleSpec specs[] = {
        { &hpfTightToggle, "5.0Hz", "5.47Hz", ParamIds::hpfTight, "HPF Frequency" },
        { &clipperPosToggle, "Pre HPF", "Post HPF", ParamIds::clipperPos, "Clipper Position" },
        { &expansionModeToggle, "L/R", "M/S", ParamIds::analogExpansionMS, "Expansion Mode" },
        { &transPatternToggle, "A", "B", ParamIds::transPattern, "Transformer Pattern" },
        { &lowShelfPosToggle, "Post", "Pre Trans", ParamIds::lowShelfPreTrans, "Low Shelf Position" },
        { &highShelfPosToggle, "Post", "Pre Trans", ParamIds::highShelfPreTrans, "High Shelf Position" },
    };
    for (const auto& s : specs)
    {
        s.toggle->setLabels (s.first, s.second);
        s.toggle->setTitle (s.title);
        auto* toggle = s.toggle;
        const char* id = s.parameterId;
        toggle->onPositionClicked = [this, id, toggle] (int) { flipBoolParameter (id, *toggle); };
        addAndMakeVisible (*toggle);
        toggle->addMouseListener (this, false);
    }

    modelModeToggle.setLabels ("Standard", "Hybrid-", "Professional");
    modelModeToggle.setTitle ("Model Mode");
    modelModeToggle.onPositionClicked = [this] (int position) { modelPositionClicked (position); };
    addAndMakeVisible (modelModeToggle);
    modelModeToggle.addMouseListener (this, false);

    for (auto& t : bypassLinkToggles)
        addChildComponent (t);

    // The host's text for each choice, so the window and the host name a value alike.
    if (auto* scale = dynamic_cast<juce::AudioParameterChoice*> (parameter (ParamIds::lpfScale)))
        lpfScaleBox.addItemList (scale->choices, 1);
    lpfScaleBox.setTitle ("LPF Cutoff");
    lpfScaleBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (EditorPalette::background));
    lpfScaleBox.setColour (juce::ComboBox::textColourId, juce::Colour (EditorPalette::text));
    lpfScaleBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (EditorPalette::comboOutline));
    addAndMakeVisible (lpfScaleBox);
    lpfScaleBox.addMouseListener (this, true);

}

void VeltraneEditor::buildMeters()
{
    addAndMakeVisible (levelPanel);
    for (auto* c : { static_cast<juce::Component*> (&levelPanel.getRmsMeter()), static_cast<juce::Component*> (&levelPanel.getPeakMeter()) })
        c->addMouseListener (this, false);
    for (int i = 0; i < 6; ++i)
        levelPanel.getReadout (i).addMouseListener (this, false);
}

void VeltraneEditor::createAttachments()
{
    auto& apvts = processor.getParameters();
    for (int i = 0; i < numKnobs; ++i)
        if (apvts.getParameter (rowOf (i).parameterId) != nullptr)
            sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                apvts, rowOf (i).parameterId, knobs[static_cast<size_t> (i)].slider));

    std::vector<std::pair<const char*, juce::Button*>> buttons = {
        { ParamIds::bypass, &masterBypassButton }, { ParamIds::invertPolarity, &polarityButton },
        { ParamIds::compensateGain, &compensateGainButton }, { ParamIds::unityMode, &unityButton },
        { ParamIds::bypassLinked, &bypassLinkedButton }, { ParamIds::loudnessMatch, &autoLevelButton },
        { ParamIds::clipPostOutput, &clipPositionButton }, { ParamIds::deltaMonitor, &deltaButton },
    };
    for (int s = 0; s < numSections; ++s)
    {
        buttons.push_back ({ sectionSpecs[s].bypassId, &sectionButtons[static_cast<size_t> (s)].bypass });
        buttons.push_back ({ sectionSpecs[s].linkId, &sectionButtons[static_cast<size_t> (s)].link });
    }
    for (auto [id, button] : buttons)
        if (apvts.getParameter (id) != nullptr)
        {
            button->getProperties().set ("parameterId", id);
            buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, id, *button));
        }
    clipPositionButton.onStateChange();

    if (apvts.getParameter (ParamIds::lpfScale) != nullptr)
        lpfScaleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, ParamIds::lpfScale, lpfScaleBox);
}

void VeltraneEditor::buildHelpTables()
{
    const auto enter = [this] (const juce::Component& c, const juce::String& key)
    {
        if (HelpTexts::textFor (key).isNotEmpty())
            helpKeys[&c] = key;
    };
    for (int i = 0; i < numKnobs; ++i)
        enter (knobs[static_cast<size_t> (i)].slider, rowOf (i).parameterId);

    const std::pair<const juce::Component*, const char*> controls[] = {
        { &compensateGainButton, "compensateGain" }, { &unityButton, "unityMode" }, { &autoLevelButton, "loudnessMatch" },
        { &clipPositionButton, "clipPostOutput" }, { &deltaButton, "deltaMonitor" }, { &subLpfButton, "hystSubLPF" },
        { &oversamplingButton, "oversample" }, { &levelPanel.getRmsMeter(), "rmsMeter" },
        { &levelPanel.getReadout (4), "peakMeter" }, { &levelPanel.getReadout (5), "peakMeter" },
        { &levelPanel.getPeakMeter(), "peakMeter" }, { &eqOverlay, "eqResponse" },
        { &clipCharOverlay, "clipCharOverlay" }, { &presetBar.getUndoButton(), "undo" }, { &presetBar.getRedoButton(), "redo" },
        { &presetBar.getSaveButton(), "presetSave" }, { &presetBar.getLoadButton(), "presetLoad" },
        { &presetBar.getPresetsBox(), "factoryPreset" }, { &presetBar.getSlotToggle(), "presetAB" },
        { &presetBar.getCopyButton(), "presetCopy" }, { &modelModeToggle, "modelMode" },
        { &masterBypassButton, "masterBypass" }, { &bypassLinkedButton, "bypassLinked" },
        { &polarityButton, "invertPolarity" }, { &settingsButton, "settings" }, { &helpButton, "helpToggle" },
        { &homeButton, "home" }, { &lowShelfPosToggle, "lowShelfPreTrans" }, { &highShelfPosToggle, "highShelfPreTrans" },
        { &hpfTightToggle, "hpfTight" }, { &transPatternToggle, "transPattern" }, { &clipperPosToggle, "clipperPos" },
        { &expansionModeToggle, "analogExpansionMS" }, { &lpfScaleBox, "lpfScale" },
    };
    for (auto [component, key] : controls)
        enter (*component, key);
}

void VeltraneEditor::setConstraintsFor (double baseHeight)
{
    constrainer.setFixedAspectRatio (EditorLayout::designWidth / baseHeight);
    constrainer.setSizeLimits (juce::roundToInt (EditorLayout::designWidth * 0.75), juce::roundToInt (0.75 * baseHeight),
                               EditorLayout::maxWidth, juce::roundToInt (1.5 * baseHeight));
}

void VeltraneEditor::applyInitialSize()
{
    setConstraintsFor (EditorLayout::baseHeight (animationCurrent));
    setResizable (true, false);
    setConstrainer (&constrainer);
    const int scale = view.settings().editorScale.load();
    setSize (EditorLayout::widthForScale (scale), EditorLayout::heightForScale (scale, row2Expanded));
}

//==============================================================================
void VeltraneEditor::setRow2Expanded (bool expanded)
{
    row2Expanded = expanded;
    view.settings().row2Expanded.exchange (expanded);
    expandButton.setButtonText (expanded ? juce::String::fromUTF8 ("\xe2\x96\xb2") : juce::String::fromUTF8 ("\xe2\x96\xbc"));
    animationTarget = expanded ? 1.0 : 0.0;
    animating = true;
    updateRow2Visibility();
}

void VeltraneEditor::updateRow2Visibility()
{
    const bool visible = row2Expanded || animationCurrent > 0.01;
    for (const auto& row : knobTable)
        if (row.place == Place::row2Upper || row.place == Place::row2Lower)
        {
            knobs[static_cast<size_t> (row.knob)].slider.setVisible (visible);
            knobs[static_cast<size_t> (row.knob)].caption.setVisible (visible);
        }
    eqOverlay.setVisible (visible);
    clipCharOverlay.setVisible (visible);
}

void VeltraneEditor::stepAnimation()
{
    if (! animating)
        return;
    animationCurrent += (animationTarget - animationCurrent) * animationRate;
    const bool done = std::abs (animationCurrent - animationTarget) < animationSnap;
    if (done)
    {
        animationCurrent = animationTarget;
        animating = false;
    }
    const double base = EditorLayout::baseHeight (animationCurrent);
    setConstraintsFor (base);
    const int w = getWidth();
    setSize (w, juce::roundToInt (w * base / EditorLayout::designWidth));
    if (done)
    {
        background.markDirty();
        updateRow2Visibility();
        resized();
        repaint();
    }
}

//==============================================================================
void VeltraneEditor::paint (juce::Graphics& g)
{
    const float u = layout.u;
    float displayScale = 2.0f;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (getScreenBounds().getCentre()))
        displayScale = static_cast<float> (display->scale);
    ++paintCount;
    const bool live = isLiveResizing();
    lookAndFeel.setLiveResize (live); // the children paint after this
    background.draw (g, getWidth(), u, displayScale, live);

    const int bar = layout.px (40);
    g.setColour (juce::Colour (EditorPalette::background));
    g.fillRect (0, 0, getWidth(), bar);
    g.fillRect (0, getHeight() - bar, getWidth(), bar);
    g.setColour (juce::Colour (EditorPalette::accent).withAlpha (0.25f));
    g.fillRect (0, layout.headerLineY, getWidth(), layout.lineHeight);
    g.fillRect (0, layout.footerLineY, getWidth(), layout.lineHeight);
}

bool VeltraneEditor::isLiveResizing() const
{
    return resizer.isMouseButtonDown() || juce::Time::getMillisecondCounter() < liveResizeUntil;
}

void VeltraneEditor::paintOverChildren (juce::Graphics& g)
{
    if (helpOverlay.isShowing())
        helpOverlay.paint (g);
}

void VeltraneEditor::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    layout = EditorLayout::compute (getWidth(), getHeight(), animationCurrent);
    const float u = layout.u;
    if (getWidth() != lastBackgroundWidth)
    {
        // A width change soon after another is a drag (by the corner or the host's frame).
        const auto now = juce::Time::getMillisecondCounter();
        liveResizeUntil = lastWidthChangeMs != 0 && now - lastWidthChangeMs < liveResizeGapMs ? now + liveResizeGapMs : 0;
        lastWidthChangeMs = now;
    }
    // The background depends on the width only; a height change during the animation keeps it.
    if (getWidth() != lastBackgroundWidth)
    {
        background.markDirty();
        lastBackgroundWidth = getWidth();
    }
    lookAndFeel.setScale (u);
    if (! animating)
        view.settings().editorScale.exchange (juce::roundToInt (100.0f * u));

    for (auto& k : knobs)
        k.slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    masterBypassButton.setBounds (layout.masterBypass);
    polarityButton.setBounds (layout.polarity);
    presetBar.setBounds (getLocalBounds());
    presetBar.place (layout);
    settingsButton.setBounds (layout.settings);
    helpButton.setBounds (layout.help);
    oversamplingButton.setBounds (layout.oversampling);
    subLpfButton.setBounds (layout.subLpf);
    subLpfButton.getProperties().set (CustomLookAndFeel::fontHeightProperty, layout.subLpfFont);
    modelModeToggle.setBounds (layout.modelMode);

    const auto placeKnob = [this] (Knob k, juce::Rectangle<int> knob, juce::Rectangle<int> caption)
    {
        knobs[static_cast<size_t> (k)].slider.setBounds (knob);
        knobs[static_cast<size_t> (k)].caption.setBounds (caption);
    };
    for (const auto& row : knobTable)
        switch (row.place)
        {
            case Place::inputBlock:  placeKnob (row.knob, layout.inputBlock.knob, layout.inputBlock.caption); break;
            case Place::outputBlock: placeKnob (row.knob, layout.outputBlock.knob, layout.outputBlock.caption); break;
            case Place::column:
            {
                const auto& stack = layout.columns[static_cast<size_t> (row.column)];
                placeKnob (row.knob, stack.knob, stack.caption);
                break;
            }
            case Place::row2Upper:
            case Place::row2Lower:
                if (const auto* stack = layout.row2StackAt (row.column); stack != nullptr && layout.row2Visible)
                {
                    const bool upper = row.place == Place::row2Upper;
                    placeKnob (row.knob, upper ? stack->upperKnob : stack->lowerKnob, upper ? stack->upperCaption : stack->lowerCaption);
                }
                break;
            case Place::panel: break; // placed by its panel
        }
    compensateGainButton.setBounds (layout.inputButtons[0]);
    unityButton.setBounds (layout.inputButtons[1]);
    bypassLinkedButton.setBounds (layout.inputButtons[2]);
    autoLevelButton.setBounds (layout.outputButtons[0]);
    clipPositionButton.setBounds (layout.outputButtons[1]);
    deltaButton.setBounds (layout.outputButtons[2]);

    levelPanel.setBounds (getLocalBounds());
    levelPanel.place (layout);

    // Knob row: under each knob its position toggle, Bypass and Link.
    struct Column
    {
        juce::Component* toggle;
        Section section;
    };
    const Column columns[EditorLayout::numColumns] = {
        { &expansionModeToggle, tubeSection }, { &transPatternToggle, transSection },
        { &lowShelfPosToggle, lowShelfSection }, { &highShelfPosToggle, highShelfSection },
        { &clipperPosToggle, clipSection }, { &hpfTightToggle, hpfSection }, { &lpfScaleBox, lpfSection },
    };
    for (size_t c = 0; c < std::size (columns); ++c)
    {
        const auto& stack = layout.columns[c];
        columns[c].toggle->setBounds (stack.toggle);
        sectionButtons[static_cast<size_t> (columns[c].section)].bypass.setBounds (stack.bypass);
        sectionButtons[static_cast<size_t> (columns[c].section)].link.setBounds (stack.link);
    }
    expandButton.setBounds (layout.expandButton);

    if (layout.row2Visible)
    {
        eqOverlay.setBounds (layout.eqOverlay);
        clipCharOverlay.setBounds (layout.clipOverlay);
    }

    dryWetPanel.setBounds (layout.dryWetPanel);
    dryWetPanel.setUnit (u);
    dryWetPanel.toFront (false);
    ceilingPanel.setBounds (layout.ceilingPanel);
    ceilingPanel.setUnit (u);
    ceilingPanel.toFront (false);

    homeButton.setBounds (layout.home);
    creditLabel.setBounds (layout.credit);
    creditLabel.setFont (lookAndFeel.fontFor (creditText, layout.creditFont));
    titleLabel.setBounds (layout.title);
    titleLabel.setFont (lookAndFeel.fontFor (titleText, layout.titleFont));

    for (auto* t : { &hpfTightToggle, &clipperPosToggle, &expansionModeToggle, &transPatternToggle, &lowShelfPosToggle,
                     &highShelfPosToggle, &modelModeToggle })
        t->setLabelFontHeight (layout.toggleFont);
    for (auto& t : bypassLinkToggles)
        t.setFontHeight (layout.toggleFont);
    for (auto& k : knobs)
        k.caption.setFont (lookAndFeel.fontFor (k.caption.getText(), layout.toggleFont));
    valuePopup.setFont (lookAndFeel.fontFor ("0", layout.popupFont));

    resizer.setBounds (getWidth() - EditorLayout::resizerSize, getHeight() - EditorLayout::resizerSize,
                       EditorLayout::resizerSize, EditorLayout::resizerSize);
    resizer.toFront (false);
    if (hoveredKnob != nullptr)
        showValuePopupFor (hoveredKnob);
}

//==============================================================================
juce::RangedAudioParameter* VeltraneEditor::parameter (const char* id) const
{
    return processor.getParameters().getParameter (id);
}

float VeltraneEditor::parameterValue (const char* id) const
{
    if (auto* raw = processor.getParameters().getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

juce::Slider* VeltraneEditor::findKnob (const juce::String& parameterId) noexcept
{
    for (int i = 0; i < numKnobs; ++i)
        if (parameterId == rowOf (i).parameterId)
            return &knobs[static_cast<size_t> (i)].slider;
    return nullptr;
}

juce::Button* VeltraneEditor::findButton (const juce::String& parameterId) noexcept
{
    for (auto* b : { &masterBypassButton, &polarityButton, &compensateGainButton, &unityButton, &bypassLinkedButton,
                     &autoLevelButton, &clipPositionButton, &deltaButton })
        if (b->getProperties()["parameterId"].toString() == parameterId)
            return b;
    for (auto& sb : sectionButtons)
        for (auto* b : { &sb.bypass, &sb.link })
            if (b->getProperties()["parameterId"].toString() == parameterId)
                return b;
    return nullptr;
}

SlideToggle* VeltraneEditor::findToggle (const juce::String& parameterId) noexcept
{
    const std::pair<const char*, SlideToggle*> toggles[] = {
        { ParamIds::hpfTight, &hpfTightToggle }, { ParamIds::clipperPos, &clipperPosToggle },
        { ParamIds::analogExpansionMS, &expansionModeToggle }, { ParamIds::transPattern, &transPatternToggle },
        { ParamIds::lowShelfPreTrans, &lowShelfPosToggle }, { ParamIds::highShelfPreTrans, &highShelfPosToggle },
        { ParamIds::modelMode, &modelModeToggle },
    };
    for (auto [id, t] : toggles)
        if (parameterId == id)
            return t;
    return nullptr;
}

int VeltraneEditor::knobIndexOf (const juce::Component* c) const noexcept
{
    for (; c != nullptr; c = c->getParentComponent())
        for (int i = 0; i < numKnobs; ++i)
            if (c == &knobs[static_cast<size_t> (i)].slider)
                return i;
    return -1;
}

bool VeltraneEditor::isMouseOverOrIn (const juce::Component& c) const
{
    // Visible within this window is enough: isShowing asks the window system every time.
    for (auto* p = &c; p != nullptr && p != this; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return c.isMouseOver (true);
}

void VeltraneEditor::repaintKnob (juce::Slider& s)
{
    if (auto* parent = s.getParentComponent())
        parent->repaint (s.getBounds().expanded (layout.repaintMargin));
}

void VeltraneEditor::setAsUserChange (std::initializer_list<std::pair<const char*, float>> realValues)
{
    startUndoStep();
    for (const auto& [id, value] : realValues)
        if (auto* p = parameter (id))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->convertTo0to1 (value));
            p->endChangeGesture();
        }
}

void VeltraneEditor::flipBoolParameter (const char* parameterId, SlideToggle& toggle)
{
    if (parameter (parameterId) == nullptr)
        return;
    const bool on = parameterValue (parameterId) <= onThreshold;
    setAsUserChange ({ { parameterId, on ? 1.0f : 0.0f } });
    toggle.setPosition (on ? 1 : 0, true);
}

//==============================================================================
void VeltraneEditor::mouseEnter (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    if (c == &valuePopup)
        return;
    const int k = knobIndexOf (c);
    if (k >= 0)
    {
        auto& slider = knobs[static_cast<size_t> (k)].slider;
        if (k == outputTrimKnob)
            dryWetPanel.toFront (false);
        else if (k == clipDriveKnob || k == clipCeilingKnob)
            ceilingPanel.toFront (false);
        showValuePopupFor (&slider);
    }
    for (auto* p = c; p != nullptr && p != this; p = p->getParentComponent())
        if (helpKeys.count (p) != 0)
        {
            setHelpTarget (p);
            break;
        }
}

void VeltraneEditor::setHelpTarget (juce::Component* c)
{
    helpTarget = c;
}

void VeltraneEditor::mouseExit (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    if (helpTarget != nullptr && (c == helpTarget || helpTarget->isParentOf (c)) && ! helpTarget->isMouseOver (true))
        helpTarget = nullptr;

    if (knobIndexOf (c) >= 0 || c == &valuePopup)
        releaseValuePopupUnlessNear (e.getEventRelativeTo (this).position);
}

void VeltraneEditor::mouseMove (const juce::MouseEvent& e)
{
    if (hoveredKnob != nullptr)
        releaseValuePopupUnlessNear (e.getEventRelativeTo (this).position);
}

juce::Rectangle<int> VeltraneEditor::valuePopupReach() const
{
    if (hoveredKnob == nullptr || ! valuePopup.isVisible())
        return {};
    // The pop-up and the gap above it, up to the knob: the way the mouse takes to the pop-up.
    const auto knobArea = getLocalArea (hoveredKnob->getParentComponent(), hoveredKnob->getBounds());
    const auto popup = valuePopup.getBounds();
    return juce::Rectangle<int>::leftTopRightBottom (popup.getX(), juce::jmin (knobArea.getBottom(), popup.getY()),
                                                     popup.getRight(), popup.getBottom());
}

void VeltraneEditor::releaseValuePopupUnlessNear (juce::Point<float> mouse)
{
    if (hoveredKnob == nullptr || view.settings().showValues.load())
        return;
    if (hoveredKnob->isMouseOver (true) || valuePopup.isMouseOver (true) || valuePopupReach().toFloat().contains (mouse))
        return;
    hoveredKnob = nullptr;
    valuePopup.setVisible (false);
}

void VeltraneEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    const bool backwards = e.mods.isPopupMenu() || e.mods.isCtrlDown();
    // Each click or drag on a control is one undo step.
    startUndoStep();

    if (c == &subLpfButton)
    {
        cycleSubLpf (backwards);
        return;
    }
    if (c == &oversamplingButton)
    {
        cycleOversampling (backwards);
        return;
    }

    // A click on a parent knob reveals its panel; a click anywhere else outside it hides it.
    const int k = knobIndexOf (c);
    const auto panelClick = [&] (DryWetOverlay& panel, Knob parent)
    {
        if (k == parent)
            panel.reveal();
        else if (panel.isRevealed() && ! (c == &panel || panel.isParentOf (c)))
            panel.hide();
    };
    panelClick (ceilingPanel, clipDriveKnob);
    panelClick (dryWetPanel, outputTrimKnob);

    if (k >= 0 && backwards)
        toggleMute (static_cast<Knob> (k));
}

void VeltraneEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent == &valuePopup && hoveredKnob != nullptr && valuePopup.isVisible())
        showValueEntry();
}

bool VeltraneEditor::toggleMute (Knob k)
{
    const auto flag = rowOf (k).muteFlag;
    if (flag == nullptr)
        return false;
    auto& muted = view.settings().*flag;
    muted.exchange (! muted.load());
    applyDisabledLook (computeMask(), ~0);
    previousMask = computeMask();
    repaintKnob (knobs[static_cast<size_t> (k)].slider);
    return true;
}

void VeltraneEditor::cycleSubLpf (bool backwards)
{
    if (parameter (ParamIds::hystSubLPF) == nullptr)
        return;
    const int index = juce::roundToInt (parameterValue (ParamIds::hystSubLPF));
    const int next = (index + (backwards ? subLpfChoices - 1 : 1)) % subLpfChoices;
    setAsUserChange ({ { ParamIds::hystSubLPF, static_cast<float> (next) } });
    updateSubLpfButton();
}

void VeltraneEditor::cycleOversampling (bool backwards)
{
    if (parameter (ParamIds::oversample) == nullptr)
        return;
    const int choices = maxFactorIndex + 1;
    const int index = juce::jlimit (0, maxFactorIndex, juce::roundToInt (parameterValue (ParamIds::oversample)));
    const int next = (index + (backwards ? maxFactorIndex : 1)) % choices;
    setAsUserChange ({ { ParamIds::oversample, static_cast<float> (next) } });
    updateOversamplingButton();
}

//==============================================================================
void VeltraneEditor::showValuePopupFor (juce::Slider* slider)
{
    hoveredKnob = slider;
    // Visible within this window (the window itself may not be on a screen yet).
    bool visible = slider != nullptr;
    for (juce::Component* c = slider; visible && c != nullptr && c != this; c = c->getParentComponent())
        visible = c->isVisible();
    if (! visible)
    {
        valuePopup.setVisible (false);
        return;
    }
    const auto knobArea = getLocalArea (slider->getParentComponent(), slider->getBounds());
    const int w = layout.px (popupWidth), h = layout.px (popupHeight);
    valuePopup.setBounds (knobArea.getCentreX() - w / 2, knobArea.getBottom() + layout.px (popupGap), w, h);
    updateValuePopup();
    valuePopup.setVisible (true);
    valuePopup.toFront (false);
}

juce::Colour VeltraneEditor::popupColourFor (Knob k) const
{
    auto& slider = knobs[static_cast<size_t> (k)].slider;
    switch (k)
    {
        case inputTrimKnob:
            return CustomLookAndFeel::levelColour (gainToDb (view.inputLevel()));
        case outputTrimKnob:
            return CustomLookAndFeel::levelColour (gainToDb (view.outputLevel()));
        case lowShelfKnob:
        case highShelfKnob:
            return CustomLookAndFeel::levelColour (-levelScaleDb + levelScaleDb * juce::jlimit (0.0f, 1.0f, std::abs ((float) slider.getValue()) / shelfFullScaleDb));
        case clipDriveKnob:
        case clipCeilingKnob:
            return CustomLookAndFeel::levelColour (-levelScaleDb + levelScaleDb * gainReductionPosition (juce::jmax (0.0f, lastGainReduction)));
        default:
            break;
    }
    if (rowOf (k).knobType == 1)
        return CustomLookAndFeel::levelColour (-levelScaleDb + levelScaleDb * (float) (slider.getValue() / slider.getMaximum()));
    return juce::Colours::white;
}

void VeltraneEditor::updateValuePopup()
{
    if (hoveredKnob == nullptr)
        return;
    const int k = knobIndexOf (hoveredKnob);
    if (k < 0)
        return;
    valuePopup.setText (hoveredKnob->getTextFromValue (hoveredKnob->getValue()), juce::dontSendNotification);
    valuePopup.setColour (juce::Label::textColourId, popupColourFor (static_cast<Knob> (k)));
}

void VeltraneEditor::applyTypedValue (juce::Slider& slider, const juce::String& text)
{
    const double v = juce::jlimit (slider.getMinimum(), slider.getMaximum(), slider.getValueFromText (text));
    slider.setValue (v, juce::sendNotificationAsync);
}

void VeltraneEditor::showValueEntry()
{
    if (hoveredKnob == nullptr)
        return;
    auto* slider = hoveredKnob;
    auto entry = std::make_unique<ValueEntry> (slider->getTextFromValue (slider->getValue()), valuePopup.getFont(),
                                               layout.px (valueEntryWidth), layout.px (valueEntryHeight), valueEntryMaxLength);
    juce::Component::SafePointer<juce::Slider> target (slider);
    entry->onCommit = [target] (const juce::String& text)
    {
        if (target != nullptr)
        {
            applyTypedValue (*target, text);
        }
    };
    const auto area = getLocalArea (slider->getParentComponent(), slider->getBounds());
    juce::CallOutBox::launchAsynchronously (std::move (entry), area, this);
}

//==============================================================================
int VeltraneEditor::computeMask() const
{
    int mask = 0;
    if (parameterValue (ParamIds::bypass) <= onThreshold)
        mask |= mainOnBit;
    for (int s = 0; s < numSections; ++s)
        if (parameterValue (sectionSpecs[s].bypassId) < onThreshold)
            mask |= firstSectionBit << s;
    if (parameterValue (ParamIds::deltaMonitor) > onThreshold || parameterValue (ParamIds::dryWet) < dryWetFullyWet)
        mask |= nonCompensableBit;
    if (view.settings().editWhileBypassed.load())
        mask |= editWhileBypassedBit;
    for (const auto& row : knobTable)
        if (row.muteFlag != nullptr && (view.settings().*(row.muteFlag)).load())
            mask |= firstMuteBit << row.muteIndex;
    return mask;
}

void VeltraneEditor::applyDisabledLook (int mask, int changed)
{
    const bool mainOn = (mask & mainOnBit) != 0;
    const bool editBypassed = (mask & editWhileBypassedBit) != 0;
    const bool compensable = (mask & nonCompensableBit) == 0;
    const auto sectionOn = [mask] (int s) { return s < 0 || (mask & (firstSectionBit << s)) != 0; };
    const auto relevant = [changed] (int bits) { return (changed & bits) != 0; };
    const int always = mainOnBit | editWhileBypassedBit;

    const auto applyTo = [&] (juce::Component& c, juce::Label* caption, bool enabled, bool muted)
    {
        setVisuallyDisabled (c, ! enabled);
        // Bypassed sections stay editable only when the user asked for it; a muted knob never is.
        c.setEnabled ((enabled || editBypassed) && ! muted);
        if (caption != nullptr)
            caption->setAlpha (enabled ? 1.0f : disabledCaptionAlpha);
    };

    for (const auto& row : knobTable)
    {
        const int s = row.section;
        const int muteBit = row.muteIndex != noMute ? firstMuteBit << row.muteIndex : 0;
        const int bits = always | (s >= 0 ? (firstSectionBit << s) : 0) | muteBit | (row.needsCompensableMix ? nonCompensableBit : 0);
        if (! relevant (bits))
            continue;
        const bool muted = (mask & muteBit) != 0;
        const bool enabled = mainOn && sectionOn (s) && ! muted && (! row.needsCompensableMix || compensable);
        auto& k = knobs[static_cast<size_t> (row.knob)];
        applyTo (k.slider, &k.caption, enabled, muted);
    }

    struct ToggleSection
    {
        juce::Component* component;
        int section;
    };
    const ToggleSection toggles[] = {
        { &expansionModeToggle, expansionSection }, { &transPatternToggle, transSection },
        { &lowShelfPosToggle, lowShelfSection }, { &highShelfPosToggle, highShelfSection },
        { &clipperPosToggle, clipSection }, { &hpfTightToggle, hpfSection }, { &lpfScaleBox, -1 },
        { &unityButton, -1 }, { &compensateGainButton, -1 }, { &polarityButton, -1 },
        { &autoLevelButton, -1 }, { &clipPositionButton, -1 }, { &deltaButton, -1 }, { &subLpfButton, hysteresisSection },
    };
    for (const auto& t : toggles)
        if (relevant (always | (t.section >= 0 ? (firstSectionBit << t.section) : 0)))
            applyTo (*t.component, nullptr, mainOn && sectionOn (t.section), false);

    if (relevant (mainOnBit | (((1 << numSections) - 1) * firstSectionBit)))
        for (int s = 0; s < numSections; ++s)
        {
            auto& sb = sectionButtons[static_cast<size_t> (s)];
            // While the whole plug-in is bypassed every section shows red.
            const bool showAlert = ! mainOn && ! sb.bypass.getToggleState();
            sb.bypass.setColour (juce::TextButton::buttonColourId, juce::Colour (showAlert ? EditorPalette::alert : EditorPalette::buttonOff));
            sb.bypass.setColour (juce::TextButton::textColourOffId, showAlert ? juce::Colours::white : juce::Colour (EditorPalette::text));
            // They stay bright, so the user sees which sections were bypassed and linked.
            setVisuallyDisabled (sb.bypass, false);
            setVisuallyDisabled (sb.link, false);
        }
}

int VeltraneEditor::settingsSignature() noexcept
{
    auto& st = view.settings();
    int bits = 0, bit = 0;
    for (const auto* flag : { &st.editWhileBypassed, &st.proPlusEnabled, &st.showValues, &st.clipBiasMode, &st.muteExpansion,
                              &st.muteLfo, &st.muteHyst, &st.muteBloom, &st.muteClipCh, &st.muteClipSym })
        bits |= (flag->load() ? 1 : 0) << bit++;
    return bits;
}

void VeltraneEditor::updateOversamplingButton()
{
    const int index = juce::jlimit (0, maxFactorIndex, juce::roundToInt (parameterValue (ParamIds::oversample)));
    static const char* const names[] = { "1x", "2x", "4x" };
    const juce::uint32 colours[] = { EditorPalette::buttonOff, EditorPalette::accent, EditorPalette::hot };
    if (oversamplingButton.getButtonText() != names[index])
        oversamplingButton.setButtonText (names[index]);
    oversamplingButton.setColour (juce::TextButton::buttonColourId, juce::Colour (colours[index]));
    oversamplingButton.setColour (juce::TextButton::textColourOffId, index == 0 ? juce::Colour (EditorPalette::text) : juce::Colours::white);
    oversamplingButton.getProperties().set (CustomLookAndFeel::outlineColourProperty, (int) colours[index]);
    oversamplingButton.setToggleState (index > 0, juce::dontSendNotification);
}

void VeltraneEditor::updateSubLpfButton()
{
    // Off plain, 2-pole blue, 4-pole red, as the help text describes.
    const int index = juce::jlimit (0, subLpfChoices - 1, juce::roundToInt (parameterValue (ParamIds::hystSubLPF)));
    const juce::uint32 colours[] = { EditorPalette::buttonOff, EditorPalette::accent, EditorPalette::hot };
    subLpfButton.getProperties().set (CustomLookAndFeel::outlineColourProperty, (int) colours[index]);
    subLpfButton.setToggleState (index > 0, juce::dontSendNotification);
    subLpfButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (colours[index]));
}

void VeltraneEditor::syncToggles (bool animate)
{
    const std::pair<const char*, SlideToggle*> toggles[] = {
        { ParamIds::hpfTight, &hpfTightToggle }, { ParamIds::clipperPos, &clipperPosToggle },
        { ParamIds::analogExpansionMS, &expansionModeToggle }, { ParamIds::transPattern, &transPatternToggle },
        { ParamIds::lowShelfPreTrans, &lowShelfPosToggle }, { ParamIds::highShelfPreTrans, &highShelfPosToggle },
    };
    for (auto [id, toggle] : toggles)
        toggle->setPosition (parameterValue (id) > onThreshold ? 1 : 0, animate);
}

void VeltraneEditor::updateLevelKnobColours (float inDb, float outDb)
{
    const auto apply = [this] (Knob k, float db, bool audio, juce::uint32& last)
    {
        auto& slider = knobs[static_cast<size_t> (k)].slider;
        const juce::uint32 argb = audio ? CustomLookAndFeel::levelColour (db).getARGB() : 0;
        if (argb == last)
            return;
        last = argb;
        if (audio)
            slider.getProperties().set (CustomLookAndFeel::levelColourProperty, (int) argb);
        else
            slider.getProperties().remove (CustomLookAndFeel::levelColourProperty);
        repaintKnob (slider);
    };
    apply (inputTrimKnob, inDb, inDb > silenceDb, lastInputColour);
    apply (outputTrimKnob, outDb, outDb > silenceDb, lastOutputColour);
}

void VeltraneEditor::updateMeters()
{
    const auto rms = view.rmsLevels();
    levelPanel.tick (rms, view.takePeaks(), tickCount % readoutEveryTicks == 0);

    const float reduction = view.takeClipGainReduction();
    if (std::abs (reduction - lastGainReduction) > gainReductionChange)
    {
        lastGainReduction = reduction;
        const auto colour = CustomLookAndFeel::levelColour (-levelScaleDb + levelScaleDb * gainReductionPosition (reduction));
        for (auto k : { clipDriveKnob, clipCeilingKnob })
        {
            knobs[static_cast<size_t> (k)].slider.getProperties().set (CustomLookAndFeel::levelColourProperty, (int) colour.getARGB());
            repaintKnob (knobs[static_cast<size_t> (k)].slider);
        }
        if (ceilingPanel.isVisible())
            ceilingPanel.repaint();
    }

    updateLevelKnobColours (gainToDb (juce::jmax (rms[0], rms[1])), gainToDb (juce::jmax (rms[2], rms[3])));

    const auto match = view.levelMatch();
    juce::String autoText = "AUTO LEVEL";
    if (match.state == 1)
        autoText = "Capturing...";
    else if (match.state == 2)
    {
        const float db = match.resultDb;
        autoText = (db >= 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
    }
    if (autoLevelButton.getButtonText() != autoText)
        autoLevelButton.setButtonText (autoText);
}

void VeltraneEditor::updateOverlays()
{
    if (! layout.row2Visible)
        return;
    ClipCharOverlay::Inputs in;
    in.character = parameterValue (ParamIds::analogClipChar);
    in.symmetry = parameterValue (ParamIds::clipSymmetry);
    in.ceiling = parameterValue (ParamIds::analogClipCeil);
    in.driveDb = parameterValue (ParamIds::analogClipTone);
    in.biasMode = view.settings().clipBiasMode.load();
    in.gainReductionDb = lastGainReduction > 0.0f ? -juce::Decibels::gainToDecibels (1.0f - juce::jmin (lastGainReduction, 0.999f)) : 0.0f;
    clipCharOverlay.update (in);

    // The response display follows the same rules the filter bank designs with.
    const auto& doc = view.filterValues();
    EQResponseOverlay::Settings eq;
    eq.hostRate = view.hostRate();
    eq.oversampledRate = eq.hostRate * static_cast<double> (1 << juce::jlimit (0, maxFactorIndex, view.factorIndex()));
    eq.lowShelfGainDb = parameterValue (ParamIds::lowShelfGain);
    eq.highShelfGainDb = parameterValue (ParamIds::highShelfGain);
    eq.lowShelfOn = parameterValue (ParamIds::lowShelfBypass) < onThreshold;
    eq.highShelfOn = parameterValue (ParamIds::highShelfBypass) < onThreshold;
    eq.lowPassOn = parameterValue (ParamIds::lpfBypass) < onThreshold;
    eq.highPassOn = parameterValue (ParamIds::hpfBypass) < onThreshold;
    const int scale = juce::roundToInt (parameterValue (ParamIds::lpfScale));
    eq.lowPassFrequency = FilterBank::lowPassCutoff (eq.hostRate > 0.0 ? eq.hostRate : EQResponseOverlay::unknownRate, scale);
    eq.lowPassQ = FilterBank::resonanceToQ (parameterValue (ParamIds::lpfResonance), doc.lowPassQ);
    const bool tight = parameterValue (ParamIds::hpfTight) > onThreshold;
    eq.highPassFrequency = tight ? doc.tubeHighPassFrequency : doc.transformerHighPassFrequency;
    eq.highPassQ = FilterBank::resonanceToQ (parameterValue (ParamIds::hpfResonance), tight ? doc.tubeHighPassQ : doc.transformerHighPassQ);
    eqOverlay.refresh (eq);
}

void VeltraneEditor::updatePanels()
{
    dryWetPanel.tick (isMouseOverOrIn (knobs[outputTrimKnob].slider), isMouseOverOrIn (dryWetPanel));
    ceilingPanel.tick (isMouseOverOrIn (knobs[clipDriveKnob].slider), isMouseOverOrIn (ceilingPanel));
}

void VeltraneEditor::tick()
{
    ++tickCount;
    stepAnimation();
    // The drag has ended: the stretched background gives way to one at the exact size.
    if (background.isStretched() && ! isLiveResizing())
        repaint();

    if (auto* alert = FixedAlertWindow::findTopmost())
        alert->centreOver (*this);

    // What follows the parameters and settings is looked at only after one of them changed.
    const int settings = settingsSignature();
    if (parameterChanges.changed.exchange (false) || settings != lastSettings || previousMask < 0)
    {
        lastSettings = settings;
        const int mask = computeMask();
        if (mask != previousMask)
        {
            applyDisabledLook (mask, previousMask < 0 ? ~0 : (mask ^ previousMask));
            previousMask = mask;
            repaint();
        }
        updateOversamplingButton();
        updateSubLpfButton();
        syncToggles (true);
        updateModelToggle();
    }
    updateMeters();
    updateOverlays();
    updatePanels();
    presetBar.tick();
    updateHelp();
    if (hoveredKnob != nullptr && valuePopup.isVisible())
        updateValuePopup();
}

//==============================================================================
void VeltraneEditor::startUndoStep()
{
    // The parameter tree records changes on its own timer; copying the state writes the
    // pending ones first, so the last moves of a gesture stay in that gesture's step.
    processor.getParameters().copyState();
    processor.getUndoManager().beginNewTransaction();
}

//==============================================================================
int VeltraneEditor::currentModelMode() const
{
    return juce::jlimit (0, ModelModeSelector::numModes - 1, juce::roundToInt (parameterValue (ParamIds::modelMode)));
}

bool VeltraneEditor::standardModeOn() const { return parameterValue (ParamIds::standardMode) > onThreshold; }

void VeltraneEditor::modelPositionClicked (int position)
{
    const bool proPlus = view.settings().proPlusEnabled.load();
    const auto result = modelSelector.click (position, currentModelMode(), standardModeOn(), proPlus, professionalAccepted);
    if (result.needsWarning)
    {
        juce::Component::SafePointer<VeltraneEditor> self (this);
        FixedAlertWindow::showProfessionalWarning (*this, lookAndFeel, [self] (bool accepted)
        {
            if (self == nullptr || ! accepted)
                return;
            self->professionalAccepted = true;
            self->applyModelChoice (self->modelSelector.applyWarningAccepted (self->currentModelMode(),
                                                                              self->view.settings().proPlusEnabled.load()));
        });
        return;
    }
    applyModelChoice (result);
}

void VeltraneEditor::applyModelChoice (const ModelModeSelector::ClickResult& result)
{
    if (! result.changes)
        return;
    // The mode and the standard switch change together, as one step.
    setAsUserChange ({ { ParamIds::modelMode, static_cast<float> (result.mode) }, { ParamIds::standardMode, result.standard ? 1.0f : 0.0f } });
    updateModelToggle();
}

void VeltraneEditor::updateModelToggle()
{
    const int mode = currentModelMode();
    const bool standard = standardModeOn();
    if (! standard)
        modelSelector.syncFrom (mode);
    const auto labels = modelSelector.labels (mode, standard);
    if (labels[0] != modelModeToggle.getLabel (0) || labels[1] != modelModeToggle.getLabel (1) || labels[2] != modelModeToggle.getLabel (2))
        modelModeToggle.setLabels (labels[0], labels[1], labels[2]);
    const auto colours = modelSelector.positionColours (mode, standard);
    for (int i = 0; i < 3; ++i)
        if (modelModeToggle.getPositionColour (i) != colours[static_cast<size_t> (i)])
            modelModeToggle.setPositionColour (i, colours[static_cast<size_t> (i)]);
    modelModeToggle.setPosition (ModelModeSelector::positionOf (mode, standard), true);
}

//==============================================================================
void VeltraneEditor::showSettingsMenu()
{
    auto menu = SettingsMenu::build (view.settings(), processor.getModels().loadedEngines());
    settingsMenuOpen = true;
    settingsButton.setToggleState (true, juce::dontSendNotification);
    juce::Component::SafePointer<VeltraneEditor> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton).withParentComponent (this),
                        [self] (int result)
                        {
                            if (self == nullptr)
                                return;
                            self->settingsMenuOpen = false;
                            self->settingsButton.setToggleState (false, juce::dontSendNotification);
                            self->handleSettingsResult (result);
                        });
}

void VeltraneEditor::openLinkOrShowIt (const juce::String& link)
{
    if (! SettingsMenu::openLink (link))
        FixedAlertWindow::showNotice (*this, lookAndFeel, "Open Link", "No web browser could be opened. The link:", link);
}

void VeltraneEditor::handleSettingsResult (int itemId)
{
    const auto outcome = SettingsMenu::apply (itemId, view.settings());
    switch (outcome.action)
    {
        case SettingsMenu::Action::openManual:
            openLinkOrShowIt (SettingsMenu::manualLink());
            break;
        case SettingsMenu::Action::showAbout:
            FixedAlertWindow::showAbout (*this, lookAndFeel);
            break;
        case SettingsMenu::Action::resize:
        {
            const auto size = SettingsMenu::windowSizeFor (outcome.scale, row2Expanded);
            setSize (size.getWidth(), size.getHeight());
            break;
        }
        case SettingsMenu::Action::secretModeOff:
        {
            const int mode = currentModelMode();
            const int fallback = modelSelector.secretModeTurnedOff (mode);
            if (fallback != mode)
            {
                ModelModeSelector::ClickResult r;
                r.changes = true;
                r.mode = fallback;
                r.standard = false;
                applyModelChoice (r);
            }
            break;
        }
        case SettingsMenu::Action::none:
            break;
    }
    // Value Edit and Edit While Bypassed change what the controls show at once.
    previousMask = -1;
}

//==============================================================================
juce::String VeltraneEditor::helpTextFor (const juce::Component* c) const
{
    if (c == nullptr)
        return {};
    const auto it = helpKeys.find (c);
    return it != helpKeys.end() ? HelpTexts::textFor (it->second) : juce::String();
}

void VeltraneEditor::updateHelp()
{
    const bool on = view.settings().helpMode.load();
    if (helpButton.getToggleState() != on)
        helpButton.setToggleState (on, juce::dontSendNotification);
    const bool wasShowing = helpOverlay.isShowing();
    const float before = helpOverlay.getOpacity();
    const auto oldBox = helpOverlay.getBox();
    helpOverlay.tick (on ? helpTarget : nullptr, helpTextFor (helpTarget), on);
    if (helpTarget != nullptr && on)
        helpOverlay.layout (getLocalBounds(), getLocalArea (helpTarget->getParentComponent(), helpTarget->getBounds()), layout.u);
    if (helpOverlay.isShowing() || wasShowing)
        if (before != helpOverlay.getOpacity() || oldBox != helpOverlay.getBox())
            repaint (oldBox.getUnion (helpOverlay.getBox()).expanded (layout.px (12)));
}

juce::Component* VeltraneEditor::findByHelpKey (const juce::String& key) const
{
    for (const auto& [component, k] : helpKeys)
        if (k == key)
            return const_cast<juce::Component*> (component);
    return nullptr;
}
