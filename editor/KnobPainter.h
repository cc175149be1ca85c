#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <tuple>

// The knobs' drawing: shadow, face, rim, rings and the pointer with its glow. The blurred
// shadow and glow images are rendered once per physical size and reused by every knob.
class KnobPainter
{
public:
    // u: the editor's unit; liveResize: draw a size not made yet from the nearest one, stretched.
    void draw (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
               float rotaryEndAngle, juce::Slider&, float u, bool liveResize);

    std::size_t getShadowCacheSize() const noexcept { return shadowCache.size(); }
    std::size_t getGlowCacheSize() const noexcept { return glowCache.size(); }

private:
    // Cache keys: sizes in physical pixels (quarter pixels for the pointer) and the blur radius.
    using ImageKey = std::tuple<int, int, int>;
    juce::Image knobShadowImage (int physicalDiameter, int physicalBlurRadius, bool liveResize);
    juce::Image pointerGlowImage (int pointerWidthQ, int pointerHeightQ, int cornerQ, int physicalBlurRadius, bool liveResize);
    // The cached image nearest in size to the key (same blur), for a live resize; invalid when none.
    static juce::Image nearestCached (const std::map<ImageKey, juce::Image>&, const ImageKey&, bool sameThird);
    static juce::Image blurredShape (const juce::Path& shapeInPixels, int width, int height, int blurRadius);

    // The shadow images are black already; the glow images are white masks, tinted with the
    // knob's colour into this scratch image before each use.
    std::map<ImageKey, juce::Image> shadowCache, glowCache;
    juce::Image glowTint;
};
