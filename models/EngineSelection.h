#pragma once

// Which engine computes the tube and the transformer stage in a block: from the model mode,
// the standard switch, the offline-render choice and which model documents loaded.

// The modelMode choice, in the parameter's order (saved projects store the index).
enum class ModelMode
{
    standard,         // static curves with the standard switch on, else LSTM 32
    hybrid,           // FiLM 16
    professional,     // LSTM 32
    professionalPlus, // LSTM 64
    extreme,          // LSTM 96
    hybridPlus,       // FiLM 24
    hybridMinus       // FiLM 8
};

constexpr int modelModeCount = 7;

// A choice index as a mode; an index out of range reads as Standard.
constexpr ModelMode modelModeFromIndex (int index) noexcept
{
    return index >= 0 && index < modelModeCount ? static_cast<ModelMode> (index) : ModelMode::standard;
}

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
    ModelMode mode = ModelMode::standard;
    bool standard = false;
    bool offline = false;
    int bounce = 0; // 0 follows the realtime rule; 1..6 force an engine while rendering offline
    bool tubeActive = false;
    bool transActive = false;
    LoadedEngines loaded;
};

struct EngineChoice
{
    bool staticCurves = false;
    ModelMode effectiveMode = ModelMode::standard;
    FilmSize tubeFilm = FilmSize::none;
    FilmSize transFilm = FilmSize::none;
};

EngineChoice resolveEngines (const EngineInputs& in) noexcept;

// The engine of each stage for its per-sample loop (the FiLM block stage, if any, has run).
StageEngine tubeEngine (const EngineChoice& choice, const LoadedEngines& loaded) noexcept;
StageEngine transformerEngine (const EngineChoice& choice, const LoadedEngines& loaded) noexcept;
