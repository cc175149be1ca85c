#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// Holds the input and output sample peaks (left and right) between editor ticks and draws
// them as bars; a held peak falls linearly when nothing higher arrives. A click resets the hold.
class PeakMeter : public juce::Component
{
public:
    static constexpr float fallPerTick = 0.015f;

    PeakMeter();

    // The peaks measured since the last tick (linear): input left, input right, output left, output right.
    void update (float inL, float inR, float outL, float outR) noexcept;
    void resetHold() noexcept;

    float getHeld (int index) const noexcept { return held[static_cast<size_t> (index)]; }
    float getHeldInput() const noexcept { return juce::jmax (held[0], held[1]); }
    float getHeldOutput() const noexcept { return juce::jmax (held[2], held[3]); }

    // Called after a click has reset the hold (the editor clears its read-outs).
    std::function<void()> onReset;

    void paint (juce::Graphics&) override;
    // Bar lengths that differ by less than this (pixels) look the same.
    static constexpr float stillPixels = 0.25f;
    void mouseDown (const juce::MouseEvent&) override;

private:
    // The length a bar is drawn with for a held level, in pixels.
    float drawnLength (float level) const noexcept;

    std::array<float, 4> held {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakMeter)
};
