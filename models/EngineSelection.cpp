/*
 * Settles in two steps which engine computes the tube and the transformer stage. resolveEngines
 * first fixes the mode, the static-curve flag and a FiLM size per stage; tubeEngine or
 * transformerEngine then turns that choice into one engine for its stage. The functions keep no
 * state, so both steps need the same loaded flags to agree.
 */
#include "models/EngineSelection.h"

namespace
{
// The mode each bounce setting forces while rendering offline (setting 0 follows the realtime rule).
constexpr int bounceSettings = 7;
// The order differs from ModelMode, so a setting can't be cast to a mode: setting 2 is hybridPlus,
// while mode index 2 is professional.
constexpr ModelMode bounceMode[bounceSettings] = { ModelMode::standard, ModelMode::hybrid, ModelMode::hybridPlus, ModelMode::professional,
                                                   ModelMode::professionalPlus, ModelMode::extreme, ModelMode::hybridMinus };

bool tubeEngineLoaded (ModelMode mode, const LoadedEngines& l) noexcept
{
    switch (mode)
    {
        case ModelMode::hybrid: return l.tubeFilm16;
        case ModelMode::professional: return l.tubeLstm32;
        case ModelMode::professionalPlus: return l.tubeLstm64;
        case ModelMode::extreme: return l.tubeLstm96;
        case ModelMode::hybridPlus: return l.tubeFilm24;
        case ModelMode::hybridMinus: return l.tubeFilm8;
        case ModelMode::standard: break;
    }
    return false;
}

FilmSize filmOfMode (ModelMode mode) noexcept
{
    switch (mode)
    {
        case ModelMode::hybrid: return FilmSize::channels16;
        case ModelMode::hybridPlus: return FilmSize::channels24;
        case ModelMode::hybridMinus: return FilmSize::channels8;
        case ModelMode::standard:
        case ModelMode::professional:
        case ModelMode::professionalPlus:
        case ModelMode::extreme: break;
    }
    return FilmSize::none;
}

bool filmLoaded (FilmSize size, bool tube, const LoadedEngines& l) noexcept
{
    switch (size)
    {
        case FilmSize::channels16: return tube ? l.tubeFilm16 : l.transFilm16;
        case FilmSize::channels24: return tube ? l.tubeFilm24 : l.transFilm24;
        case FilmSize::channels8: return tube ? l.tubeFilm8 : l.transFilm8;
        case FilmSize::none: break;
    }
    return false;
}

// The order of the tests is the priority: static curves beat FiLM, and FiLM beats the LSTM sizes.
StageEngine stageEngine (const EngineChoice& c, FilmSize film, bool loaded64, bool loaded96) noexcept
{
    if (c.staticCurves)
        return StageEngine::staticCurve;
    switch (film)
    {
        case FilmSize::channels16: return StageEngine::film16;
        case FilmSize::channels24: return StageEngine::film24;
        case FilmSize::channels8: return StageEngine::film8;
        case FilmSize::none: break;
    }
    if (c.effectiveMode == ModelMode::professionalPlus && loaded64)
        return StageEngine::lstm64;
    if (c.effectiveMode == ModelMode::extreme && loaded96)
        return StageEngine::lstm96;
    // Also the fallback when the wanted engine was not loaded or a FiLM stage was inactive:
    // extreme without its LSTM 96 gives lstm32.
    return StageEngine::lstm32;
}
} // namespace

EngineChoice resolveEngines (const EngineInputs& in) noexcept
{
    EngineChoice c;
    c.staticCurves = in.standard;
    c.effectiveMode = in.mode;

    // The range tests must come before the array is indexed. If the forced tube engine is not
    // loaded, the realtime mode and the standard switch both stay in force.
    if (in.offline && in.bounce >= 1 && in.bounce < bounceSettings && tubeEngineLoaded (bounceMode[in.bounce], in.loaded))
    {
        c.effectiveMode = bounceMode[in.bounce];
        // A forced mode overrides the standard switch too; otherwise stageEngine would still
        // return the static curve.
        c.staticCurves = false;
    }

    const FilmSize film = filmOfMode (c.effectiveMode);
    if (film != FilmSize::none && ! c.staticCurves)
    {
        // Each stage is decided alone: in hybrid with only tubeFilm16 loaded and both stages
        // active, the tube gets film16 and the transformer lstm32.
        if (in.tubeActive && filmLoaded (film, true, in.loaded))
            c.tubeFilm = film;
        if (in.transActive && filmLoaded (film, false, in.loaded))
            c.transFilm = film;
    }
    return c;
}

StageEngine tubeEngine (const EngineChoice& choice, const LoadedEngines& loaded) noexcept
{
    return stageEngine (choice, choice.tubeFilm, loaded.tubeLstm64, loaded.tubeLstm96);
}

StageEngine transformerEngine (const EngineChoice& choice, const LoadedEngines& loaded) noexcept
{
    return stageEngine (choice, choice.transFilm, loaded.transLstm64, loaded.transLstm96);
}
