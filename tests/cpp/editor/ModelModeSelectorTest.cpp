/*
 * Replays click sequences on a three-position mode toggle and checks mode, labels and colours
 * after each click. ToggleModel plays the editor's part: it holds the mode, the standard flag, the
 * Secret Mode switch and the warning state, passes them to the selector on a click and stores what
 * comes back. The selector remembers a sub-mode for the Hybrid and the Professional side, so it is
 * synced from the starting mode first, and the steps of a sequence depend on their order. Further
 * tests cover Secret Mode being turned off and the fixed names and colours.
 */
#include "editor/ModelModeSelector.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using M = ModelModeSelector;

// Starts with each listed engine present, so a test clears just the flags it is about.
LoadedEngines allLoaded()
{
    LoadedEngines e;
    e.tubeLstm32 = e.tubeLstm64 = e.tubeLstm96 = e.tubeFilm16 = e.tubeFilm24 = e.tubeFilm8 = true;
    e.transLstm32 = e.transLstm64 = e.transLstm96 = e.transFilm16 = e.transFilm24 = e.transFilm8 = true;
    return e;
}

// How a step answers the dialog. The value none is for clicks that should show no dialog; if one
// appears anyway, click() treats it like cancel.
enum class Answer
{
    none,
    ok,
    cancel
};

// The toggle as the editor drives it: parameters, Secret Mode and the warning accepted once per editor.
struct ToggleModel
{
    ToggleModel (const LoadedEngines& loaded, bool secretMode, int startMode = M::standard, bool startStandard = true)
        : selector (loaded), mode (startMode), standard (startStandard), proPlus (secretMode)
    {
        // Gives the selector the starting mode before the first click. A start in Extreme, for
        // example, has to show Extreme as the Professional label from the first step on.
        selector.syncFrom (mode);
    }

    // Returns whether the Professional Mode dialog was shown.
    bool click (int position, Answer answer)
    {
        auto result = selector.click (position, mode, standard, proPlus, warningAccepted);
        const bool shown = result.needsWarning;
        if (shown)
        {
            // A click that needs the warning must not carry a change yet: the mode may move only
            // after the dialog is accepted.
            EXPECT_FALSE (result.changes);
            if (answer != Answer::ok)
                return true;
            // Set only on OK, so a cancelled dialog comes up again. In ClicksWithoutSecretMode the
            // click on position 2 shows it for cancel, shows it again for ok, and not after that.
            warningAccepted = true;
            result = selector.applyWarningAccepted (mode, proPlus);
        }
        if (result.changes)
        {
            mode = result.mode;
            standard = result.standard;
        }
        return shown;
    }

    // Holds the remembered sub-modes, so the same ToggleModel has to live through a whole
    // sequence.
    ModelModeSelector selector;
    int mode;
    bool standard;
    bool proPlus;
    bool warningAccepted = false;
};

// One click and the state expected after it. The labels are checked for the inactive side too,
// which shows what the selector remembers there.
struct Step
{
    int position;
    Answer answer;
    bool dialogShown;
    int mode;
    bool standard;
    const char* hybridLabel;
    const char* professionalLabel;
};

// Inverse of nameOf() by linear search, needed because labels() returns text. A result of -1 means
// that the label names no mode.
int modeNamed (const juce::String& name)
{
    for (int m = 0; m < M::numModes; ++m)
        if (M::nameOf (m) == name)
            return m;
    return -1;
}

// Works on the caller's toggle, so a second call continues where the first one ended.
// SecretModeOffFallsBack uses this to change the state between two runs.
void runSequence (ToggleModel& toggle, const std::vector<Step>& steps)
{
    int index = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE ("step " + std::to_string (index++) + ": click " + std::to_string (s.position));
        EXPECT_EQ (toggle.click (s.position, s.answer), s.dialogShown);
        EXPECT_EQ (toggle.mode, s.mode);
        EXPECT_EQ (toggle.standard, s.standard);

        const auto labels = toggle.selector.labels (toggle.mode, toggle.standard);
        EXPECT_EQ (labels[0], "Standard");
        EXPECT_EQ (labels[1], s.hybridLabel);
        EXPECT_EQ (labels[2], s.professionalLabel);

        // Each position is drawn in the colour of the mode it names.
        const auto colours = toggle.selector.positionColours (toggle.mode, toggle.standard);
        // Goes from label to mode to colour. While Professional is active and Hybrid- is
        // remembered, position 1 must still have the colour of Hybrid-.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (colours[i], M::colourOf (modeNamed (labels[i]))) << labels[i];
    }
}

constexpr auto none = Answer::none;
constexpr auto ok = Answer::ok;
constexpr auto cancel = Answer::cancel;
} // namespace

TEST (ModelModeSelector, ClicksWithoutSecretMode)
{
    ToggleModel toggle (allLoaded(), false);
    // clang-format off
    runSequence (toggle, {
        { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" },
        { 1, none, false, M::hybrid, false, "Hybrid", "Professional" },
        { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" }, // no Hybrid+ without Secret Mode
        { 1, none, false, M::hybrid, false, "Hybrid", "Professional" },
        { 2, cancel, true, M::hybrid, false, "Hybrid", "Professional" },       // Cancel changes nothing
        { 2, ok, true, M::professional, false, "Hybrid", "Professional" },
        { 2, none, false, M::professional, false, "Hybrid", "Professional" },  // no cycling without Secret Mode
        { 1, none, false, M::hybrid, false, "Hybrid", "Professional" },        // remembered sub-mode
        { 2, none, false, M::professional, false, "Hybrid", "Professional" },  // the dialog only once
        { 0, none, false, M::standard, true, "Hybrid", "Professional" },
        { 0, none, false, M::standard, true, "Hybrid", "Professional" },
    });
    // clang-format on
}

TEST (ModelModeSelector, ClicksWithSecretMode)
{
    // The Hybrid side cycles through Hybrid-, Hybrid and Hybrid+, the Professional side through
    // Professional, Professional+ and Extreme, and both wrap around. Coming back from the other
    // side restores the remembered sub-mode without advancing it: from Hybrid+, the click on
    // position 2 gives Professional+ again, not Extreme.
    ToggleModel toggle (allLoaded(), true);
    // clang-format off
    runSequence (toggle, {
        { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" },
        { 1, none, false, M::hybrid, false, "Hybrid", "Professional" },
        { 1, none, false, M::hybridPlus, false, "Hybrid+", "Professional" },
        { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" },
        { 1, none, false, M::hybrid, false, "Hybrid", "Professional" },
        { 1, none, false, M::hybridPlus, false, "Hybrid+", "Professional" },
        { 2, ok, true, M::professional, false, "Hybrid+", "Professional" },
        { 2, none, false, M::professionalPlus, false, "Hybrid+", "Professional+" },
        { 2, none, false, M::extreme, false, "Hybrid+", "Extreme" },
        { 2, none, false, M::professional, false, "Hybrid+", "Professional" },
        { 2, none, false, M::professionalPlus, false, "Hybrid+", "Professional+" },
        { 1, none, false, M::hybridPlus, false, "Hybrid+", "Professional+" },
        { 2, none, false, M::professionalPlus, false, "Hybrid+", "Professional+" },
        { 0, none, false, M::standard, true, "Hybrid+", "Professional+" },
    });
    // clang-format on
}

TEST (ModelModeSelector, MissingEnginesAreSkipped)
{
    {
        SCOPED_TRACE ("no FiLM 16, no 64-unit LSTM");
        auto loaded = allLoaded();
        // Hybrid needs tubeFilm16 and Professional+ needs tubeLstm64. The engines of Hybrid+ and
        // Extreme are still loaded, yet the rows expect the cycle to return to its first entry at
        // the gap instead of jumping over it.
        loaded.tubeFilm16 = false;
        loaded.tubeLstm64 = false;
        ToggleModel toggle (loaded, true);
        // clang-format off
        runSequence (toggle, {
            { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" },
            { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" }, // stays: Hybrid is missing
            { 2, ok, true, M::professional, false, "Hybrid-", "Professional" },
            { 2, none, false, M::professional, false, "Hybrid-", "Professional" }, // Professional+ is missing
        });
        // clang-format on
    }
    {
        SCOPED_TRACE ("no FiLM 24, no 96-unit LSTM");
        auto loaded = allLoaded();
        // Here the last entry of each cycle is missing, so it wraps one step early: Hybrid goes
        // back to Hybrid-, and Professional+ back to Professional.
        loaded.tubeFilm24 = false;
        loaded.tubeLstm96 = false;
        ToggleModel toggle (loaded, true);
        // clang-format off
        runSequence (toggle, {
            { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" },
            { 1, none, false, M::hybrid, false, "Hybrid", "Professional" },
            { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" }, // Hybrid+ is missing
            { 2, ok, true, M::professional, false, "Hybrid-", "Professional" },
            { 2, none, false, M::professionalPlus, false, "Hybrid-", "Professional+" },
            { 2, none, false, M::professional, false, "Hybrid-", "Professional" }, // Extreme is missing
        });
        // clang-format on
    }
    {
        SCOPED_TRACE ("no FiLM 8: the Hybrid side opens on Hybrid");
        auto loaded = allLoaded();
        loaded.tubeFilm8 = false;
        ToggleModel toggle (loaded, false);
        // clang-format off
        runSequence (toggle, {
            { 1, none, false, M::hybrid, false, "Hybrid", "Professional" },
        });
        // clang-format on
    }
}

// The dialog guards entering the Professional side, not being there. Starting in Extreme, a click
// on position 2 shows nothing, but after a move to Hybrid- the way back asks for it.
TEST (ModelModeSelector, StartsFromTheHostsMode)
{
    // Extreme from a saved state while Secret Mode is off: no cycling, and the Professional side
    // does not come back to Extreme once left.
    ToggleModel toggle (allLoaded(), false, M::extreme, false);
    // clang-format off
    runSequence (toggle, {
        { 2, none, false, M::extreme, false, "Hybrid-", "Extreme" },
        { 1, none, false, M::hybridMinus, false, "Hybrid-", "Extreme" },
        { 2, ok, true, M::professional, false, "Hybrid-", "Professional" },
    });
    // clang-format on

    // Hybrid with standardMode on (host automation) sits at the Standard position.
    EXPECT_EQ (M::positionOf (M::hybrid, true), M::standardPosition);
    // The mode and the standard flag are separate values. With the flag already on, a click on
    // position 0 keeps mode Hybrid, and a click on position 1 clears the flag without cycling to
    // another sub-mode.
    ToggleModel automated (allLoaded(), false, M::hybrid, true);
    runSequence (automated, {
                                { 0, none, false, M::hybrid, true, "Hybrid", "Professional" },
                                { 1, none, false, M::hybrid, false, "Hybrid", "Professional" },
                            });
}

TEST (ModelModeSelector, SecretModeOffFallsBack)
{
    struct Case
    {
        int mode;
        int expected;
    };
    const Case cases[] = {
        { M::extreme, M::professional },
        { M::professionalPlus, M::professional },
        { M::hybridPlus, M::hybridMinus },
        { M::hybridMinus, M::hybridMinus },
        { M::hybrid, M::hybrid },
        { M::professional, M::professional },
        { M::standard, M::standard },
    };
    for (const auto& c : cases)
    {
        // A new selector for each case, so that no sub-mode remembered from the previous case can
        // affect the result.
        ModelModeSelector selector (allLoaded());
        selector.syncFrom (c.mode);
        EXPECT_EQ (selector.secretModeTurnedOff (c.mode), c.expected) << M::nameOf (c.mode).toStdString();
    }

    // The side that was left behind on a Secret Mode sub-mode drops it too.
    ToggleModel toggle (allLoaded(), true, M::extreme, false);
    // Marks the dialog as accepted. Otherwise the click back to position 2 in the second run would
    // show it, and the answer none would leave the mode unchanged.
    toggle.warningAccepted = true;
    // clang-format off
    runSequence (toggle, { { 1, none, false, M::hybridMinus, false, "Hybrid-", "Extreme" },
                           { 1, none, false, M::hybrid, false, "Hybrid", "Extreme" },
                           { 1, none, false, M::hybridPlus, false, "Hybrid+", "Extreme" } });
    // clang-format on
    toggle.proPlus = false;
    // Switching off takes two steps: later clicks must see proPlus as false, and the current mode
    // must be replaced by what the selector returns. Hybrid+ becomes Hybrid- here, and the next
    // click shows that the remembered Extreme has become Professional.
    toggle.mode = toggle.selector.secretModeTurnedOff (toggle.mode);
    // clang-format off
    runSequence (toggle, { { 2, none, false, M::professional, false, "Hybrid-", "Professional" },
                           { 1, none, false, M::hybridMinus, false, "Hybrid-", "Professional" } });
    // clang-format on
}

TEST (ModelModeSelector, NamesAndColoursByChoiceIndex)
{
    struct Row
    {
        // Plain numbers pin the index of each mode, so renumbering the constants fails here. The
        // index order is not the click order: the Hybrid side cycles through 6, 1, 5.
        int mode;
        const char* name;
        juce::uint32 colour;
    };
    const Row rows[] = {
        { 0, "Standard", 0xFF4FC3F7 },
        { 1, "Hybrid", 0xFF4DB6AC },
        { 2, "Professional", 0xFFFF8800 },
        { 3, "Professional+", 0xFFE91E70 },
        { 4, "Extreme", 0xFFE53935 },
        { 5, "Hybrid+", 0xFFFFC107 },
        { 6, "Hybrid-", 0xFF1976D2 },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (M::nameOf (r.mode), r.name);
        EXPECT_EQ (M::colourOf (r.mode).getARGB(), r.colour) << r.name;
    }
}
