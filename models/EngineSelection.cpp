#include "models/EngineSelection.h"

namespace
{
// The forced mode of each bounce setting, indexed by the setting.
constexpr int bounceMode[7] = { -1, 1, 5, 2, 3, 4, 6 };

bool tubeEngineLoaded (int mode, const LoadedEngines& l) noexcept
{
    switch (mode)
    {
        case 1: return l.tubeFilm16;
        case 2: return l.tubeLstm32;
        case 3: return l.tubeLstm64;
        case 4: return l.tubeLstm96;
        case 5: return l.tubeFilm24;
        case 6: return l.tubeFilm8;
        default: return false;
    }
}

FilmSize filmOfMode (int mode) noexcept
{
    switch (mode)
    {
        case 1: return FilmSize::channels16;
        case 5: return FilmSize::channels24;
        case 6: return FilmSize::channels8;
        default: return FilmSize::none;
    }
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
    if (c.effectiveMode == 3 && loaded64)
        return StageEngine::lstm64;
    if (c.effectiveMode == 4 && loaded96)
        return StageEngine::lstm96;
    return StageEngine::lstm32;
}
} // namespace

EngineChoice resolveEngines (const EngineInputs& in) noexcept
{
    EngineChoice c;
    c.staticCurves = in.standard;
    c.effectiveMode = in.mode;

    if (in.offline && in.bounce >= 1 && in.bounce <= 6 && tubeEngineLoaded (bounceMode[in.bounce], in.loaded))
    {
        c.effectiveMode = bounceMode[in.bounce];
        c.staticCurves = false;
    }

    const FilmSize film = filmOfMode (c.effectiveMode);
    if (film != FilmSize::none && ! c.staticCurves)
    {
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
