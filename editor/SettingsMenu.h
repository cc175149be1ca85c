#pragma once

#include "editor/ModelModeSelector.h"
#include "models/EngineSelection.h"
#include "plugin/ProcessorSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The settings button's pop-up menu: building it from the current settings, and what a chosen
// item changes. The editor shows the menu and carries out the returned action.
class SettingsMenu
{
public:
    // Item IDs.
    static constexpr int manualId = 3;
    static constexpr int aboutId = 4;
    static constexpr int refLevelMinus20Id = 10; // refLevel 0
    static constexpr int refLevelMinus18Id = 11; // refLevel 1, the default
    static constexpr int secretModeId = 20;
    static constexpr int editWhileBypassedId = 21;
    static constexpr int valueEditId = 22;
    static constexpr int clipperBiasId = 23;
    static constexpr int autoOversamplingId = 30;
    static constexpr int bounceFirstId = 31; // "Match Realtime"; bounceModel = ID - bounceFirstId
    static constexpr int bounceLastId = 37;
    static constexpr int windowSizeBaseId = 200; // + scale in percent
    static constexpr int windowSizeLastId = 399;

    static constexpr std::array<int, 10> windowScales { 75, 80, 90, 100, 110, 120, 125, 130, 140, 150 };
    static constexpr int defaultScale = 100;

    // Chosen or enabled items start with the filled circle, the others with the open one.
    static inline const juce::String chosenPrefix = juce::String::fromUTF8 ("\xe2\x97\x8f  ");
    static inline const juce::String otherPrefix = juce::String::fromUTF8 ("\xe2\x97\x8b  ");

    // Bounce Quality: bounceModel 0 follows the realtime mode, 1..6 force these model modes.
    static constexpr const char* matchRealtimeLabel = "Match Realtime";
    static constexpr std::array<int, bounceLastId - bounceFirstId> bounceModes {
        ModelModeSelector::hybrid, ModelModeSelector::hybridPlus, ModelModeSelector::professional,
        ModelModeSelector::professionalPlus, ModelModeSelector::extreme, ModelModeSelector::hybridMinus
    };

    static inline const juce::String manualUrl { "https://pellucine.com/krm-717-veltrane/manual" };
    static inline const juce::String homePageUrl { "https://pellucine.com/krm-717-veltrane" };

    static juce::PopupMenu build (const ProcessorSettings&, const LoadedEngines&);

    // The item's label and whether it can be chosen: a Hybrid model only while its tube engine
    // is loaded (an offline render would ignore it otherwise).
    static juce::String bounceLabel (int bounceModel);
    static bool isBounceModelAvailable (int bounceModel, const LoadedEngines&);

    enum class Action
    {
        none,
        openManual,
        showAbout,
        resize,       // to windowSizeFor (scale, row 2 expanded)
        secretModeOff // proPlusEnabled went from on to off: the model mode may need a fallback
    };
    struct Outcome
    {
        Action action = Action::none;
        int scale = 0;
    };

    // Applies a chosen item to the settings; 0 (dismissed) and unknown IDs change nothing.
    static Outcome apply (int itemId, ProcessorSettings&);

    static juce::Rectangle<int> windowSizeFor (int scale, bool expanded);

    // Where the packages install the manual; "Manual" opens it when it is there.
    static inline const juce::String installedManualPath { "/usr/share/doc/veltrane/manual.html" };
    // The local manual when that file exists, the web page otherwise.
    static juce::String manualLink (const juce::File& installedManual = juce::File (installedManualPath));
    // True when a program that opens links is on the search path (launching cannot tell: it
    // starts a shell that may find none).
    static bool canOpenLinks (const juce::StringArray& searchDirs = openerSearchDirs());
    // The search path and the system's alternatives folder.
    static juce::StringArray openerSearchDirs();
    // Opens the link in the default browser; false, with nothing started, when no program can.
    static bool openLink (const juce::String& url);
};
