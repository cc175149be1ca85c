#pragma once

#include "editor/OverlayFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The clipper display: its transfer curve ("Transfer") on the left and the levels of the
// second to fifth harmonics of a sine through it ("Harmonics") on the right. Recomputed only
// when its inputs move beyond small thresholds, so a steady setting costs nothing per tick.
class ClipCharOverlay : public juce::Component
{
public:
    struct Inputs
    {
        float character = 0.0f;       // Clip Character, 0..10
        float symmetry = 0.0f;        // Clip Symmetry, 0..100
        float ceiling = 100.0f;       // Clip Ceiling parameter value, 0..100
        float driveDb = 0.0f;         // Clip Drive, dB
        float gainReductionDb = 0.0f; // the clipper's current gain reduction, dB (>= 0)
        bool biasMode = false;        // the clipper's bias mode: how its negative half is shaped
    };

    static constexpr float driveThreshold = 0.001f;
    static constexpr float shapeThreshold = 0.01f;
    static constexpr float gainReductionThresholdDb = 0.1f;
    static constexpr float floorDb = -60.0f;
    static constexpr int curvePoints = 129;
    static constexpr int cycleLength = 256;
    static constexpr float maximumCeiling = 100.0f;

    ClipCharOverlay();

    // Recomputes and repaints when an input moved beyond its threshold; true when it did.
    bool update (const Inputs&);

    // Knee of the display curve for a character (1 at the hard end).
    static float knee (float character) noexcept;
    // The transfer curve at input v: the clipper's own, its negative half scaled as its output
    // gains scale it.
    static float transfer (float v, float character, float symmetry, bool biasMode) noexcept;
    // H2..H5 in dB relative to the fundamental of a sine at the clipper's pre-gain through that
    // curve, each at least -60 dB.
    static std::array<float, 4> harmonicLevels (float character, float driveDb, float ceiling, float symmetry, bool biasMode) noexcept;

    const std::array<float, 4>& getHarmonics() const noexcept { return harmonics; }
    const Inputs& getLastInputs() const noexcept { return last; }

    void paint (juce::Graphics&) override;

private:
    bool movedBeyondThresholds (const Inputs&) const noexcept;
    void recompute (const Inputs&) noexcept;
    void paintTransfer (juce::Graphics&, juce::Rectangle<float> area, float unit);
    void paintHarmonics (juce::Graphics&, juce::Rectangle<float> area, float unit);

    OverlayFrame frame;
    Inputs last;
    bool computed = false;
    std::array<float, 4> harmonics { floorDb, floorDb, floorDb, floorDb };
    std::array<float, curvePoints> curve {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipCharOverlay)
};
