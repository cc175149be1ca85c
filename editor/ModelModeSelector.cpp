/*
 * Decides which mode a click on the toggle leads to, and keeps one remembered sub-mode for each of
 * the two sides. click() first stores the current mode, then either steps through the sub-modes of
 * the position already chosen or goes to the remembered one of another side. The answer is a
 * ClickResult that the caller has to write to the parameters, as nothing here does so. Entering
 * the Professional side takes two steps unless the warning was accepted before: click() asks for
 * the dialog, and applyWarningAccepted() then gives the mode.
 */
#include "editor/ModelModeSelector.h"
#include "editor/EditorPalette.h"

namespace
{
// Names and colours by modelMode choice index.
const std::array<const char*, ModelModeSelector::numModes> modeNames {
    "Standard", "Hybrid", "Professional", "Professional+", "Extreme", "Hybrid+", "Hybrid-"
};
// The entries must keep the order of the Mode enum, because colourOf() uses the mode as the index:
// hybridPlus = 5 picks 0xFFFFC107. A mode added without an entry here would still compile and get
// colour 0.
constexpr std::array<juce::uint32, ModelModeSelector::numModes> modeColours {
    EditorPalette::accent, // Standard
    0xFF4DB6AC,            // Hybrid
    0xFFFF8800,            // Professional
    0xFFE91E70,            // Professional+
    EditorPalette::hot,    // Extreme
    0xFFFFC107,            // Hybrid+
    0xFF1976D2,            // Hybrid-
};

bool isValidMode (int mode) noexcept
{
    return mode >= 0 && mode < ModelModeSelector::numModes;
}
} // namespace

ModelModeSelector::ModelModeSelector (const LoadedEngines& loadedEngines)
    : loaded (loadedEngines)
{
}

// An unknown index counts as not available, which sends the side-mode methods to their fallback.
bool ModelModeSelector::isAvailable (int mode) const
{
    switch (mode)
    {
        case standard: return true;
        case hybrid: return loaded.tubeFilm16;
        case hybridPlus: return loaded.tubeFilm24;
        case hybridMinus: return loaded.tubeFilm8;
        case professional: return loaded.tubeLstm32;
        case professionalPlus: return loaded.tubeLstm64;
        case extreme: return loaded.tubeLstm96;
        default: return false;
    }
}

bool ModelModeSelector::needsSecretMode (int mode) noexcept
{
    return mode == hybridPlus || mode == professionalPlus || mode == extreme;
}

// The standard flag wins over the mode: professional with standardOn set still sits at
// standardPosition. Unknown modes land there too.
int ModelModeSelector::positionOf (int mode, bool standardOn) noexcept
{
    if (standardOn)
        return standardPosition;
    switch (mode)
    {
        case hybrid:
        case hybridPlus:
        case hybridMinus:
            return hybridPosition;
        case professional:
        case professionalPlus:
        case extreme:
            return professionalPosition;
        default:
            return standardPosition;
    }
}

void ModelModeSelector::syncFrom (int mode)
{
    // Passing false finds the side the mode itself belongs to, whatever the standard flag says.
    const int side = positionOf (mode, false);
    if (side == hybridPosition)
        rememberedHybrid = mode;
    else if (side == professionalPosition)
        rememberedProfessional = mode;
}

// Checks the remembered mode in two steps. With Hybrid+ remembered and Secret Mode off, the mode
// becomes Hybrid-; if that engine did not load either, the result is Hybrid.
int ModelModeSelector::hybridSideMode (bool proPlusEnabled) const
{
    int mode = rememberedHybrid;
    if (needsSecretMode (mode) && ! proPlusEnabled)
        mode = initialHybridMode;
    return isAvailable (mode) ? mode : hybrid;
}

int ModelModeSelector::professionalSideMode (bool proPlusEnabled) const
{
    int mode = rememberedProfessional;
    if (needsSecretMode (mode) && ! proPlusEnabled)
        mode = initialProfessionalMode;
    return isAvailable (mode) ? mode : professional;
}

// The cycle is Hybrid-, Hybrid, Hybrid+ and back to Hybrid-. Without Secret Mode, or without the
// Hybrid+ engine, it is Hybrid- and Hybrid in turn.
int ModelModeSelector::nextHybridMode (int currentMode, bool proPlusEnabled) const
{
    switch (currentMode)
    {
        case hybridMinus: return isAvailable (hybrid) ? hybrid : hybridMinus;
        case hybrid: return proPlusEnabled && isAvailable (hybridPlus) ? hybridPlus : hybridMinus;
        default: return hybridMinus;
    }
}

int ModelModeSelector::nextProfessionalMode (int currentMode, bool proPlusEnabled) const
{
    // Without Secret Mode this side has nothing to cycle through; returning the same mode makes
    // resultFor() report no change.
    if (! proPlusEnabled)
        return currentMode;
    switch (currentMode)
    {
        case professional: return isAvailable (professionalPlus) ? professionalPlus : professional;
        case professionalPlus: return isAvailable (extreme) ? extreme : professional;
        default: return professional;
    }
}

ModelModeSelector::ClickResult ModelModeSelector::resultFor (int newMode, int currentMode, bool standardOn)
{
    ClickResult result;
    result.mode = newMode;
    result.standard = newMode == standard;
    // The flag counts as well as the mode: going to Hybrid while the mode is already Hybrid but
    // standardOn is set must still be written, to clear the flag.
    result.changes = newMode != currentMode || result.standard != standardOn;
    if (result.changes)
        syncFrom (newMode);
    return result;
}

ModelModeSelector::ClickResult ModelModeSelector::click (int position, int currentMode, bool standardOn,
                                                         bool proPlusEnabled, bool warningAccepted)
{
    // The host may have moved the mode since the last sync; the side left behind keeps it.
    if (! standardOn)
        syncFrom (currentMode);

    // Carries the current values, with changes left false, for the paths where nothing is to be
    // written.
    ClickResult unchanged;
    unchanged.mode = currentMode;
    unchanged.standard = standardOn;

    // A click on the position already shown steps to the next sub-mode. The warning is not asked
    // for here, only on entering the Professional side from elsewhere.
    if (position == positionOf (currentMode, standardOn))
    {
        if (position == hybridPosition)
            return resultFor (nextHybridMode (currentMode, proPlusEnabled), currentMode, standardOn);
        if (position == professionalPosition)
            return resultFor (nextProfessionalMode (currentMode, proPlusEnabled), currentMode, standardOn);
        return unchanged;
    }

    switch (position)
    {
        case standardPosition:
            return resultFor (standard, currentMode, standardOn);
        case hybridPosition:
            return resultFor (hybridSideMode (proPlusEnabled), currentMode, standardOn);
        case professionalPosition:
            if (! warningAccepted)
            {
                // Only the request is returned; the caller shows the dialog and calls
                // applyWarningAccepted() on acceptance.
                unchanged.needsWarning = true;
                return unchanged;
            }
            return resultFor (professionalSideMode (proPlusEnabled), currentMode, standardOn);
        default:
            return unchanged;
    }
}

ModelModeSelector::ClickResult ModelModeSelector::applyWarningAccepted (int currentMode, bool proPlusEnabled)
{
    // A Professional sub-mode the host chose while the dialog was open counts as the remembered one.
    syncFrom (currentMode);
    const int mode = professionalSideMode (proPlusEnabled);
    // Stores the mode really chosen, which can differ from the remembered one: Professional+ with
    // Secret Mode off has become Professional.
    syncFrom (mode);

    ClickResult result;
    result.changes = true; // standardMode may be on even when the mode already matches
    result.mode = mode;
    result.standard = false;
    return result;
}

// Cleans both memories, not just the active side's, so a later click cannot bring back a mode that
// needs Secret Mode. The current mode is mapped separately: Extreme returns Professional, Hybrid+
// returns Hybrid-, and the others come back as they are.
int ModelModeSelector::secretModeTurnedOff (int currentMode)
{
    if (needsSecretMode (rememberedHybrid))
        rememberedHybrid = initialHybridMode;
    if (needsSecretMode (rememberedProfessional))
        rememberedProfessional = initialProfessionalMode;

    switch (currentMode)
    {
        case hybridPlus: return hybridMinus;
        case professionalPlus:
        case extreme: return professional;
        default: return currentMode;
    }
}

// The active side shows currentMode and not the memory, since the host may have changed the mode
// without a syncFrom(). With mode Hybrid, standardOn false and untouched memories, the labels are
// Standard, Hybrid and Professional.
std::array<juce::String, 3> ModelModeSelector::labels (int currentMode, bool standardOn) const
{
    const int position = positionOf (currentMode, standardOn);
    return { nameOf (standard),
             nameOf (position == hybridPosition ? currentMode : rememberedHybrid),
             nameOf (position == professionalPosition ? currentMode : rememberedProfessional) };
}

// Makes the same choice as labels(), so that each name and its colour belong to the same mode.
std::array<juce::Colour, 3> ModelModeSelector::positionColours (int currentMode, bool standardOn) const
{
    const int position = positionOf (currentMode, standardOn);
    return { colourOf (standard),
             colourOf (position == hybridPosition ? currentMode : rememberedHybrid),
             colourOf (position == professionalPosition ? currentMode : rememberedProfessional) };
}

juce::String ModelModeSelector::nameOf (int mode)
{
    return isValidMode (mode) ? juce::String (modeNames[(size_t) mode]) : juce::String();
}

// An index out of range takes Standard's colour, where nameOf() gives an empty string.
juce::Colour ModelModeSelector::colourOf (int mode)
{
    return juce::Colour (modeColours[(size_t) (isValidMode (mode) ? mode : standard)]);
}
