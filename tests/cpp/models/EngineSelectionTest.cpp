/*
 * Checks how resolveEngines turns the mode, standard switch, bounce setting and loaded flags into
 * an engine for each stage. The table-driven test starts each row with all engines loaded, lets
 * the row drop one, then compares the effective mode and the engines that tubeEngine and
 * transformerEngine derive from the choice. The second test reads the choice's FiLM sizes directly
 * with one stage at rest.
 */
#include "models/EngineSelection.h"

#include <gtest/gtest.h>

namespace
{
LoadedEngines everything()
{
    LoadedEngines l;
    for (bool* f : { &l.tubeLstm32, &l.transLstm32, &l.tubeLstm64, &l.transLstm64, &l.tubeLstm96, &l.transLstm96,
                     &l.tubeFilm16, &l.transFilm16, &l.tubeFilm24, &l.transFilm24, &l.tubeFilm8, &l.transFilm8 })
        *f = true;
    return l;
}
} // namespace

TEST (EngineSelection, ResolvesEachStageOverModeStandardOfflineBounceAndLoadedFlags)
{
    using E = StageEngine;
    using M = ModelMode;
    struct Case
    {
        const char* name;
        ModelMode mode;
        bool standard, offline;
        // Counts only when offline is true: 0 keeps the realtime mode, while 5 selects Extreme
        // even with the standard switch on.
        int bounce;
        // A plain function pointer, so the lambdas in the table must capture nothing.
        void (*unload) (LoadedEngines&);
        E tube, trans;
        // Tells the mode apart from the engines: with the switch on, Hybrid stays hybrid although
        // both stages run staticCurve.
        ModelMode effectiveMode;
    };
    auto none = [] (LoadedEngines&) {};
    // A missing engine sends only its own stage to lstm32 and keeps the mode: Extreme without
    // tubeLstm96 gives lstm32 and lstm96. A bounce depends on its tube engine: bounce 2 without
    // tubeFilm24 falls back to the realtime result, yet bounce 1 without transFilm16 remains
    // hybrid.
    const Case cases[] {
        { "Standard", M::standard, true, false, 0, none, E::staticCurve, E::staticCurve, M::standard },
        { "Standard mode without the switch", M::standard, false, false, 0, none, E::lstm32, E::lstm32, M::standard },
        { "Hybrid with the switch on", M::hybrid, true, false, 0, none, E::staticCurve, E::staticCurve, M::hybrid },
        { "Hybrid", M::hybrid, false, false, 0, none, E::film16, E::film16, M::hybrid },
        { "Professional", M::professional, false, false, 0, none, E::lstm32, E::lstm32, M::professional },
        { "Professional+", M::professionalPlus, false, false, 0, none, E::lstm64, E::lstm64, M::professionalPlus },
        { "Extreme", M::extreme, false, false, 0, none, E::lstm96, E::lstm96, M::extreme },
        { "Hybrid+", M::hybridPlus, false, false, 0, none, E::film24, E::film24, M::hybridPlus },
        { "Hybrid-", M::hybridMinus, false, false, 0, none, E::film8, E::film8, M::hybridMinus },
        { "bounce Extreme offline from Standard", M::standard, true, true, 5, none, E::lstm96, E::lstm96, M::extreme },
        { "bounce ignored while realtime", M::standard, true, false, 5, none, E::staticCurve, E::staticCurve, M::standard },
        { "bounce Match Realtime", M::hybridMinus, false, true, 0, none, E::film8, E::film8, M::hybridMinus },
        { "bounce Hybrid, transformer FiLM missing", M::professional, false, true, 1, [] (LoadedEngines& l) { l.transFilm16 = false; }, E::film16, E::lstm32, M::hybrid },
        { "bounce whose tube engine is missing keeps the realtime rule", M::standard, true, true, 2, [] (LoadedEngines& l) { l.tubeFilm24 = false; }, E::staticCurve, E::staticCurve, M::standard },
        { "bounce Hybrid-", M::professionalPlus, false, true, 6, none, E::film8, E::film8, M::hybridMinus },
        { "bounce Professional", M::hybridPlus, false, true, 3, none, E::lstm32, E::lstm32, M::professional },
        { "bounce Professional+", M::standard, true, true, 4, none, E::lstm64, E::lstm64, M::professionalPlus },
        { "Professional+, transformer 64 missing", M::professionalPlus, false, false, 0, [] (LoadedEngines& l) { l.transLstm64 = false; }, E::lstm64, E::lstm32, M::professionalPlus },
        { "Extreme, tube 96 missing", M::extreme, false, false, 0, [] (LoadedEngines& l) { l.tubeLstm96 = false; }, E::lstm32, E::lstm96, M::extreme },
        { "Hybrid+, tube FiLM missing", M::hybridPlus, false, false, 0, [] (LoadedEngines& l) { l.tubeFilm24 = false; }, E::lstm32, E::film24, M::hybridPlus },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineInputs in;
        in.mode = c.mode;
        in.standard = c.standard;
        in.offline = c.offline;
        in.bounce = c.bounce;
        // The FiLM rows need both stages active, since a stage at rest is given no FiLM size.
        in.tubeActive = in.transActive = true;
        in.loaded = everything();
        // Has to follow the assignment above, which would otherwise set the dropped flag again.
        c.unload (in.loaded);
        const auto choice = resolveEngines (in);
        EXPECT_EQ (static_cast<int> (choice.effectiveMode), static_cast<int> (c.effectiveMode));
        EXPECT_EQ (tubeEngine (choice, in.loaded), c.tube);
        EXPECT_EQ (transformerEngine (choice, in.loaded), c.trans);
    }
}

TEST (EngineSelection, StageAtRestRunsNoFilmBlock)
{
    EngineInputs in;
    in.mode = ModelMode::hybrid;
    in.loaded = everything();
    in.tubeActive = false;
    in.transActive = true;
    const auto choice = resolveEngines (in);
    // All engines are loaded, so a missing network cannot be the cause of none here.
    EXPECT_EQ (choice.tubeFilm, FilmSize::none);
    EXPECT_EQ (choice.transFilm, FilmSize::channels16);
}
