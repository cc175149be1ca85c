/*
 * Wires the controls at the top of the window, shows parameter values in their looks and turns
 * clicks into parameter changes. Bypass and polarity are bound to their parameters by attachments,
 * while model mode, Sub LPF and oversampling are written through setAsUserChange and then redrawn
 * by their update method. parametersChanged runs the same update methods, so those controls look
 * alike whoever moved the value. Sub LPF and oversampling get no onClick here; their steps come in
 * through the public cycle methods. The settings menu and the warning dialog answer later, through
 * callbacks that first check that the bar still exists.
 */
#include "editor/TopBar.h"

#include "editor/ControlStyle.h"
#include "editor/FixedAlertWindow.h"
#include "editor/SettingsMenu.h"
#include "plugin/ParameterIds.h"
#include "plugin/VeltraneProcessor.h"

namespace
{
// The highest index, not a count: indices 0, 1 and 2 show as 1x, 2x and 4x.
constexpr int maxFactorIndex = 2;
// A count, unlike maxFactorIndex: the valid indices run from 0 to 2.
constexpr int subLpfChoices = 3;
} // namespace

TopBar::TopBar (VeltraneProcessor& owner, ProcessorView& v, EditorParameters& p, CustomLookAndFeel& lf, juce::Component& w,
                juce::MouseListener& hover)
    : processor (owner), view (v), parameters (p), lookAndFeel (lf), window (w), modelSelector (owner.getModels().loadedEngines())
{
    using namespace ControlStyle;
    const auto add = [&] (juce::TextButton& b, const juce::String& text, juce::uint32 onColour, bool toggles) {
        styleButton (b, text, onColour, toggles);
        addAndMakeVisible (b);
        b.addMouseListener (&hover, false);
    };
    add (masterBypassButton, {}, EditorPalette::alert, true);
    setIcon (masterBypassButton, CustomLookAndFeel::Icon::bypass);
    masterBypassButton.setTitle ("Bypass");
    add (polarityButton, {}, EditorPalette::accent, true);
    setIcon (polarityButton, CustomLookAndFeel::Icon::polarity);
    polarityButton.setTitle ("Polarity Invert");
    add (subLpfButton, "Sub LPF", EditorPalette::accent, false);
    subLpfButton.setTitle ("Hyst Sub LPF");
    // The caption is replaced by the factor in use once updateOversamplingButton has run.
    add (oversamplingButton, "2x", EditorPalette::accent, false);
    oversamplingButton.setTitle ("Oversampling");
    add (settingsButton, {}, EditorPalette::accent, false);
    setIcon (settingsButton, CustomLookAndFeel::Icon::settings);
    settingsButton.setTitle ("Settings");
    settingsButton.onClick = [this] { showSettingsMenu(); };
    add (helpButton, "?", EditorPalette::accent, true);
    helpButton.setTitle ("Help");
    // Restores the stored help state without a notification, so building the bar does not act like
    // a click.
    helpButton.setToggleState (view.settings().helpMode.load(), juce::dontSendNotification);
    // A toggling button flips before onClick runs, so getToggleState is already the new state
    // here. A click while help is on therefore stores false and calls helpTurnedOff.
    helpButton.onClick = [this] {
        view.settings().helpMode.exchange (helpButton.getToggleState());
        if (! helpButton.getToggleState() && helpTurnedOff)
            helpTurnedOff();
    };

    modelModeToggle.setLabels ("Standard", "Hybrid-", "Professional");
    modelModeToggle.setTitle ("Model Mode");
    // No attachment binds this toggle. It carries only the id as a property; applyModelChoice
    // writes the value and updateModelToggle reads it back.
    modelModeToggle.getProperties().set (parameterIdProperty, ParamIds::modelMode);
    modelModeToggle.onPositionClicked = [this] (int position) { modelPositionClicked (position); };
    addAndMakeVisible (modelModeToggle);
    modelModeToggle.addMouseListener (&hover, false);

    // A button whose parameter does not exist stays unbound and gets no id. The attachments vector
    // is declared after the buttons in the class, so it is destroyed first and no attachment
    // outlives its button.
    for (auto [id, button] : { std::pair { ParamIds::bypass, &masterBypassButton }, std::pair { ParamIds::invertPolarity, &polarityButton } })
        if (parameters.parameter (id) != nullptr)
        {
            button->getProperties().set (parameterIdProperty, id);
            attachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters.tree(), id, *button));
        }
}

void TopBar::place (const EditorLayout& layout)
{
    masterBypassButton.setBounds (layout.masterBypass);
    polarityButton.setBounds (layout.polarity);
    settingsButton.setBounds (layout.settings);
    helpButton.setBounds (layout.help);
    oversamplingButton.setBounds (layout.oversampling);
    subLpfButton.setBounds (layout.subLpf);
    // A TextButton has no font height of its own, so the size travels with it as a property named
    // by the look and feel.
    subLpfButton.getProperties().set (CustomLookAndFeel::fontHeightProperty, layout.subLpfFont);
    modelModeToggle.setBounds (layout.modelMode);
    modelModeToggle.setLabelFontHeight (layout.toggleFont);
}

void TopBar::addHelp (HelpTargets& help) const
{
    // The keys are plain strings, not taken from ParamIds, so a change to one of those constants
    // does not carry over to this table.
    const std::pair<const juce::Component*, const char*> controls[] = {
        { &subLpfButton, "hystSubLPF" },
        { &oversamplingButton, "oversample" },
        { &modelModeToggle, "modelMode" },
        { &masterBypassButton, "masterBypass" },
        { &polarityButton, "invertPolarity" },
        { &settingsButton, "settings" },
        { &helpButton, "helpToggle" },
    };
    for (auto [component, key] : controls)
        help.add (*component, key);
}

void TopBar::parametersChanged()
{
    updateOversamplingButton();
    updateSubLpfButton();
    updateModelToggle();
}

//==============================================================================
void TopBar::updateOversamplingButton()
{
    // Rounded and clamped because the result indexes both arrays below: a value of 1.0 gives "2x"
    // with the accent colour, and anything above 2 is shown as "4x".
    const int index = juce::jlimit (0, maxFactorIndex, juce::roundToInt (parameters.value (ParamIds::oversample)));
    static const char* const names[] = { "1x", "2x", "4x" };
    const juce::uint32 colours[] = { EditorPalette::buttonOff, EditorPalette::accent, EditorPalette::hot };
    if (oversamplingButton.getButtonText() != names[index])
        oversamplingButton.setButtonText (names[index]);
    oversamplingButton.setColour (juce::TextButton::buttonColourId, juce::Colour (colours[index]));
    oversamplingButton.setColour (juce::TextButton::textColourOffId, index == 0 ? juce::Colour (EditorPalette::text) : juce::Colours::white);
    // The cast is needed because a juce::var has no unsigned 32-bit type; the colour's bits are
    // kept.
    oversamplingButton.getProperties().set (CustomLookAndFeel::outlineColourProperty, (int) colours[index]);
    oversamplingButton.setToggleState (index > 0, juce::dontSendNotification);
}

// The caption stays the same for all three choices, so the choice shows only in the colours and
// the toggle state.
void TopBar::updateSubLpfButton()
{
    // Off plain, 2-pole blue, 4-pole red, as the help text describes.
    const int index = juce::jlimit (0, subLpfChoices - 1, juce::roundToInt (parameters.value (ParamIds::hystSubLPF)));
    const juce::uint32 colours[] = { EditorPalette::buttonOff, EditorPalette::accent, EditorPalette::hot };
    subLpfButton.getProperties().set (CustomLookAndFeel::outlineColourProperty, (int) colours[index]);
    subLpfButton.setToggleState (index > 0, juce::dontSendNotification);
    // A TextButton uses this colour only while its toggle state is on, so at index 0 it has no
    // effect on the background.
    subLpfButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (colours[index]));
}

void TopBar::cycleSubLpf (bool backwards)
{
    if (parameters.parameter (ParamIds::hystSubLPF) == nullptr)
        return;
    const int index = juce::roundToInt (parameters.value (ParamIds::hystSubLPF));
    // Going back adds one less than the count instead of subtracting 1, which keeps the sum from
    // going negative: from 0 backwards, (0 + 2) % 3 = 2, and from 2 forwards, (2 + 1) % 3 = 0.
    const int next = (index + (backwards ? subLpfChoices - 1 : 1)) % subLpfChoices;
    parameters.setAsUserChange ({ { ParamIds::hystSubLPF, static_cast<float> (next) } });
    // Shows the new choice at once instead of at the editor's next tick.
    updateSubLpfButton();
}

void TopBar::cycleOversampling (bool backwards)
{
    if (parameters.parameter (ParamIds::oversample) == nullptr)
        return;
    const int choices = maxFactorIndex + 1;
    const int index = juce::jlimit (0, maxFactorIndex, juce::roundToInt (parameters.value (ParamIds::oversample)));
    // maxFactorIndex also serves as the backward step, being one less than the number of choices:
    // from 4x backwards, (2 + 2) % 3 = 1, which is 2x.
    const int next = (index + (backwards ? maxFactorIndex : 1)) % choices;
    parameters.setAsUserChange ({ { ParamIds::oversample, static_cast<float> (next) } });
    updateOversamplingButton();
}

//==============================================================================
int TopBar::currentModelMode() const
{
    // Whatever the parameter holds, the selector is given a mode from 0 to numModes - 1.
    return juce::jlimit (0, ModelModeSelector::numModes - 1, juce::roundToInt (parameters.value (ParamIds::modelMode)));
}

void TopBar::modelPositionClicked (int position)
{
    const bool proPlus = view.settings().proPlusEnabled.load();
    // The selector only works out what the click means; no parameter is written before
    // applyModelChoice.
    const auto result = modelSelector.click (position, currentModelMode(), parameters.isOn (ParamIds::standardMode), proPlus,
                                             professionalAccepted);
    if (result.needsWarning)
    {
        // The answer comes after this method has returned, when the bar may be gone. The
        // SafePointer then reads as null, where a captured this would dangle.
        juce::Component::SafePointer<TopBar> self (this);
        FixedAlertWindow::showProfessionalWarning (window, lookAndFeel, [self] (bool accepted) {
            if (self == nullptr || ! accepted)
                return;
            // Kept in this object and not in the settings, so a newly built bar starts with the
            // warning not accepted.
            self->professionalAccepted = true;
            // The mode and proPlusEnabled are read again because either may have changed while the
            // dialog was open.
            self->applyModelChoice (self->modelSelector.applyWarningAccepted (self->currentModelMode(),
                                                                              self->view.settings().proPlusEnabled.load()));
        });
        return;
    }
    applyModelChoice (result);
}

void TopBar::applyModelChoice (const ModelModeSelector::ClickResult& result)
{
    if (! result.changes)
        return;
    // The mode and the standard switch change together, as one step.
    parameters.setAsUserChange ({ { ParamIds::modelMode, static_cast<float> (result.mode) },
                                  { ParamIds::standardMode, result.standard ? 1.0f : 0.0f } });
    updateModelToggle();
}

void TopBar::updateModelToggle()
{
    const int mode = currentModelMode();
    const bool standard = parameters.isOn (ParamIds::standardMode);
    // With the standard switch on, the selector keeps its earlier state instead of following the
    // mode. The sync comes before the labels and colours, which are asked of the selector next.
    if (! standard)
        modelSelector.syncFrom (mode);
    const auto labels = modelSelector.labels (mode, standard);
    // This runs after a change to any parameter, so labels and colours are written only where they
    // differ.
    if (labels[0] != modelModeToggle.getLabel (0) || labels[1] != modelModeToggle.getLabel (1) || labels[2] != modelModeToggle.getLabel (2))
        modelModeToggle.setLabels (labels[0], labels[1], labels[2]);
    const auto colours = modelSelector.positionColours (mode, standard);
    for (int i = 0; i < 3; ++i)
        if (modelModeToggle.getPositionColour (i) != colours[static_cast<size_t> (i)])
            modelModeToggle.setPositionColour (i, colours[static_cast<size_t> (i)]);
    modelModeToggle.setPosition (ModelModeSelector::positionOf (mode, standard), true);
}

//==============================================================================
void TopBar::showSettingsMenu()
{
    auto menu = SettingsMenu::build (view.settings(), processor.getModels().loadedEngines());
    // Lights the button while the menu is open. The callback puts it out again, also when the menu
    // is closed without a choice, which gives a result of 0.
    settingsButton.setToggleState (true, juce::dontSendNotification);
    juce::Component::SafePointer<TopBar> self (this);
    // With a parent component set, the menu opens inside the plugin window and not as a desktop
    // window of its own.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton).withParentComponent (&window),
                        [self] (int result) {
                            if (self == nullptr)
                                return;
                            self->settingsButton.setToggleState (false, juce::dontSendNotification);
                            self->handleSettingsResult (result);
                        });
}

void TopBar::openLinkOrShowIt (const juce::String& link)
{
    if (! SettingsMenu::openLink (link))
        FixedAlertWindow::showNotice (window, lookAndFeel, "Open Link", "No web browser could be opened. The link:", link);
}

void TopBar::handleSettingsResult (int itemId)
{
    // apply returns what is left for the bar to do; outcome.scale is read only for a resize.
    const auto outcome = SettingsMenu::apply (itemId, view.settings());
    switch (outcome.action)
    {
        case SettingsMenu::Action::openManual:
            openLinkOrShowIt (SettingsMenu::manualLink());
            break;
        case SettingsMenu::Action::showAbout:
            FixedAlertWindow::showAbout (window, lookAndFeel);
            break;
        case SettingsMenu::Action::resize:
            if (resizeTo)
                resizeTo (outcome.scale);
            break;
        case SettingsMenu::Action::secretModeOff:
        {
            const int mode = currentModelMode();
            // The selector names the mode to use now. If that is the current mode, no parameter is
            // written.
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
    // Runs after each outcome, Action::none included. The editor uses it to force a full refresh
    // at its next tick.
    if (settingsApplied)
        settingsApplied();
}
