#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The painted window background: seven soft colour fields, a vignette and a fine grain,
// rendered once into an image at physical pixel size and reused until the size changes or
// the layout marks it dirty.
class EditorBackground
{
public:
    static constexpr int grainSize = 256;
    static constexpr int grainSeed = 42;
    static constexpr juce::uint8 grainAlpha = 6;

    EditorBackground();

    // The same grain every time: a fixed seed, so the window looks identical on every opening.
    static juce::Image createGrain();

    void markDirty() noexcept { dirty = true; }
    int getRenderCount() const noexcept { return renders; }

    // Draws the cached image for a window of width × height logical pixels with unit u at the
    // given display scale, re-rendering first when dirty or when the physical size changed.
    // While the window is being resized (mayStretch) an image of another size is stretched
    // instead: a render costs several full repaints, too much for each step of a drag.
    void draw (juce::Graphics&, int width, float u, float displayScale, bool mayStretch = false);
    // True after a stretched draw: the next draw without stretching renders at the exact size.
    bool isStretched() const noexcept { return stretched; }

private:
    void render (int width, float u, float displayScale);

    juce::Image grain, cached;
    bool dirty = true, stretched = false;
    int renders = 0;
};
