#pragma once

#include "editor/EditorSection.h"
#include "editor/EditorLayout.h"
#include "editor/HelpTargets.h"
#include "editor/PresetMenu.h"
#include "editor/SlideToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The top bar's preset part: undo and redo, the presets box, save and load, the A/B slot
// toggle and the copy button, with their flashes. A layer as large as the window that takes
// no clicks itself, so its controls draw and sit exactly as the window's own children would.
class PresetBar : public EditorSection
{
public:
    static constexpr int flashTicks = 10;

    // startUndoStep begins the editor's next undo step; notify shows the user a message; hover
    // hears the controls' mouse events.
    PresetBar (PresetManager&, juce::UndoManager&, std::function<void()> startUndoStep,
               std::function<void (const juce::String& title, const juce::String& message)> notify, juce::MouseListener& hover);

    // Places the controls from the window's layout (the layer has the window's bounds).
    void place (const EditorLayout&) override;
    void addHelp (HelpTargets&) const override;
    // Once per editor tick: a changed preset list, the slot and the flashes.
    void tick();

    // For the help table, tests and the editor's forwarding accessors.
    juce::TextButton& getUndoButton() noexcept { return undoButton; }
    juce::TextButton& getRedoButton() noexcept { return redoButton; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    SlideToggle& getSlotToggle() noexcept { return slotToggle; }
    juce::ComboBox& getPresetsBox() noexcept { return presetsBox; }
    PresetMenu& getPresetMenu() noexcept { return presetMenu; }
    int getUndoFlash() const noexcept { return undoFlash; }

private:
    void browseForPreset();
    void unreadable (const juce::String& name);
    void showLoadedName();
    void refreshCopyButton();
    void updateFlashes();

    PresetManager& presets;
    juce::UndoManager& undoManager;
    std::function<void()> startUndoStep;
    std::function<void (const juce::String&, const juce::String&)> notify;

    juce::TextButton undoButton, redoButton, saveButton, loadButton, copyButton;
    SlideToggle slotToggle;
    juce::ComboBox presetsBox;
    PresetMenu presetMenu;
    juce::String loadedName;
    std::unique_ptr<juce::FileChooser> chooser;
    int undoFlash = 0, redoFlash = 0, copyFlash = 0;
    int shownSlot = -1, shownCopyFlash = -1;
    int shownPresetLoads = 0; // the preset manager's load count the box shows

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
