#include "editor/VeltraneEditor.h"

#include "editor/EditorPalette.h"

#include "editor/EditorFonts.h"
#include "editor/FixedAlertWindow.h"
#include "editor/HelpTexts.h"
#include "editor/SettingsMenu.h"
#include "editor/ValueEntry.h"
#include "plugin/ParameterIds.h"
#include "plugin/VeltraneProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr juce::uint32 popupFill = 0xE8101020;

constexpr float disabledCaptionAlpha = 0.75f;
constexpr float expandTextAlpha = 0.6f;
constexpr float creditAlpha = 0.5f;
constexpr float dryWetFullyWet = 99.5f;
constexpr float onThreshold = EditorParameters::onThreshold;
constexpr float levelScaleDb = 36.0f;
constexpr float shelfFullScaleDb = 6.0f;
constexpr float silenceDb = -100.0f;
constexpr float gainReductionFloor = 1.0e-6f;
constexpr float gainReductionScale = -3.3333335f;
constexpr double popupWidth = 70.0, popupHeight = 18.0, popupGap = 8.0;
constexpr double valueEntryWidth = 80.0, valueEntryHeight = 24.0;

const char* const titleText = "KRM-717 Veltrane - Pellucine";
const char* const creditText = "Pellucine - analog line amplifier";

float gainToDb (float linear) { return juce::Decibels::gainToDecibels (linear, silenceDb); }

// Clipper gain reduction (0..1 of the level removed) as a 0..1 colour position.
float gainReductionPosition (float gr)
{
    if (gr <= gainReductionFloor)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, gainReductionScale * std::log10 (juce::jmax (0.001f, 1.0f - gr)));
}

using ControlStyle::setVisuallyDisabled;
} // namespace

VeltraneEditor::VeltraneEditor (VeltraneProcessor& owner)
    : AudioProcessorEditor (owner),
      processor (owner),
      view (owner),
      parameters (owner.getParameters(), owner.getUndoManager()),
      presetBar (owner.getPresetManager(), owner.getUndoManager(), [this] { parameters.startUndoStep(); },
                 [this] (const juce::String& title, const juce::String& message)
                 { FixedAlertWindow::showNotice (*this, lookAndFeel, title, message); }),
      topBar (owner, view, parameters, lookAndFeel, *this, *this),
      row2 (parameters, view, *this),
      dryWetPanel (dryWet.slider, dryWet.caption),
      ceilingPanel (clipCeiling.slider, clipCeiling.caption)
{
    setLookAndFeel (&lookAndFeel);
    lookAndFeel.setEditor (this);

    for (int c = 0; c < EditorLayout::numColumns; ++c)
    {
        columns[static_cast<size_t> (c)] = std::make_unique<KnobColumn> (c, parameters, *this);
        addAndMakeVisible (*columns[static_cast<size_t> (c)]);
    }
    addAndMakeVisible (row2);
    addAndMakeVisible (topBar);
    topBar.resizeTo = [this] (int scale)
    {
        const auto size = SettingsMenu::windowSizeFor (scale, row2Expanded);
        setSize (size.getWidth(), size.getHeight());
    };
    // Value Edit and Edit While Bypassed change what the controls show at once.
    topBar.settingsApplied = [this] { previousMask = -1; };
    topBar.helpTurnedOff = [this]
    {
        helpOverlay.tick (nullptr, {}, false);
        repaint();
    };

    buildKnobs();
    buildBlocks();
    buildMeters();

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
            if (child == &presetBar || child == &levelPanel || child == &topBar || child == &row2
                || std::any_of (columns.begin(), columns.end(), [child] (auto& c) { return c.get() == child; }))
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

    for (auto& c : columns)
        c->syncToggle (false);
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
    // The input and output blocks' knobs and the two panels' knobs live here; the others in
    // their sections.
    const std::pair<Knob, KnobControl*> own[] = {
        { inputTrimKnob, &inputTrim }, { outputTrimKnob, &outputTrim }, { dryWetKnob, &dryWet }, { clipCeilingKnob, &clipCeiling }
    };
    for (auto [k, control] : own)
        knobs[static_cast<size_t> (k)] = control;
    for (auto& c : columns)
        knobs[static_cast<size_t> (c->knob())] = &c->getKnob();
    for (int i = 0; i < numKnobs; ++i)
        if (auto* r = row2.find (static_cast<Knob> (i)))
            knobs[static_cast<size_t> (i)] = r;

    for (auto [k, control] : own)
    {
        control->build (rowOf (k));
        // Dry/Wet and Clip Ceiling live in their pop-up panels.
        if (rowOf (k).place != Place::panel)
        {
            addAndMakeVisible (control->slider);
            addAndMakeVisible (control->caption);
        }
        control->slider.addMouseListener (this, true);
    }
    clipCeiling.caption.getProperties().set (CustomLookAndFeel::knobTypeProperty, 1);

    for (auto* k : knobs)
        k->slider.onValueChange = [this, k] { repaintKnob (k->slider); if (hoveredKnob == &k->slider) updateValuePopup(); };

    for (auto& c : columns)
        sectionButtons[static_cast<size_t> (c->section())] = &c->getButtons();
    for (auto s : { expansionSection, hysteresisSection })
        sectionButtons[static_cast<size_t> (s)] = row2.buttonsOf (s);
}

void VeltraneEditor::buildBlocks()
{
    using namespace ControlStyle;
    auto add = [this] (juce::TextButton& b, const juce::String& text, juce::uint32 onColour, bool toggles)
    {
        styleButton (b, text, onColour, toggles);
        addAndMakeVisible (b);
        b.addMouseListener (this, false);
    };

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
    homeButton.onClick = [this] { topBar.openLinkOrShowIt (SettingsMenu::homePageUrl); };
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
    for (auto k : { inputTrimKnob, outputTrimKnob, dryWetKnob, clipCeilingKnob })
        if (apvts.getParameter (rowOf (k).parameterId) != nullptr)
            sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                apvts, rowOf (k).parameterId, knobs[static_cast<size_t> (k)]->slider));

    const std::pair<const char*, juce::Button*> buttons[] = {
        { ParamIds::compensateGain, &compensateGainButton }, { ParamIds::unityMode, &unityButton },
        { ParamIds::bypassLinked, &bypassLinkedButton }, { ParamIds::loudnessMatch, &autoLevelButton },
        { ParamIds::clipPostOutput, &clipPositionButton }, { ParamIds::deltaMonitor, &deltaButton },
    };
    for (auto [id, button] : buttons)
        if (apvts.getParameter (id) != nullptr)
        {
            button->getProperties().set (ControlStyle::parameterIdProperty, id);
            buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, id, *button));
        }
    clipPositionButton.onStateChange();
}

void VeltraneEditor::buildHelpTables()
{
    const auto enter = [this] (const juce::Component& c, const juce::String& key)
    {
        if (HelpTexts::textFor (key).isNotEmpty())
            helpKeys[&c] = key;
    };
    for (int i = 0; i < numKnobs; ++i)
        enter (knobs[static_cast<size_t> (i)]->slider, rowOf (i).parameterId);
    for (auto& c : columns)
        enter (c->getToggle(), c->toggleHelpKey());

    const std::pair<const juce::Component*, const char*> controls[] = {
        { &compensateGainButton, "compensateGain" }, { &unityButton, "unityMode" }, { &autoLevelButton, "loudnessMatch" },
        { &clipPositionButton, "clipPostOutput" }, { &deltaButton, "deltaMonitor" }, { &topBar.getSubLpfButton(), "hystSubLPF" },
        { &topBar.getOversamplingButton(), "oversample" }, { &levelPanel.getRmsMeter(), "rmsMeter" },
        { &levelPanel.getReadout (4), "peakMeter" }, { &levelPanel.getReadout (5), "peakMeter" },
        { &levelPanel.getPeakMeter(), "peakMeter" }, { &row2.getEqOverlay(), "eqResponse" },
        { &row2.getClipCharOverlay(), "clipCharOverlay" }, { &presetBar.getUndoButton(), "undo" }, { &presetBar.getRedoButton(), "redo" },
        { &presetBar.getSaveButton(), "presetSave" }, { &presetBar.getLoadButton(), "presetLoad" },
        { &presetBar.getPresetsBox(), "factoryPreset" }, { &presetBar.getSlotToggle(), "presetAB" },
        { &presetBar.getCopyButton(), "presetCopy" }, { &topBar.getModelModeToggle(), "modelMode" },
        { &topBar.getMasterBypassButton(), "masterBypass" }, { &bypassLinkedButton, "bypassLinked" },
        { &topBar.getPolarityButton(), "invertPolarity" }, { &topBar.getSettingsButton(), "settings" },
        { &topBar.getHelpButton(), "helpToggle" }, { &homeButton, "home" },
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
    row2.showControls (row2Expanded || animationCurrent > 0.01);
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

    for (auto* k : knobs)
        k->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    // The sections are layers as large as the window; each places its own controls.
    for (juce::Component* section : { static_cast<juce::Component*> (&topBar), static_cast<juce::Component*> (&presetBar),
                                      static_cast<juce::Component*> (&levelPanel), static_cast<juce::Component*> (&row2) })
        section->setBounds (getLocalBounds());
    topBar.place (layout);
    presetBar.place (layout);
    for (auto& c : columns)
    {
        c->setBounds (getLocalBounds());
        c->place (layout);
    }
    row2.place (layout);
    inputTrim.slider.setBounds (layout.inputBlock.knob);
    inputTrim.caption.setBounds (layout.inputBlock.caption);
    outputTrim.slider.setBounds (layout.outputBlock.knob);
    outputTrim.caption.setBounds (layout.outputBlock.caption);
    compensateGainButton.setBounds (layout.inputButtons[0]);
    unityButton.setBounds (layout.inputButtons[1]);
    bypassLinkedButton.setBounds (layout.inputButtons[2]);
    autoLevelButton.setBounds (layout.outputButtons[0]);
    clipPositionButton.setBounds (layout.outputButtons[1]);
    deltaButton.setBounds (layout.outputButtons[2]);

    levelPanel.place (layout);
    expandButton.setBounds (layout.expandButton);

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

    for (auto* k : knobs)
        k->caption.setFont (lookAndFeel.fontFor (k->caption.getText(), layout.toggleFont));
    valuePopup.setFont (lookAndFeel.fontFor ("0", layout.popupFont));

    resizer.setBounds (getWidth() - EditorLayout::resizerSize, getHeight() - EditorLayout::resizerSize,
                       EditorLayout::resizerSize, EditorLayout::resizerSize);
    resizer.toFront (false);
    if (hoveredKnob != nullptr)
        showValuePopupFor (hoveredKnob);
}

//==============================================================================
juce::Slider* VeltraneEditor::findKnob (const juce::String& parameterId) noexcept
{
    for (int i = 0; i < numKnobs; ++i)
        if (parameterId == rowOf (i).parameterId)
            return &knobs[static_cast<size_t> (i)]->slider;
    return nullptr;
}

namespace
{
// The first control of type T under parent attached to a parameter.
template <typename T>
T* findAttached (juce::Component& parent, const juce::String& parameterId)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && child->getProperties()[ControlStyle::parameterIdProperty].toString() == parameterId)
            return t;
        if (auto* found = findAttached<T> (*child, parameterId))
            return found;
    }
    return nullptr;
}
} // namespace

juce::Button* VeltraneEditor::findButton (const juce::String& parameterId) noexcept
{
    return parameterId.isEmpty() ? nullptr : findAttached<juce::Button> (*this, parameterId);
}

SlideToggle* VeltraneEditor::findToggle (const juce::String& parameterId) noexcept
{
    return parameterId.isEmpty() ? nullptr : findAttached<SlideToggle> (*this, parameterId);
}

int VeltraneEditor::knobIndexOf (const juce::Component* c) const noexcept
{
    for (; c != nullptr; c = c->getParentComponent())
        for (int i = 0; i < numKnobs; ++i)
            if (c == &knobs[static_cast<size_t> (i)]->slider)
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

//==============================================================================
void VeltraneEditor::mouseEnter (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    if (c == &valuePopup)
        return;
    const int k = knobIndexOf (c);
    if (k >= 0)
    {
        auto& slider = knobs[static_cast<size_t> (k)]->slider;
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
    parameters.startUndoStep();

    if (c == &topBar.getSubLpfButton())
    {
        topBar.cycleSubLpf (backwards);
        return;
    }
    if (c == &topBar.getOversamplingButton())
    {
        topBar.cycleOversampling (backwards);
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
    repaintKnob (knobs[static_cast<size_t> (k)]->slider);
    return true;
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
    auto& slider = knobs[static_cast<size_t> (k)]->slider;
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
        if (parameterValue (sectionTable[s].bypassId) < onThreshold)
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
        auto& k = *knobs[static_cast<size_t> (row.knob)];
        applyTo (k.slider, &k.caption, enabled, muted);
    }

    struct ToggleSection
    {
        juce::Component* component;
        int section;
    };
    std::vector<ToggleSection> toggles;
    for (auto& c : columns)
        toggles.push_back ({ &c->getToggle(), c->toggleSection() });
    for (auto* b : { &unityButton, &compensateGainButton, &topBar.getPolarityButton(), &autoLevelButton, &clipPositionButton, &deltaButton })
        toggles.push_back ({ b, mainOnly });
    toggles.push_back ({ &topBar.getSubLpfButton(), hysteresisSection });
    for (const auto& t : toggles)
        if (relevant (always | (t.section >= 0 ? (firstSectionBit << t.section) : 0)))
            applyTo (*t.component, nullptr, mainOn && sectionOn (t.section), false);

    if (relevant (mainOnBit | (((1 << numSections) - 1) * firstSectionBit)))
        for (int s = 0; s < numSections; ++s)
        {
            auto& sb = *sectionButtons[static_cast<size_t> (s)];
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

void VeltraneEditor::updateLevelKnobColours (float inDb, float outDb)
{
    const auto apply = [this] (Knob k, float db, bool audio, juce::uint32& last)
    {
        auto& slider = knobs[static_cast<size_t> (k)]->slider;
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
            knobs[static_cast<size_t> (k)]->slider.getProperties().set (CustomLookAndFeel::levelColourProperty, (int) colour.getARGB());
            repaintKnob (knobs[static_cast<size_t> (k)]->slider);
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

void VeltraneEditor::updatePanels()
{
    dryWetPanel.tick (isMouseOverOrIn (outputTrim.slider), isMouseOverOrIn (dryWetPanel));
    ceilingPanel.tick (isMouseOverOrIn (knobs[clipDriveKnob]->slider), isMouseOverOrIn (ceilingPanel));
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
        topBar.parametersChanged();
        for (auto& c : columns)
            c->syncToggle (true);
    }
    updateMeters();
    row2.tick (layout, lastGainReduction);
    updatePanels();
    presetBar.tick();
    updateHelp();
    if (hoveredKnob != nullptr && valuePopup.isVisible())
        updateValuePopup();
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
    if (topBar.getHelpButton().getToggleState() != on)
        topBar.getHelpButton().setToggleState (on, juce::dontSendNotification);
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
