#pragma once

#include "models/ModelDocument.h"

#include <vector>

// Measured transfer curves of a stage at several drive settings, interpolated over drive and
// amplitude, with first-order antiderivative antialiasing at 2x and 4x and, for the
// transformer sets, a level-compensation value per drive that the neural engines use.
// Read-only once loaded: the per-channel memory belongs to the caller.
class StaticCurveSet
{
public:
    struct CurveEntry
    {
        float gainDb = 0.0f;
        float gainNorm = 0.5f;      // the drive axis, 0..1
        std::vector<float> curve;   // tableSize points over amplitude -1..1
        std::vector<float> curveF1; // its antiderivative over u = (x + 1) / 2, or empty
    };

    // Reads a curve document. Entries are kept up to the first one that cannot be read;
    // the set counts as loaded only when at least one entry was read and none failed.
    bool load (const modeldoc::Json& doc);

    // The two entries around drive g and the fraction between them (negative below the
    // first entry, which extrapolates; the last entry above the last).
    struct Bracket
    {
        int lower = 0, upper = 0;
        float t = 0.0f;
    };
    Bracket bracket (float g) const noexcept;

    float lookup (float x, float g) const noexcept { return lookup (x, bracket (g)); }
    double lookupF1 (double x, float g) const noexcept { return lookupF1 (x, bracket (g)); }
    float adaa (float x, float xPrev, float g) const noexcept;

    // The same with the drive bracket worked out once.
    float lookup (float x, const Bracket& b) const noexcept;
    double lookupF1 (double x, const Bracket& b) const noexcept;

    // Per-channel memory of the stage: the previous scaled input and its antiderivative value
    // while the drive stays the same (each value is looked up once), and the drive bracket
    // last worked out for a set (the drive is constant through a block). It lives with the caller so
    // that one set can serve several plug-in instances at once.
    struct AdaaMemory
    {
        float x = 0.0f;
        double f1 = 0.0;
        float drive = 0.0f;
        bool hasF1 = false;
        Bracket bracket;
        float bracketDrive = 0.0f;
        const StaticCurveSet* bracketSet = nullptr; // the set the bracket belongs to
    };

    // One sample of the stage: x / V shaped (antialiased from `memory` at factor index 1
    // and 2, where memory then takes the new input) and scaled back by V.
    double apply (AdaaMemory& memory, double x, float g, float referenceGain, int factorIndex) const noexcept;

    // Reciprocal small-signal gain of every entry at -18 dBFS; built once after loading.
    void buildLevelCompensation();
    float levelCompensation (float g) const noexcept;

    std::vector<CurveEntry> entries;
    int tableSize = 2048;
    bool loaded = false;
    bool hasAntiderivative = false;
    std::vector<float> compensation;

private:
    struct Position
    {
        int k = 0, k1 = 0;
        float f = 0.0f;
    };
    Position position (float x) const noexcept;
};
