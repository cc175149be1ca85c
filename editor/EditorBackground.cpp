/*
 * Paints the window background into an off-screen image and copies that image on later repaints.
 * draw() works out the physical size, then copies the image, stretches it during a resize, or
 * first calls render() for a new one. render() layers a base colour, the colour fields, the
 * vignette and the grain in that order. Both methods compute the pixel size with the same
 * formulas; if these differed, the size check would fail and each unstretched draw would render
 * again.
 */
#include "editor/EditorBackground.h"

#include "editor/EditorLayout.h"

namespace
{
constexpr juce::uint32 baseFill = 0xFF101018;

// Positions are fractions of the width and height, the radius a fraction of the longer side, so a
// field stays round at any window shape. The values from ir to innerAlpha are read only when
// hasInner is set.
struct ColourField
{
    float cx, cy, radius;
    juce::uint8 r, g, b;
    float alpha;
    // Optional stop at a quarter of the radius.
    bool hasInner;
    juce::uint8 ir, ig, ib;
    float innerAlpha;
};

// Painted in this order, so a later field tints the ones before it.
constexpr ColourField fields[] = {
    { 0.22f, 0.55f, 0.50f, 0xB0, 0x30, 0x30, 0.65f, true, 0xC0, 0x45, 0x35, 0.45f },
    { 0.42f, 0.40f, 0.45f, 0x20, 0x30, 0x80, 0.60f, false, 0, 0, 0, 0.0f },
    { 0.65f, 0.38f, 0.50f, 0x18, 0xA0, 0x70, 0.60f, true, 0x30, 0xA8, 0x78, 0.40f },
    { 0.60f, 0.35f, 0.22f, 0x98, 0xC8, 0x40, 0.30f, false, 0, 0, 0, 0.0f },
    { 0.82f, 0.45f, 0.38f, 0x20, 0x60, 0xC0, 0.55f, false, 0, 0, 0, 0.0f },
    { 0.48f, 0.50f, 0.28f, 0x0C, 0x0A, 0x1A, 0.20f, false, 0, 0, 0, 0.0f },
};
constexpr float innerStop = 0.25f;

// The vignette: clear in the middle, darkening towards the edge.
constexpr float vignetteCx = 0.50f, vignetteCy = 0.45f, vignetteRadius = 0.65f, vignetteClearUntil = 0.7f;
constexpr juce::uint8 vignetteR = 0x05, vignetteG = 0x05, vignetteB = 0x08;
constexpr float vignetteAlpha = 0.20f;
} // namespace

EditorBackground::EditorBackground() : grain (createGrain()) {}

juce::Image EditorBackground::createGrain()
{
    juce::Image image (juce::Image::ARGB, grainSize, grainSize, true);
    juce::Random random (grainSeed);
    for (int x = 0; x < grainSize; ++x)
        for (int y = 0; y < grainSize; ++y)
        {
            const auto v = static_cast<juce::uint8> (random.nextInt (256));
            image.setPixelAt (x, y, juce::Colour (v, v, v, grainAlpha));
        }
    return image;
}

void EditorBackground::render (int width, float u, float displayScale)
{
    const float logicalHeight = EditorLayout::expandedHeight * u;
    const int pw = juce::jmax (1, juce::roundToInt (static_cast<float> (width) * displayScale));
    const int ph = juce::jmax (1, juce::roundToInt (logicalHeight * displayScale));
    // Opaque: copying it onto the window then needs no blending.
    cached = juce::Image (juce::Image::RGB, pw, ph, true);

    juce::Graphics g (cached);
    g.addTransform (juce::AffineTransform::scale (displayScale));
    const float w = static_cast<float> (width), h = logicalHeight;
    const float extent = juce::jmax (w, h);
    const juce::Rectangle<float> area (0.0f, 0.0f, w, h);

    g.fillAll (juce::Colour (baseFill));
    for (const auto& f : fields)
    {
        const juce::Point<float> centre (f.cx * w, f.cy * h);
        const float radius = f.radius * extent;
        // The outer colour has the same RGB values at alpha 0, so the field fades out without
        // shifting colour; the second point only sets the radius.
        juce::ColourGradient gradient (juce::Colour (f.r, f.g, f.b, f.alpha), centre,
                                       juce::Colour (f.r, f.g, f.b, 0.0f), centre.translated (radius, 0.0f), true);
        if (f.hasInner)
            gradient.addColour (innerStop, juce::Colour (f.ir, f.ig, f.ib, f.innerAlpha));
        g.setGradientFill (gradient);
        g.fillRect (area);
    }

    {
        const juce::Point<float> centre (vignetteCx * w, vignetteCy * h);
        const float radius = vignetteRadius * extent;
        juce::ColourGradient vignette (juce::Colour (vignetteR, vignetteG, vignetteB, 0.0f), centre,
                                       juce::Colour (vignetteR, vignetteG, vignetteB, vignetteAlpha), centre.translated (radius, 0.0f), true);
        // With a longer side of 1000 the radius is 650, so the darkening starts 455 from the
        // centre and reaches its full 0.20 at 650.
        vignette.addColour (vignetteClearUntil, juce::Colour (vignetteR, vignetteG, vignetteB, 0.0f));
        g.setGradientFill (vignette);
        g.fillRect (area);
    }

    g.setTiledImageFill (grain, 0, 0, 1.0f);
    g.fillRect (area);

    dirty = false;
    ++renders;
}

void EditorBackground::draw (juce::Graphics& g, int width, float u, float displayScale, bool mayStretch)
{
    const int pw = juce::jmax (1, juce::roundToInt (static_cast<float> (width) * displayScale));
    const int ph = juce::jmax (1, juce::roundToInt (EditorLayout::expandedHeight * u * displayScale));
    const bool exact = ! dirty && cached.isValid() && cached.getWidth() == pw && cached.getHeight() == ph;
    // The dirty flag is left as it is here, so a pending change is still rendered by the next draw
    // that may not stretch. With no image yet there is nothing to stretch, and the code goes on to
    // render().
    if (! exact && mayStretch && cached.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (cached, juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), EditorLayout::expandedHeight * u));
        stretched = true;
        return;
    }
    stretched = false;
    if (! exact)
        render (width, u, displayScale);

    // Drawn pixel for pixel when the context's scale is the one the image was made for: a
    // resampled copy of a window-sized image costs more than everything else on the window.
    juce::Graphics::ScopedSaveState state (g);
    // At a display scale of 2 a window 1000 wide has a 2000-pixel image, and scaling by 0.5
    // cancels the context's own factor of 2.
    g.addTransform (juce::AffineTransform::scale (1.0f / displayScale));
    g.drawImageAt (cached, 0, 0);
}
