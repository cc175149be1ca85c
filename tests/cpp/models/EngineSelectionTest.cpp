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
    struct Case
    {
        const char* name;
        int mode;
        bool standard, offline;
        int bounce;
        void (*unload) (LoadedEngines&);
        E tube, trans;
        int effectiveMode;
    };
    auto none = [] (LoadedEngines&) {};
    const Case cases[] {
        { "Standard", 0, true, false, 0, none, E::staticCurve, E::staticCurve, 0 },
        { "Standard mode without the switch", 0, false, false, 0, none, E::lstm32, E::lstm32, 0 },
        { "Hybrid with the switch on", 1, true, false, 0, none, E::staticCurve, E::staticCurve, 1 },
        { "Hybrid", 1, false, false, 0, none, E::film16, E::film16, 1 },
        { "Professional", 2, false, false, 0, none, E::lstm32, E::lstm32, 2 },
        { "Professional+", 3, false, false, 0, none, E::lstm64, E::lstm64, 3 },
        { "Extreme", 4, false, false, 0, none, E::lstm96, E::lstm96, 4 },
        { "Hybrid+", 5, false, false, 0, none, E::film24, E::film24, 5 },
        { "Hybrid-", 6, false, false, 0, none, E::film8, E::film8, 6 },
        { "bounce Extreme offline from Standard", 0, true, true, 5, none, E::lstm96, E::lstm96, 4 },
        { "bounce ignored while realtime", 0, true, false, 5, none, E::staticCurve, E::staticCurve, 0 },
        { "bounce Match Realtime", 6, false, true, 0, none, E::film8, E::film8, 6 },
        { "bounce Hybrid, transformer FiLM missing", 2, false, true, 1, [] (LoadedEngines& l) { l.transFilm16 = false; }, E::film16, E::lstm32, 1 },
        { "bounce whose tube engine is missing keeps the realtime rule", 0, true, true, 2, [] (LoadedEngines& l) { l.tubeFilm24 = false; }, E::staticCurve, E::staticCurve, 0 },
        { "bounce Hybrid-", 3, false, true, 6, none, E::film8, E::film8, 6 },
        { "bounce Professional", 5, false, true, 3, none, E::lstm32, E::lstm32, 2 },
        { "bounce Professional+", 0, true, true, 4, none, E::lstm64, E::lstm64, 3 },
        { "Professional+, transformer 64 missing", 3, false, false, 0, [] (LoadedEngines& l) { l.transLstm64 = false; }, E::lstm64, E::lstm32, 3 },
        { "Extreme, tube 96 missing", 4, false, false, 0, [] (LoadedEngines& l) { l.tubeLstm96 = false; }, E::lstm32, E::lstm96, 4 },
        { "Hybrid+, tube FiLM missing", 5, false, false, 0, [] (LoadedEngines& l) { l.tubeFilm24 = false; }, E::lstm32, E::film24, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineInputs in;
        in.mode = c.mode;
        in.standard = c.standard;
        in.offline = c.offline;
        in.bounce = c.bounce;
        in.tubeActive = in.transActive = true;
        in.loaded = everything();
        c.unload (in.loaded);
        const auto choice = resolveEngines (in);
        EXPECT_EQ (choice.effectiveMode, c.effectiveMode);
        EXPECT_EQ (tubeEngine (choice, in.loaded), c.tube);
        EXPECT_EQ (transformerEngine (choice, in.loaded), c.trans);
    }
}

TEST (EngineSelection, StageAtRestRunsNoFilmBlock)
{
    EngineInputs in;
    in.mode = 1;
    in.loaded = everything();
    in.tubeActive = false;
    in.transActive = true;
    const auto choice = resolveEngines (in);
    EXPECT_EQ (choice.tubeFilm, FilmSize::none);
    EXPECT_EQ (choice.transFilm, FilmSize::channels16);
}
