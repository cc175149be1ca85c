/*
 * Ties the plugin window together: it builds the sections, lays them out, routes their mouse
 * events and refreshes them in tick. resized computes one EditorLayout from the window size and
 * the second row's animation position, and the sections place their controls from it. Parameter
 * changes only raise a flag, which tick checks along with the settings to decide whether the
 * control looks need work; meters, panels and help are served at each tick. Opening the second row
 * is animated by changing the window's height step by step from tick.
 */
#include "editor/VeltraneEditor.h"

#include "dsp/ExactlyEqual.h"
#include "editor/EditorPalette.h"

#include "editor/EditorFonts.h"
#include "editor/FixedAlertWindow.h"
#include "editor/SettingsMenu.h"
#include "plugin/ParameterIds.h"
#include "plugin/VeltraneProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float expandTextAlpha = 0.6f;
} // namespace

VeltraneEditor::VeltraneEditor (VeltraneProcessor& owner)
    : AudioProcessorEditor (owner),
      processor (owner),
      view (owner),
      parameters (owner.getParameters(), owner.getUndoManager()),
      presetBar (
          owner.getPresetManager(), owner.getUndoManager(), [this] { parameters.startUndoStep(); },
          [this] (const juce::String& title, const juce::String& message) { FixedAlertWindow::showNotice (*this, lookAndFeel, title, message); }, *this),
      topBar (owner, view, parameters, lookAndFeel, *this, *this),
      row2 (parameters, view, *this),
      inOutBlocks (parameters, view, *this),
      footer (lookAndFeel, *this),
      panels (parameters, *this)
{
    setLookAndFeel (&lookAndFeel);

    for (int c = 0; c < EditorLayout::numColumns; ++c)
    {
        columns[static_cast<size_t> (c)] = std::make_unique<KnobColumn> (c, parameters, *this);
        sections.push_back (columns[static_cast<size_t> (c)].get());
    }
    // The order of this list is also the stacking order, since the sections are added as children
    // in turn: later ones lie above earlier ones, and the columns are at the bottom.
    for (EditorSection* s : std::initializer_list<EditorSection*> { &row2, &inOutBlocks, &topBar, &levelPanel, &footer, &presetBar })
        sections.push_back (s);
    for (auto* s : sections)
        addAndMakeVisible (*s);
    // Only the size is set here; resized then does the layout and stores the new scale.
    topBar.resizeTo = [this] (int scale) {
        const auto size = SettingsMenu::windowSizeFor (scale, row2Expanded);
        setSize (size.getWidth(), size.getHeight());
    };
    // Value Edit and Edit While Bypassed change what the controls show at once.
    topBar.settingsApplied = [this] { previousMask = -1; };
    // Clears the help box on the click itself, without waiting for the next tick.
    topBar.helpTurnedOff = [this] {
        helpOverlay.tick (nullptr, {}, false);
        repaint();
    };

    // Has to run after the sections are listed and before buildHelpTables, which dereferences each
    // entry of the knob table filled here.
    buildKnobs();
    buildFrameButtons();

    panels.addTo (*this);

    valuePopup.colourFor = [this] (juce::Slider& s) {
        const int k = knobIndexOf (&s);
        return k >= 0 ? popupColourFor (static_cast<Knob> (k)) : juce::Colours::white;
    };
    // Added hidden; showFor makes it visible.
    addChildComponent (valuePopup);
    // The framework sends the pop-up's own clicks to the pop-up alone.
    valuePopup.addMouseListener (this, false);

    footer.onHome = [this] { topBar.openLinkOrShowIt (SettingsMenu::homePageUrl); };

    buildHelpTables();

    // The host keeps the keyboard: no control takes focus on a click.
    std::function<void (juce::Component&)> keepKeyboard = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            child->setWantsKeyboardFocus (false);
            child->setMouseClickGrabsKeyboardFocus (false);
            // Goes down only into the sections, so their controls are covered while the inner
            // parts of a control are left alone.
            if (std::find (sections.begin(), sections.end(), child) != sections.end())
                keepKeyboard (*child);
        }
    };
    // Covers only the children that exist by now, so a control added further down keeps its own
    // focus settings.
    keepKeyboard (*this);
    setWantsKeyboardFocus (false);

    addAndMakeVisible (resizer);
    row2Expanded = view.settings().row2Expanded.load();
    // Current and target start out equal, so the window opens with the row already open or shut
    // and nothing to animate.
    animationCurrent = animationTarget = row2Expanded ? 1.0 : 0.0;
    expandButton.setButtonText (row2Expanded ? juce::String::fromUTF8 ("\xe2\x96\xb2") : juce::String::fromUTF8 ("\xe2\x96\xbc"));
    updateRow2Visibility();

    for (auto& c : columns)
        c->syncToggle (false);
    for (auto* p : processor.getParameters().processor.getParameters())
        p->addListener (&parameterChanges);
    startTimer (timerIntervalMs);
    // Comes last because setSize leads to resized, which goes through the knobs, sections and
    // panels; all of them must be in place.
    applyInitialSize();
}

VeltraneEditor::~VeltraneEditor()
{
    // The timer and the listeners stop first, so that neither reaches the editor while it is being
    // torn down.
    stopTimer();
    for (auto* p : processor.getParameters().processor.getParameters())
        p->removeListener (&parameterChanges);
    // Dialogs point at this window and draw with its look and feel: they go first.
    FixedAlertWindow::closeAllFor (*this);
    // lookAndFeel is a member and is destroyed after this body, so the window has to let go of it
    // here.
    setLookAndFeel (nullptr);
}

//==============================================================================
void VeltraneEditor::buildKnobs()
{
    for (auto* s : sections)
        s->addControls (knobs, sectionButtons, disabledLook.followers);
    // The panels are not in the section list, so their two knobs are entered by hand. The
    // assertions below then check that no slot was left empty.
    knobs[dryWetKnob] = &panels.getDryWetKnob();
    knobs[clipCeilingKnob] = &panels.getCeilingKnob();
    jassert (std::find (knobs.begin(), knobs.end(), nullptr) == knobs.end());
    jassert (std::find (sectionButtons.begin(), sectionButtons.end(), nullptr) == sectionButtons.end());

    // Each handler keeps its own copy of the pointer k. Refreshing the pop-up here lets its text
    // follow a drag between ticks.
    for (auto* k : knobs)
        k->slider.onValueChange = [this, k] { repaintKnob (k->slider); if (valuePopup.getKnob() == &k->slider) valuePopup.refresh(); };
}

void VeltraneEditor::buildFrameButtons()
{
    using namespace ControlStyle;
    auto add = [this] (juce::TextButton& b, const juce::String& text, juce::uint32 onColour, bool toggles) {
        styleButton (b, text, onColour, toggles);
        addAndMakeVisible (b);
        b.addMouseListener (this, false);
    };

    add (expandButton, {}, EditorPalette::accent, false);
    expandButton.setTitle ("Second row");
    expandButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::background));
    expandButton.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::text).withAlpha (expandTextAlpha));
    expandButton.onClick = [this] { setRow2Expanded (! row2Expanded); };
}

void VeltraneEditor::buildHelpTables()
{
    // The knob table and the rows share one index: knob i is described by rowOf (i).
    for (int i = 0; i < numKnobs; ++i)
        help.add (knobs[static_cast<size_t> (i)]->slider, rowOf (i).parameterId);
    for (auto* section : sections)
        section->addHelp (help);
}

// Ratio and limits both follow the base height, so this is called again at each animation step.
// With a base height of 400, the height may run from 300 to 600.
void VeltraneEditor::setConstraintsFor (double baseHeight)
{
    constrainer.setFixedAspectRatio (EditorLayout::designWidth / baseHeight);
    constrainer.setSizeLimits (juce::roundToInt (EditorLayout::designWidth * 0.75), juce::roundToInt (0.75 * baseHeight),
                               EditorLayout::maxWidth, juce::roundToInt (1.5 * baseHeight));
}

void VeltraneEditor::applyInitialSize()
{
    setConstraintsFor (EditorLayout::baseHeight (animationCurrent));
    // The second argument turns off JUCE's own corner handle, since the window brings its own
    // resizer.
    setResizable (true, false);
    setConstrainer (&constrainer);
    const int scale = view.settings().editorScale.load();
    setSize (EditorLayout::widthForScale (scale), EditorLayout::heightForScale (scale, row2Expanded));
}

//==============================================================================
void VeltraneEditor::setRow2Expanded (bool expanded)
{
    // State, stored setting and arrow change at once, while the height follows over the next
    // ticks. A click during the animation just sets a new target, and the movement goes on from
    // where it is.
    row2Expanded = expanded;
    view.settings().row2Expanded.exchange (expanded);
    expandButton.setButtonText (expanded ? juce::String::fromUTF8 ("\xe2\x96\xb2") : juce::String::fromUTF8 ("\xe2\x96\xbc"));
    animationTarget = expanded ? 1.0 : 0.0;
    animating = true;
    updateRow2Visibility();
}

void VeltraneEditor::updateRow2Visibility()
{
    // While the row closes, the controls stay visible as long as some of it is still open. The
    // call at the end of the animation, with the position at 0, hides them.
    row2.showControls (row2Expanded || animationCurrent > 0.01);
}

void VeltraneEditor::stepAnimation()
{
    if (! animating)
        return;
    // Covers a fixed share of the remaining way at each tick, so the movement slows down towards
    // the end. With a rate of 0.25, a move from 0 to 1 passes 0.25, then 0.4375. Within
    // animationSnap of the target it is set to the exact value, which gives it a definite end.
    animationCurrent += (animationTarget - animationCurrent) * animationRate;
    const bool done = std::abs (animationCurrent - animationTarget) < animationSnap;
    if (done)
    {
        animationCurrent = animationTarget;
        // Cleared before the setSize below, because resized stores the scale only when no
        // animation is running.
        animating = false;
    }
    const double base = EditorLayout::baseHeight (animationCurrent);
    // The limits change before the size, so that the two agree when resized runs.
    setConstraintsFor (base);
    const int w = getWidth();
    setSize (w, juce::roundToInt (w * base / EditorLayout::designWidth));
    if (done)
    {
        background.markDirty();
        updateRow2Visibility();
        // setSize calls resized only if the size really changed, and the last step can round to
        // the same height. The direct call makes sure that the layout uses the final position.
        resized();
        repaint();
    }
}

//==============================================================================
void VeltraneEditor::paint (juce::Graphics& g)
{
    const float u = layout.u;
    // This value stays in use when no display is found at the window's centre.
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
    // The second test covers drags by the host's frame, where the resizer never sees a button
    // press; resized sets that time limit.
    return resizer.isMouseButtonDown() || juce::Time::getMillisecondCounter() < liveResizeUntil;
}

void VeltraneEditor::paintOverChildren (juce::Graphics& g)
{
    if (helpOverlay.isShowing())
        helpOverlay.paint (g);
}

void VeltraneEditor::resized()
{
    // An empty window keeps the previous layout and scale.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    layout = EditorLayout::compute (getWidth(), getHeight(), animationCurrent);
    const float u = layout.u;
    if (getWidth() != lastBackgroundWidth)
    {
        // A width change soon after another is a drag (by the corner or the host's frame).
        const auto now = juce::Time::getMillisecondCounter();
        // With a gap of 250 ms, width changes at 1000 and 1100 ms would count as a drag until 1350
        // ms. A single change sets the limit to 0, which means no drag, and a last time of 0 means
        // that no change has been seen yet.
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
    // Stored as a whole percentage, so a u of 1.25 becomes 125, and applyInitialSize reads it back
    // for the next window. Sizes in the middle of the animation are not stored.
    if (! animating)
        view.settings().editorScale.exchange (juce::roundToInt (100.0f * u));

    for (auto* k : knobs)
        k->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    // The sections are layers as large as the window; each places its own controls.
    for (auto* section : sections)
    {
        section->setBounds (getLocalBounds());
        section->place (layout);
    }
    expandButton.setBounds (layout.expandButton);

    panels.place (layout);

    for (auto* k : knobs)
        k->caption.setFont (lookAndFeel.fontFor (k->caption.getText(), layout.toggleFont));
    valuePopup.setFont (lookAndFeel.fontFor ("0", layout.popupFont));

    resizer.setBounds (getWidth() - EditorLayout::resizerSize, getHeight() - EditorLayout::resizerSize,
                       EditorLayout::resizerSize, EditorLayout::resizerSize);
    // The sections cover the whole window, so the corner is raised above them.
    resizer.toFront (false);
    // Moves the pop-up along with its knob, or hides it if the knob is no longer visible.
    if (valuePopup.getKnob() != nullptr)
        valuePopup.showFor (valuePopup.getKnob(), layout);
}

//==============================================================================
juce::Slider* VeltraneEditor::findKnob (const juce::String& parameterId) noexcept
{
    for (int i = 0; i < numKnobs; ++i)
        if (parameterId == rowOf (i).parameterId)
            return &knobs[static_cast<size_t> (i)]->slider;
    return nullptr;
}

juce::Button* VeltraneEditor::findButton (const juce::String& parameterId) noexcept
{
    return parameterId.isEmpty() ? nullptr : ControlStyle::findAttached<juce::Button> (*this, parameterId);
}

SlideToggle* VeltraneEditor::findToggle (const juce::String& parameterId) noexcept
{
    return parameterId.isEmpty() ? nullptr : ControlStyle::findAttached<SlideToggle> (*this, parameterId);
}

int VeltraneEditor::knobIndexOf (const juce::Component* c) const noexcept
{
    // Walks up through the parents, so an event from a part inside a slider still counts as that
    // knob. The result is -1 when no knob is found on the way.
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
    // Goes through the parent because the area reaches beyond the slider by repaintMargin, and a
    // repaint of the slider itself would be cut off at its bounds.
    if (auto* parent = s.getParentComponent())
        parent->repaint (s.getBounds().expanded (layout.repaintMargin));
}

//==============================================================================
void VeltraneEditor::mouseEnter (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    // The pop-up reports its events here too; entering it must change neither the shown knob nor
    // the help target.
    if (c == &valuePopup)
        return;
    const int k = knobIndexOf (c);
    if (k >= 0)
    {
        auto& slider = knobs[static_cast<size_t> (k)]->slider;
        panels.knobEntered (k);
        valuePopup.showFor (&slider, layout);
    }
    // The nearest component with a help entry wins, starting from the one entered. If there is
    // none, the previous target stays.
    for (auto* p = c; p != nullptr && p != this; p = p->getParentComponent())
        if (help.contains (p))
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
    // Moving from the target onto one of its own children also sends an exit. isMouseOver (true)
    // counts the children, so the target is then kept.
    if (helpTarget != nullptr && (c == helpTarget || helpTarget->isParentOf (c)) && ! helpTarget->isMouseOver (true))
        helpTarget = nullptr;

    if (knobIndexOf (c) >= 0 || c == &valuePopup)
        valuePopup.releaseUnlessNear (e.getEventRelativeTo (this).position, view.settings().showValues.load());
}

void VeltraneEditor::mouseMove (const juce::MouseEvent& e)
{
    // Crossing the space between knob and pop-up can bring moves without an exit from either, so
    // the position is checked here as well.
    valuePopup.releaseUnlessNear (e.getEventRelativeTo (this).position, view.settings().showValues.load());
}

void VeltraneEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    // A right-click or Ctrl-click steps the two cycling buttons backwards and mutes a knob.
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

    const int k = knobIndexOf (c);
    // The panels hear of other presses too, with k at -1 when the press was not on a knob.
    panels.clicked (k, c);

    if (k >= 0 && backwards)
        toggleMute (static_cast<Knob> (k));
}

void VeltraneEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent == &valuePopup && valuePopup.getKnob() != nullptr && valuePopup.isVisible())
        valuePopup.openEntry (layout);
}

bool VeltraneEditor::toggleMute (Knob k)
{
    const auto flag = rowOf (k).muteFlag;
    // A knob without a mute flag cannot be muted, and false tells the caller so.
    if (flag == nullptr)
        return false;
    // muteFlag is a pointer to member: it picks this knob's own flag out of the settings.
    auto& muted = view.settings().*flag;
    muted.exchange (! muted.load());
    // ~0 marks all bits as changed, so the looks are applied in full. Storing the mask afterwards
    // keeps the next tick from applying the same one again.
    disabledLook.apply (disabledLook.mask(), ~0);
    previousMask = disabledLook.mask();
    repaintKnob (knobs[static_cast<size_t> (k)]->slider);
    return true;
}

//==============================================================================
juce::Colour VeltraneEditor::popupColourFor (Knob k) const
{
    const auto& slider = knobs[static_cast<size_t> (k)]->slider;
    return KnobColours::forValue (k, slider.getValue(), slider.getMaximum(), { view.inputLevel(), view.outputLevel(), lastGainReduction });
}

void VeltraneEditor::updateMeters()
{
    const auto rms = view.rmsLevels();
    // The last argument is true only when tickCount is a multiple of readoutEveryTicks: with a
    // value of 5, at ticks 5, 10, 15 and so on.
    levelPanel.tick (rms, view.takePeaks(), tickCount % readoutEveryTicks == 0);

    const float reduction = view.takeClipGainReduction();
    // The comparison is with the last value shown, not the last one measured, so a slow drift
    // still gets through. With a threshold of 0.1 and 0 on show, 0.06 is passed over but a
    // following 0.12 is drawn.
    if (std::abs (reduction - lastGainReduction) > gainReductionChange)
    {
        lastGainReduction = reduction;
        const auto colour = KnobColours::forGainReduction (reduction);
        for (auto k : { clipDriveKnob, clipCeilingKnob })
        {
            knobs[static_cast<size_t> (k)]->slider.getProperties().set (CustomLookAndFeel::levelColourProperty, (int) colour.getARGB());
            repaintKnob (knobs[static_cast<size_t> (k)]->slider);
        }
        if (panels.getCeilingPanel().isVisible())
            panels.getCeilingPanel().repaint();
    }

    inOutBlocks.tick (rms, layout.repaintMargin);
}

void VeltraneEditor::tick()
{
    ++tickCount;
    // Comes first, so that the rest of the tick works with the layout of this step.
    stepAnimation();
    // The drag has ended: the stretched background gives way to one at the exact size.
    if (background.isStretched() && ! isLiveResizing())
        repaint();

    // Repeated at each tick, so an open dialog stays centred while the window changes size.
    if (auto* alert = FixedAlertWindow::findTopmost())
        alert->centreOver (*this);

    // What follows the parameters and settings is looked at only after one of them changed.
    const int settings = DisabledLook::settingsSignature (view.settings());
    // The exchange stands first, so the flag is cleared at each tick whatever the other tests
    // give, and a change that comes in later raises it for the next tick. A negative previousMask
    // forces this pass.
    if (parameterChanges.changed.exchange (false) || settings != lastSettings || previousMask < 0)
    {
        lastSettings = settings;
        const int mask = disabledLook.mask();
        if (mask != previousMask)
        {
            // The exclusive or leaves just the bits that differ: 0110 before and 0011 now give
            // 0101. After a forced pass, all bits count as changed.
            disabledLook.apply (mask, previousMask < 0 ? ~0 : (mask ^ previousMask));
            previousMask = mask;
            repaint();
        }
        topBar.parametersChanged();
        for (auto& c : columns)
            c->syncToggle (true);
    }
    updateMeters();
    // Follows updateMeters, which sets lastGainReduction for this tick.
    row2.tick (layout, lastGainReduction);
    panels.tick (knobs[outputTrimKnob]->slider, knobs[clipDriveKnob]->slider, [this] (const juce::Component& c) { return isMouseOverOrIn (c); });
    presetBar.tick();
    updateHelp();
    if (valuePopup.getKnob() != nullptr && valuePopup.isVisible())
        valuePopup.refresh();
}

//==============================================================================
void VeltraneEditor::updateHelp()
{
    // The setting decides and the button follows it silently, so its click handler does not run.
    const bool on = view.settings().helpMode.load();
    if (topBar.getHelpButton().getToggleState() != on)
        topBar.getHelpButton().setToggleState (on, juce::dontSendNotification);
    // Taken before the overlay's tick, so that the area it is leaving can be repainted too.
    // wasShowing covers the tick in which it disappears.
    const bool wasShowing = helpOverlay.isShowing();
    const float before = helpOverlay.getOpacity();
    const auto oldBox = helpOverlay.getBox();
    helpOverlay.tick (on ? helpTarget : nullptr, help.textFor (helpTarget), on);
    if (helpTarget != nullptr && on)
        helpOverlay.layout (getLocalBounds(), getLocalArea (helpTarget->getParentComponent(), helpTarget->getBounds()), layout.u);
    // Repaints only when the opacity or the box has changed, over the old and the new box
    // together, so a moved box leaves no traces behind.
    if (helpOverlay.isShowing() || wasShowing)
        if (! exactlyEqual (before, helpOverlay.getOpacity()) || oldBox != helpOverlay.getBox())
            repaint (oldBox.getUnion (helpOverlay.getBox()).expanded (layout.px (12)));
}
