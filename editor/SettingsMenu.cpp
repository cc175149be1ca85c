/*
 * Turns the processor settings into a pop-up menu, turns a chosen item ID back into a settings
 * change, and opens links. build and apply are tied together only by the ID constants, so a new
 * item needs its ID handled in both. apply stores the setting itself and returns an Outcome for
 * what is left to the caller, such as resizing the window. The link functions work apart from the
 * menu: openLink asks canOpenLinks first on Linux and BSD, which looks through the folders from
 * openerSearchDirs.
 */
#include "editor/SettingsMenu.h"

#include "editor/EditorLayout.h"

namespace
{
// The mark is part of the item's text, not the menu's own tick.
juce::String marked (bool chosen, const juce::String& text)
{
    return (chosen ? SettingsMenu::chosenPrefix : SettingsMenu::otherPrefix) + text;
}

// Atomic so that a state load on another thread between the read and the write is not lost.
bool flip (std::atomic<bool>& flag)
{
    bool previous = flag.load();
    // A failed exchange loads the flag's current value into previous, so the next round negates
    // the fresh value. The weak form may also fail without a change, which the loop absorbs.
    while (! flag.compare_exchange_weak (previous, ! previous))
    {
    }
    // The value before the flip: true means the flag has just gone off.
    return previous;
}

// The values stored in refLevel, as opposed to the item IDs. Any other stored value leaves both
// Reference Level items unmarked.
constexpr int refLevelMinus20 = 0;
constexpr int refLevelMinus18 = 1;
} // namespace

juce::String SettingsMenu::bounceLabel (int bounceModel)
{
    // Model 0 has no entry in bounceModes, so model n sits at index n - 1: 1 is the first entry, 6
    // the last, and 7 or a negative number gets the realtime label.
    if (bounceModel <= 0 || bounceModel > (int) bounceModes.size())
        return matchRealtimeLabel;
    return ModelModeSelector::nameOf (bounceModes[(size_t) bounceModel - 1]);
}

bool SettingsMenu::isBounceModelAvailable (int bounceModel, const LoadedEngines& loaded)
{
    // Numbers outside the table count as the realtime choice, as in bounceLabel, and stay
    // choosable.
    if (bounceModel <= 0 || bounceModel > (int) bounceModes.size())
        return true;
    const int mode = bounceModes[(size_t) bounceModel - 1];
    // Only the Hybrid models are greyed out; a missing Professional model stays choosable and
    // leaves the render on the realtime rule.
    return ModelModeSelector::positionOf (mode, false) != ModelModeSelector::hybridPosition
           || ModelModeSelector (loaded).isAvailable (mode);
}

juce::PopupMenu SettingsMenu::build (const ProcessorSettings& settings, const LoadedEngines& loaded)
{
    juce::PopupMenu menu;
    menu.addItem (aboutId, "About");
    menu.addSeparator();

    // Read once, so both items are marked from the same value even if another thread changes the
    // setting meanwhile.
    const int refLevel = settings.refLevel.load();
    juce::PopupMenu referenceLevel;
    referenceLevel.addItem (refLevelMinus18Id, marked (refLevel == refLevelMinus18, "-18 dBFS = +4 dBu (Default)"));
    referenceLevel.addItem (refLevelMinus20Id, marked (refLevel == refLevelMinus20, "-20 dBFS = +4 dBu"));
    menu.addSubMenu ("Reference Level", referenceLevel);

    menu.addItem (editWhileBypassedId, marked (settings.editWhileBypassed.load(), "Edit While Bypassed"));
    menu.addItem (valueEditId, marked (settings.showValues.load(), "Value Edit"));
    menu.addItem (clipperBiasId, marked (settings.clipBiasMode.load(), "Clipper Bias Mode"));
    menu.addItem (secretModeId, marked (settings.proPlusEnabled.load(), "Secret Mode"));
    menu.addSeparator();

    juce::PopupMenu bounce;
    bounce.addItem (autoOversamplingId, marked (settings.bounceAutoOS.load(), "Auto 4x Oversampling"));
    bounce.addSeparator();
    const int bounceModel = settings.bounceModel.load();
    // Runs from 0 to 6, the realtime choice and the six modes, giving IDs 31 to 37. apply gets the
    // model back by subtracting bounceFirstId.
    for (int model = 0; model <= bounceLastId - bounceFirstId; ++model)
        bounce.addItem (bounceFirstId + model, marked (bounceModel == model, bounceLabel (model)),
                        isBounceModelAvailable (model, loaded));
    menu.addSubMenu ("Bounce Quality", bounce);

    const int editorScale = settings.editorScale.load();
    juce::PopupMenu windowSize;
    // The ID carries the scale itself: 125 percent becomes 325. A current scale that is not in the
    // list leaves every size unmarked.
    for (const int scale : windowScales)
        windowSize.addItem (windowSizeBaseId + scale,
                            marked (scale == editorScale, juce::String (scale) + (scale == defaultScale ? "% (Default)" : "%")));
    menu.addSubMenu ("Window Size", windowSize);

    menu.addItem (manualId, "Manual");
    return menu;
}

SettingsMenu::Outcome SettingsMenu::apply (int itemId, ProcessorSettings& settings)
{
    Outcome outcome;
    switch (itemId)
    {
        case manualId: outcome.action = Action::openManual; break;
        case aboutId: outcome.action = Action::showAbout; break;
        case refLevelMinus20Id: settings.refLevel = refLevelMinus20; break;
        case refLevelMinus18Id: settings.refLevel = refLevelMinus18; break;
        case secretModeId:
            // Only switching off is reported; switching on changes the flag and returns no action.
            if (flip (settings.proPlusEnabled))
                outcome.action = Action::secretModeOff;
            break;
        case editWhileBypassedId: flip (settings.editWhileBypassed); break;
        case valueEditId: flip (settings.showValues); break;
        case clipperBiasId: flip (settings.clipBiasMode); break;
        case autoOversamplingId: flip (settings.bounceAutoOS); break;
        default:
            // The ID ranges must not overlap each other or the cases above. ID 34 stores model 3,
            // and a dismissed menu's 0 matches neither range, leaving the outcome at its defaults.
            if (itemId >= bounceFirstId && itemId <= bounceLastId)
            {
                settings.bounceModel = itemId - bounceFirstId;
            }
            else if (itemId >= windowSizeBaseId && itemId <= windowSizeLastId)
            {
                // Reverses the sum made in build, so 325 gives 125. The scale goes into both the
                // settings and the outcome, which the resize action needs.
                outcome.scale = itemId - windowSizeBaseId;
                settings.editorScale = outcome.scale;
                outcome.action = Action::resize;
            }
            break;
    }
    return outcome;
}

// Only the height depends on whether row 2 is open; the rectangle's position is the origin.
juce::Rectangle<int> SettingsMenu::windowSizeFor (int scale, bool expanded)
{
    return { EditorLayout::widthForScale (scale), EditorLayout::heightForScale (scale, expanded) };
}

juce::String SettingsMenu::manualLink (const juce::File& installedManual)
{
    // An installed file is turned into a file URL, so callers get a link in either case.
    return installedManual.existsAsFile() ? juce::URL (installedManual).toString (false) : manualUrl;
}

juce::StringArray SettingsMenu::openerSearchDirs()
{
    juce::StringArray dirs;
    dirs.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});
    dirs.add ("/etc/alternatives");
    // Doubled colons in PATH, as in "/usr/bin::/bin", leave empty entries that name no folder.
    dirs.removeEmptyStrings();
    return dirs;
}

bool SettingsMenu::canOpenLinks (const juce::StringArray& searchDirs)
{
    // The programs the framework's launcher tries, in its order.
    const char* const openers[] = { "xdg-open", "x-www-browser", "firefox", "mozilla", "google-chrome",
                                    "chromium-browser", "opera", "konqueror" };
    for (const auto& dir : searchDirs)
        for (const char* name : openers)
            if (juce::File::isAbsolutePath (dir) && juce::File (dir).getChildFile (name).existsAsFile())
                return true;
    return false;
}

bool SettingsMenu::openLink (const juce::String& url)
{
#if JUCE_LINUX || JUCE_BSD
    // Has to run before the launch, whose result does not show whether a program was found. Other
    // platforms go straight to the launcher and return its result.
    if (! canOpenLinks())
        return false;
#endif
    return juce::URL (url).launchInDefaultBrowser();
}
