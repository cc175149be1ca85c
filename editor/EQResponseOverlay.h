#pragma once

#include "editor/OverlayFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The composite magnitude response of the low shelf, high shelf, low-pass and high-pass,
// evaluated from the same biquad designs the audio path runs.
class EQResponseOverlay : public juce::Component
{
public:
    static constexpr int numPoints = 128;
    static constexpr int smoothingReach = 9;
    static constexpr float rangeDb = 12.0f;
    static constexpr double unknownRate = 96000.0;

    struct Settings
    {
        double hostRate = 0.0;        // 0 while unknown
        double oversampledRate = 0.0; // the rate the shelves and the high-pass run at; 0 while unknown
        float lowShelfGainDb = 0.0f, highShelfGainDb = 0.0f;
        bool lowShelfOn = false, highShelfOn = false;
        bool lowPassOn = false, highPassOn = false;
        double lowPassFrequency = 20000.0, lowPassQ = 0.707;
        double highPassFrequency = 5.0, highPassQ = 0.707;
        bool operator== (const Settings&) const noexcept;
        bool operator!= (const Settings& o) const noexcept { return ! (*this == o); }
    };

    EQResponseOverlay();

    // Recomputes and repaints when anything changed; true when it did.
    bool refresh (const Settings&);

    // Frequency of display point i for a host rate (3 Hz up to the rate / 2.4).
    static double frequencyAt (int index, double hostRate) noexcept;

    // Per point: the summed response in dB before smoothing, and the smoothed curve that is drawn.
    const std::array<float, numPoints>& getSum() const noexcept { return sum; }
    const std::array<float, numPoints>& getCurve() const noexcept { return curve; }

    void paint (juce::Graphics&) override;

private:
    void recompute (const Settings&) noexcept;

    OverlayFrame frame;
    Settings last;
    bool computed = false;
    std::array<std::array<float, numPoints>, 4> perFilter {};
    std::array<float, numPoints> sum {}, curve {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQResponseOverlay)
};
