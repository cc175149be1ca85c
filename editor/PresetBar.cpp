/*
 * Runs the preset controls: button and menu handlers call the preset and undo managers directly,
 * while tick picks up what changed elsewhere. loadedName is the text the presets box should show,
 * set by a successful load here or after the manager's load count moves. Flash counters are set on
 * a click and counted down by updateFlashes, so tick has to be called regularly for a highlight to
 * end. The shown fields remember what was last displayed, so a tick can skip work when nothing
 * changed.
 */
#include "editor/PresetBar.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/EditorPalette.h"

PresetBar::PresetBar (PresetManager& presetManager, juce::UndoManager& undo, std::function<void()> beginUndoStep,
                      std::function<void (const juce::String&, const juce::String&)> notifyUser, juce::MouseListener& hover)
    : presets (presetManager), undoManager (undo), startUndoStep (std::move (beginUndoStep)), notify (std::move (notifyUser))
{
    const std::tuple<juce::TextButton*, CustomLookAndFeel::Icon, const char*> iconButtons[] = {
        { &undoButton, CustomLookAndFeel::Icon::undo, "Undo" },
        { &redoButton, CustomLookAndFeel::Icon::redo, "Redo" },
        { &saveButton, CustomLookAndFeel::Icon::save, "Save Preset" },
        { &loadButton, CustomLookAndFeel::Icon::load, "Load Preset" },
    };
    // Clicks must not toggle the buttons, because the toggle state is what switches the flash
    // colour on and off.
    const auto style = [] (juce::TextButton& b) {
        b.setClickingTogglesState (false);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::background));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorPalette::accent));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::text));
        b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    };
    for (auto [button, icon, title] : iconButtons)
    {
        style (*button);
        button->getProperties().set (CustomLookAndFeel::iconProperty, CustomLookAndFeel::iconName (icon));
        button->setTitle (title);
        addAndMakeVisible (*button);
    }
    style (copyButton);
    copyButton.setButtonText ("A > B");
    addAndMakeVisible (copyButton);

    slotToggle.setLabels ("A", "B");
    slotToggle.setTitle ("Preset Slot");
    addAndMakeVisible (slotToggle);

    presetsBox.setTextWhenNothingSelected ("Presets");
    presetsBox.setTitle ("Presets");
    presetsBox.setJustificationType (juce::Justification::centred);
    presetsBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (EditorPalette::background));
    presetsBox.setColour (juce::ComboBox::textColourId, juce::Colour (EditorPalette::text));
    presetsBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (EditorPalette::comboOutline));
    addAndMakeVisible (presetsBox);
    // Filled before onChange is set, so this first fill cannot set off a load.
    presetMenu.fill (presetsBox, presets);
    presetsBox.onChange = [this] {
        const int id = presetsBox.getSelectedId();
        if (id == 0)
            return;
        // On failure loadedName keeps the earlier name, so showLoadedName puts the box back from
        // the item just picked.
        if (presetMenu.choose (id, presets))
            loadedName = presetsBox.getText();
        else
            unreadable (presetsBox.getText());
        showLoadedName();
    };

    // The counter starts one high because updateFlashes runs at once: 11 becomes 10 and the button
    // lights immediately, then ten ticks bring it to 0. That extra call also takes one tick off
    // any other flash still running.
    undoButton.onClick = [this] { startUndoStep(); undoManager.undo(); undoFlash = flashTicks + 1; updateFlashes(); };
    redoButton.onClick = [this] { startUndoStep(); undoManager.redo(); redoFlash = flashTicks + 1; updateFlashes(); };
    saveButton.onClick = [this] { presets.browseAndSavePreset(); };
    loadButton.onClick = [this] { browseForPreset(); };
    slotToggle.onPositionClicked = [this] (int) {
        // The clicked position is ignored: a click on either side switches to the other slot, 0 to
        // 1 or 1 to 0.
        presets.selectSlot (1 - presets.getCurrentSlot());
        refreshCopyButton();
    };
    copyButton.onClick = [this] {
        if (presets.getCurrentSlot() == 1)
            presets.copySlotBToA();
        else
            presets.copySlotAToB();
        // No extra one here, as refreshCopyButton draws the flash without counting it down.
        copyFlash = flashTicks;
        refreshCopyButton();
    };
    slotToggle.setPosition (presets.getCurrentSlot(), false);
    refreshCopyButton();
    for (auto* c : std::initializer_list<juce::Component*> { &undoButton, &redoButton, &saveButton, &loadButton, &copyButton, &slotToggle })
        c->addMouseListener (&hover, false);
    presetsBox.addMouseListener (&hover, true);
}

void PresetBar::addHelp (HelpTargets& help) const
{
    const std::pair<const juce::Component*, const char*> controls[] = {
        { &undoButton, "undo" },
        { &redoButton, "redo" },
        { &saveButton, "presetSave" },
        { &loadButton, "presetLoad" },
        { &presetsBox, "factoryPreset" },
        { &slotToggle, "presetAB" },
        { &copyButton, "presetCopy" },
    };
    for (auto [component, key] : controls)
        help.add (*component, key);
}

void PresetBar::place (const EditorLayout& layout)
{
    undoButton.setBounds (layout.undo);
    redoButton.setBounds (layout.redo);
    presetsBox.setBounds (layout.presets);
    saveButton.setBounds (layout.save);
    loadButton.setBounds (layout.load);
    slotToggle.setBounds (layout.presetSlot);
    copyButton.setBounds (layout.copy);
    slotToggle.setLabelFontHeight (layout.toggleFont);
}

void PresetBar::tick()
{
    // exchange reads and clears the flag in one step before the refill, so a change reported
    // during the refill is kept for the next tick. The refill rebuilds the items, so the name has
    // to be shown again.
    if (presets.presetListChanged.exchange (false))
    {
        presetMenu.fill (presetsBox, presets);
        showLoadedName();
    }
    // A preset loaded from anywhere, the host's program list included, names itself here.
    if (const int loads = presets.loadedPresetCount.load(); loads != shownPresetLoads)
    {
        // The shown count starts at 0, so loads counted before this bar existed are noticed on the
        // first tick. Several loads between two ticks show only the latest name.
        shownPresetLoads = loads;
        loadedName = presets.getLoadedPreset().name;
        showLoadedName();
    }
    updateFlashes();
}

void PresetBar::browseForPreset()
{
    const auto folder = PresetManager::getPresetFolder();
    // The chooser is a member because launchAsync returns at once and the dialog needs it to stay
    // alive.
    chooser = std::make_unique<juce::FileChooser> (
        "Load Preset", folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "*.vrpd");
    juce::Component::SafePointer<PresetBar> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc) {
                              // A cancelled dialog gives an empty File, which leaves the loaded
                              // name and the box untouched.
                              const auto file = fc.getResult();
                              if (self == nullptr || file == juce::File())
                                  return;
                              if (self->presets.loadPresetFromFile (file))
                                  self->loadedName = file.getFileNameWithoutExtension();
                              else
                                  self->unreadable (file.getFileNameWithoutExtension());
                              self->showLoadedName();
                          });
}

void PresetBar::unreadable (const juce::String& name)
{
    notify ("Preset", "The preset \"" + name + "\" could not be read. Nothing was loaded.");
}

void PresetBar::showLoadedName()
{
    // The box names what is loaded: its menu item when it has one, else the name as text.
    for (int i = 0; i < presetsBox.getNumItems(); ++i)
        if (presetsBox.getItemText (i) == loadedName)
        {
            // Without dontSendNotification, onChange would run and load the preset again. If names
            // repeat, the first item with this text wins.
            presetsBox.setSelectedId (presetsBox.getItemId (i), juce::dontSendNotification);
            return;
        }
    if (loadedName.isEmpty())
        presetsBox.setSelectedId (0, juce::dontSendNotification);
    else
        presetsBox.setText (loadedName, juce::dontSendNotification);
}

void PresetBar::refreshCopyButton()
{
    const int slot = presets.getCurrentSlot();
    // Recorded so that updateFlashes can tell when the button and toggle are out of date.
    shownSlot = slot;
    shownCopyFlash = copyFlash;
    slotToggle.setPosition (slot, true);
    copyButton.setButtonText (slot == 1 ? "B > A" : "A > B");
    const bool flashing = copyFlash > 0;
    copyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (flashing ? EditorPalette::accent : EditorPalette::background));
    copyButton.setColour (juce::TextButton::textColourOffId, flashing ? juce::Colours::white : juce::Colour (EditorPalette::text));
    // The look and feel draws a button's own colour only while it is on.
    copyButton.setToggleState (flashing, juce::dontSendNotification);
}

void PresetBar::updateFlashes()
{
    const auto flash = [] (int& counter, juce::TextButton& button) {
        // An idle button is left alone on each tick; the step from 1 to 0 is the one that restores
        // the background.
        if (counter <= 0)
            return;
        --counter;
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (counter > 0 ? EditorPalette::accent : EditorPalette::background));
        button.setToggleState (counter > 0, juce::dontSendNotification);
    };
    flash (undoFlash, undoButton);
    flash (redoFlash, redoButton);
    if (copyFlash > 0)
        --copyFlash;
    // Refreshes when the slot has changed, here or elsewhere, or when the flash starts or ends: 10
    // to 9 changes nothing, 1 to 0 restores the plain colours.
    if (presets.getCurrentSlot() != shownSlot || (copyFlash > 0) != (shownCopyFlash > 0))
        refreshCopyButton();
}
