#pragma once

#include "models/EngineSelection.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// What a click on the three-position model toggle (Standard, Hybrid side, Professional side)
// does to the modelMode and standardMode parameters. Pure logic: the editor owns the toggle,
// the dialog and the parameters, and asks here what to write.
class ModelModeSelector
{
public:
    // The modelMode choice indices.
    enum Mode
    {
        standard = 0,
        hybrid = 1,
        professional = 2,
        professionalPlus = 3,
        extreme = 4,
        hybridPlus = 5,
        hybridMinus = 6
    };
    static constexpr int numModes = 7;

    enum Position
    {
        standardPosition = 0,
        hybridPosition = 1,
        professionalPosition = 2
    };

    // Where each side starts on every opening of the editor.
    static constexpr int initialHybridMode = hybridMinus;
    static constexpr int initialProfessionalMode = professional;

    explicit ModelModeSelector (const LoadedEngines& loaded);

    // A mode is available when its tube engine loaded (Standard always is).
    bool isAvailable (int mode) const;
    // Hybrid+, Professional+ and Extreme are reachable only with Secret Mode on.
    static bool needsSecretMode (int mode) noexcept;

    static int positionOf (int mode, bool standardOn) noexcept;

    // Remembers mode as its side's sub-mode (Standard remembers nothing).
    void syncFrom (int mode);

    struct ClickResult
    {
        bool changes = false;      // write mode and standard to the parameters
        bool needsWarning = false; // show the Professional Mode dialog first; nothing changes yet
        int mode = 0;
        bool standard = false;
    };

    ClickResult click (int position, int currentMode, bool standardOn, bool proPlusEnabled, bool warningAccepted);
    // The Professional position's result once the warning was accepted.
    ClickResult applyWarningAccepted (int currentMode, bool proPlusEnabled);

    // The mode to switch to when Secret Mode goes off; the remembered sub-modes drop what needs it too.
    int secretModeTurnedOff (int currentMode);

    std::array<juce::String, 3> labels (int currentMode, bool standardOn) const;
    std::array<juce::Colour, 3> positionColours (int currentMode, bool standardOn) const;

    static juce::String nameOf (int mode);
    static juce::Colour colourOf (int mode);

private:
    // The sub-mode a side takes when it is chosen from another position.
    int hybridSideMode (bool proPlusEnabled) const;
    int professionalSideMode (bool proPlusEnabled) const;
    int nextHybridMode (int currentMode, bool proPlusEnabled) const;
    int nextProfessionalMode (int currentMode, bool proPlusEnabled) const;
    ClickResult resultFor (int newMode, int currentMode, bool standardOn);

    LoadedEngines loaded;
    int rememberedHybrid = initialHybridMode;
    int rememberedProfessional = initialProfessionalMode;
};
