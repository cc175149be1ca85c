#include "editor/KnobPainter.h"

#include "editor/CustomLookAndFeel.h"

#include <cmath>
#include <limits>

namespace
{
using juce::Colour;
using LAF = CustomLookAndFeel;

constexpr juce::uint32 knobFaceTop = 0xFF4A5060, knobFaceBottom = 0xFF181B20;
constexpr juce::uint32 knobFaceTopDisabled = 0xFF313540, knobFaceBottomDisabled = 0xFF0D0F11;
constexpr juce::uint32 knobRim = 0xFF2A2E36;

// juce::DropShadow blurs with 2 x radius passes of a three-tap box filter, a spread (standard
// deviation) of sqrt (4 radius / 3) pixels. To keep a blur's look at every pixel density its
// physical radius grows with the square of the scale; images get a margin of three spreads.
int physicalBlurRadius (int logicalRadius, float physical)
{
    return juce::jmax (1, juce::roundToInt ((float) logicalRadius * physical * physical));
}

int blurMargin (int blurRadius)
{
    return (int) std::ceil (3.0 * std::sqrt (4.0 * blurRadius / 3.0)) + 2;
}

// A blurred mask (single channel) as an ARGB image of one colour, premultiplied. Drawing a
// coloured ARGB image is fast; filling a brush through an image's alpha channel is not (JUCE
// turns the mask into an edge table with an edge per pixel, about 0.5 ms per knob at 150 %).
void tint (const juce::Image& mask, juce::Colour colour, juce::Image& target)
{
    if (! target.isValid() || target.getWidth() != mask.getWidth() || target.getHeight() != mask.getHeight())
        target = juce::Image (juce::Image::ARGB, mask.getWidth(), mask.getHeight(), false);

    const juce::Image::BitmapData src (mask, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (target, juce::Image::BitmapData::writeOnly);
    const auto base = colour.getPixelARGB(); // premultiplied

    for (int y = 0; y < src.height; ++y)
    {
        const auto* in = src.getLinePointer (y);
        auto* out = reinterpret_cast<juce::PixelARGB*> (dst.getLinePointer (y));
        for (int x = 0; x < src.width; ++x)
        {
            auto p = base;
            p.multiplyAlpha ((int) in[x * src.pixelStride]);
            out[x] = p;
        }
    }
}

float physicalScale (juce::Graphics& g)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    return std::isfinite (s) && s > 0.01f ? s : 1.0f;
}
} // namespace

//==============================================================================
juce::Image KnobPainter::blurredShape (const juce::Path& shape, int width, int height, int blurRadius)
{
    juce::Image image (juce::Image::SingleChannel, juce::jmax (3, width), juce::jmax (3, height), true);
    juce::Graphics g (image);
    juce::DropShadow (juce::Colours::white, juce::jmax (1, blurRadius), {}).drawForPath (g, shape);
    return image;
}

juce::Image KnobPainter::nearestCached (const std::map<ImageKey, juce::Image>& cache, const ImageKey& key, bool sameThird)
{
    const juce::Image* best = nullptr;
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& [k, image] : cache)
    {
        if (sameThird && std::get<2> (k) != std::get<2> (key))
            continue;
        const int d = std::abs (std::get<0> (k) - std::get<0> (key)) + std::abs (std::get<1> (k) - std::get<1> (key));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = &image;
        }
    }
    return best != nullptr ? *best : juce::Image();
}

juce::Image KnobPainter::knobShadowImage (int diameter, int blurRadius, bool liveResize)
{
    const ImageKey key { diameter, 0, blurRadius };
    if (auto it = shadowCache.find (key); it != shadowCache.end())
        return it->second;
    if (liveResize)
        if (auto near = nearestCached (shadowCache, key, true); near.isValid())
            return near;

    const int margin = blurMargin (blurRadius);
    juce::Path disc;
    disc.addEllipse ((float) margin, (float) margin, (float) diameter, (float) diameter);
    juce::Image image;
    tint (blurredShape (disc, diameter + 2 * margin, diameter + 2 * margin, blurRadius),
          juce::Colours::black.withAlpha (LAF::knobShadowAlpha), image);

    if (shadowCache.size() >= LAF::maxCachedImages)
        shadowCache.clear();
    shadowCache.emplace (key, image);
    return image;
}

juce::Image KnobPainter::pointerGlowImage (int widthQ, int heightQ, int cornerQ, int blurRadius, bool liveResize)
{
    const ImageKey key { widthQ, heightQ, blurRadius * 1000 + cornerQ };
    if (auto it = glowCache.find (key); it != glowCache.end())
        return it->second;
    if (liveResize)
        if (auto near = nearestCached (glowCache, key, false); near.isValid())
            return near;

    // The pointer upright, its top edge `margin` pixels below the image top, centred across.
    const int margin = blurMargin (blurRadius);
    const float w = (float) widthQ * 0.25f, h = (float) heightQ * 0.25f;
    const int imageWidth = (int) std::ceil (w) + 2 * margin;
    const int imageHeight = (int) std::ceil (h) + 2 * margin;
    juce::Path pointer;
    pointer.addRoundedRectangle (((float) imageWidth - w) * 0.5f, (float) margin, w, h, (float) cornerQ * 0.25f);
    auto image = blurredShape (pointer, imageWidth, imageHeight, blurRadius);

    if (glowCache.size() >= LAF::maxCachedImages)
        glowCache.clear();
    glowCache.emplace (key, image);
    return image;
}

//==============================================================================
void KnobPainter::draw (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                        float rotaryEndAngle, juce::Slider& slider, float u, bool liveResize)
{
    const bool disabled = LAF::isVisuallyDisabled (slider);
    const float p = juce::jlimit (0.0f, 1.0f, std::isfinite (sliderPos) ? sliderPos : 0.0f);

    // 1-2. Colour, LAF::dimmed when visually disabled.
    auto c = LAF::knobColour (slider, p);
    if (disabled)
        c = LAF::dimmed (c);

    // 3. Geometry.
    const auto area = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (10.0f * u);
    const float side = juce::jmax (0.0f, juce::jmin (area.getWidth(), area.getHeight()));
    const float r = side * 0.5f;
    const float cx = area.getCentreX(), cy = area.getCentreY();
    auto& props = slider.getProperties();
    props.set (LAF::knobCentreXProperty, (double) cx);
    props.set (LAF::knobCentreYProperty, (double) cy);
    props.set (LAF::knobRadiusProperty, (double) r);

    if (r < 1.0f)
        return;

    const auto face = juce::Rectangle<float> (cx - r, cy - r, side, side);
    const float s = physicalScale (g);

    // 4. Shadow: a blurred disc from the cache, drawn at the physical resolution it was made for.
    {
        const int diameter = juce::roundToInt (side * s), blur = physicalBlurRadius (LAF::knobShadowRadius, s);
        const auto shadow = knobShadowImage (diameter, blur, liveResize);
        // 1 but for a stretched stand-in during a live resize.
        const float fit = (float) (diameter + 2 * blurMargin (blur)) / (float) shadow.getWidth();
        // One image pixel per device pixel: with low resampling quality JUCE blits it to the
        // nearest whole pixel instead of resampling (a blurred shadow cannot show the half pixel).
        const juce::Graphics::ScopedSaveState state (g);
        g.setColour (juce::Colours::black); // opaque brush: the image is drawn at full opacity
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (shadow,
                                juce::AffineTransform::translation ((float) shadow.getWidth() * -0.5f, (float) shadow.getHeight() * -0.5f)
                                    .scaled (fit / s)
                                    .translated (cx, cy + (float) LAF::knobShadowOffsetY));
    }

    // 5. Face.
    g.setGradientFill (juce::ColourGradient (Colour (disabled ? knobFaceTopDisabled : knobFaceTop), cx, cy - r,
                                             Colour (disabled ? knobFaceBottomDisabled : knobFaceBottom), cx, cy + r, false));
    g.fillEllipse (face);

    // 6. Rim.
    g.setColour (Colour (knobRim));
    g.drawEllipse (face, 1.2f * u);

    // 7. Highlight ring.
    const auto inner = face.reduced (0.5f * u);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.18f), cx, inner.getY(),
                                             juce::Colours::white.withAlpha (0.0f), cx, inner.getBottom(), false));
    g.drawEllipse (inner, 1.0f * u);

    // 8. Lower shade ring.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.0f), cx, cy - 0.2f * r,
                                             juce::Colours::black.withAlpha (0.25f), cx, cy + r, false));
    g.drawEllipse (inner, 1.5f * u);

    // 9. Pointer.
    const float angle = rotaryStartAngle + p * (rotaryEndAngle - rotaryStartAngle);
    const float pointerWidth = 3.5f * u, pointerLength = 0.7f * r, corner = 1.5f * u, pointerTop = 4.0f * u - r;
    juce::Path pointer;
    pointer.addRoundedRectangle (-0.5f * pointerWidth, pointerTop, pointerWidth, pointerLength, corner);
    const auto placement = juce::AffineTransform::rotation (angle).translated (cx, cy);

    // 10. Pointer colour, with the glow in the knob's colour first.
    if (disabled)
    {
        g.setColour (Colour (LAF::disabledGrey).withAlpha ((juce::uint8) 153));
        g.fillPath (pointer, placement);
        return;
    }

    const int blur = physicalBlurRadius (LAF::pointerGlowRadius, s);
    const int widthQ = juce::jmax (1, juce::roundToInt (pointerWidth * s * 4.0f));
    const int heightQ = juce::jmax (1, juce::roundToInt (pointerLength * s * 4.0f));
    const auto glow = pointerGlowImage (widthQ, heightQ, juce::roundToInt (corner * s * 4.0f), blur, liveResize);
    tint (glow, c, glowTint);
    // 1 but for a stretched stand-in during a live resize.
    const int margin = blurMargin (blur);
    const float fitX = (float) ((int) std::ceil ((float) widthQ * 0.25f) + 2 * margin) / (float) glow.getWidth();
    const float fitY = (float) ((int) std::ceil ((float) heightQ * 0.25f) + 2 * margin) / (float) glow.getHeight();
    g.setColour (juce::Colours::black); // opaque brush: the image is drawn at full opacity
    g.drawImageTransformed (glowTint,
                            juce::AffineTransform::translation ((float) glow.getWidth() * -0.5f, (float) -margin)
                                .scaled (fitX / s, fitY / s)
                                .translated (0.0f, pointerTop)
                                .followedBy (placement));

    g.setColour (c.interpolatedWith (juce::Colours::white, 0.85f));
    g.fillPath (pointer, placement);
}
