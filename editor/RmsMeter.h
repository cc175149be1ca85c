#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Two needle dials, input on the left and output on the right, each with a left and a right
// needle. The faces are drawn once into an image at physical pixel size; a paint draws that
// image and four needles.
class RmsMeter : public juce::Component
{
public:
    static constexpr float minDb = -36.0f;
    static constexpr float maxDb = 0.0f;
    static constexpr int smoothingSteps = 2;

    RmsMeter();

    // Linear RMS levels: input left, input right, output left, output right. Once per editor tick.
    void setTargets (float inL, float inR, float outL, float outR) noexcept;
    // Repaints the strips the needles sweep on their way to the targets, only for needles
    // that move by a visible amount; false when none does (nothing to repaint).
    bool repaintMovingNeedles();
    // Needle tips move less than this (pixels) count as still.
    static constexpr float stillTipPixels = 0.25f;

    // Gap between the two dials in pixels; negative means the default of 16k.
    void setGap (float gapPixels);

    // Needle angle in radians from vertical for a level in dB: -0.5 at -36 dB, +0.5 at 0 dB.
    static float angleForDb (float db) noexcept;
    // "-inf dB" for silence (or -99 dB and below), else one decimal and " dB".
    static juce::String formatLevel (float linear);
    // 20 log10 of the level, -100 dB for silence.
    static float toDb (float linear) noexcept;

    // The level a needle shows now (linear), for tests.
    float getNeedleLevel (int index) const noexcept;
    // True while the cached face image must be redrawn before the next paint.
    bool isFaceDirty() const noexcept { return faceDirty; }
    // How many times the face image has been drawn since construction.
    int getFaceRenderCount() const noexcept { return faceRenders; }

    // Height of the band at the meter's top that the dials leave free for the numeric
    // read-outs, for a meter of the given width.
    static float readoutBandHeight (float meterWidth) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Smoother
    {
        float current = 0.0f, target = 0.0f, stepSize = 0.0f;
        int remaining = 0;
        void setTarget (float t) noexcept;
        float advance() noexcept;
    };

    struct DialGeometry
    {
        juce::Rectangle<float> area;
        juce::Point<float> pivot;
        float radius = 0.0f;
    };
    std::array<DialGeometry, 2> dialGeometry() const;
    void updateDisplayScale();
    void renderFace();
    enum class DialSide
    {
        input,
        output
    };
    void drawDialFace (juce::Graphics&, const DialGeometry&, DialSide) const;

    std::array<Smoother, 4> needles;
    float gap = -1.0f;
    float displayScale = 1.0f;
    // False while the scale was last taken off-screen: the first paint on a screen takes it again.
    bool scaleFromScreen = false;
    juce::Image face;
    bool faceDirty = true;
    int faceRenders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RmsMeter)
};
