#pragma once

// Which engine computes the tube and the transformer stage in a block: from the model mode,
// the standard switch, the offline-render choice and which model documents loaded.
//
// Model modes: 0 Standard, 1 Hybrid (FiLM 16), 2 Professional (LSTM 32), 3 Professional+
// (LSTM 64), 4 Extreme (LSTM 96), 5 Hybrid+ (FiLM 24), 6 Hybrid- (FiLM 8).
enum class StageEngine
{
    staticCurve,
    lstm32,
    lstm64,
    lstm96,
    film16,
    film24,
    film8
};

enum class FilmSize
{
    none,
    channels16,
    channels24,
    channels8
};

// Loaded flags per engine, separately for the tube and the transformer pair.
struct LoadedEngines
{
    bool tubeLstm32 = false, transLstm32 = false;
    bool tubeLstm64 = false, transLstm64 = false;
    bool tubeLstm96 = false, transLstm96 = false;
    bool tubeFilm16 = false, transFilm16 = false;
    bool tubeFilm24 = false, transFilm24 = false;
    bool tubeFilm8 = false, transFilm8 = false;
};

struct EngineInputs
{
    int mode = 0;        // modelMode choice index
    bool standard = false;
    bool offline = false;
    int bounce = 0;      // 0 follows the realtime rule; 1..6 force an engine while rendering offline
    bool tubeActive = false;
    bool transActive = false;
    LoadedEngines loaded;
};

struct EngineChoice
{
    bool staticCurves = false;
    int effectiveMode = 0;
    FilmSize tubeFilm = FilmSize::none;
    FilmSize transFilm = FilmSize::none;
};

EngineChoice resolveEngines (const EngineInputs& in) noexcept;

// The engine of each stage for its per-sample loop (the FiLM block stage, if any, has run).
StageEngine tubeEngine (const EngineChoice& choice, const LoadedEngines& loaded) noexcept;
StageEngine transformerEngine (const EngineChoice& choice, const LoadedEngines& loaded) noexcept;
