/*
 * Draws the framed panel and offers the text and grid helpers that share its unit and colours.
 * draw() gets the shadow image from a one-entry cache, paints body and outline over it and returns
 * the padded inner area for the caller's content. The cache remembers the bounds and the physical
 * scale it was rendered for, and draw() uses those bounds to stretch an older image while
 * resizing.
 */
#include "editor/OverlayFrame.h"

#include "dsp/ExactlyEqual.h"
#include "editor/EditorFonts.h"

#include <cmath>

namespace
{
// Lengths in units (pixels at the design size).
constexpr float cornerRadius = 6.0f;
constexpr float shadowRadius = 6.0f;
constexpr float shadowDrop = 2.0f;
constexpr float outlineThickness = 1.0f;
constexpr float padding = 8.0f;
constexpr float titleHeight = 16.0f;
constexpr float titleFontHeight = 12.0f;
constexpr float labelFontHeight = 10.0f;
constexpr float gridThickness = 1.0f;
constexpr juce::uint32 shadowColour = 0x80000000;

// The body leaves room on every side for the blur, and below for the drop.
juce::Rectangle<float> bodyOf (juce::Rectangle<int> bounds, float unit)
{
    // At 266 by 186 with unit 1, the blur margin leaves 254 by 174 and the drop then takes 2 from
    // the height, giving 254 by 172.
    auto body = bounds.toFloat().reduced (shadowRadius * unit);
    body.removeFromBottom (shadowDrop * unit);
    return body;
}
} // namespace

OverlayFrame::OverlayFrame() : face (EditorFonts::uiTypeface()) {}

// The tighter side decides: 532 by 186 gives min (2, 1) = 1. The floor of 0.1 keeps the unit above
// zero for an empty component.
float OverlayFrame::unitFor (juce::Rectangle<int> bounds) noexcept
{
    return juce::jmax (0.1f, juce::jmin ((float) bounds.getWidth() / designWidth, (float) bounds.getHeight() / designHeight));
}

juce::Font OverlayFrame::font (float height) const
{
    return EditorFonts::make (face, height);
}

// A changed physical scale always renders anew, even during a resize. The unit is not compared, so
// it has to follow from the bounds, as unitFor() makes it.
const juce::Image& OverlayFrame::shadowFor (juce::Rectangle<int> bounds, float unit, float physicalScale, bool mayStretch)
{
    if (shadow.isValid() && exactlyEqual (physicalScale, shadowScale) && (bounds == shadowBounds || (mayStretch && ! shadowBounds.isEmpty())))
        return shadow;

    shadowBounds = bounds;
    shadowScale = physicalScale;
    const auto scale = juce::AffineTransform::scale (physicalScale);
    // Rounded up so that the last partial pixel is kept: 266 at a scale of 1.25 is 332.5, so 333
    // pixels. Each side is at least 1, as an image needs a real size.
    shadow = juce::Image (juce::Image::ARGB,
                          juce::jmax (1, (int) std::ceil ((float) bounds.getWidth() * physicalScale)),
                          juce::jmax (1, (int) std::ceil ((float) bounds.getHeight() * physicalScale)),
                          true);

    juce::Path body;
    // The origin is dropped because the image has its own; draw() moves it to the component's
    // position.
    body.addRoundedRectangle (bodyOf (bounds.withZeroOrigin(), unit), cornerRadius * unit);
    body.applyTransform (scale);

    juce::Graphics g (shadow);
    juce::DropShadow (juce::Colour (shadowColour),
                      juce::roundToInt (shadowRadius * unit * physicalScale),
                      { 0, juce::roundToInt (shadowDrop * unit * physicalScale) })
        .drawForPath (g, body);
    return shadow;
}

juce::Rectangle<float> OverlayFrame::draw (juce::Graphics& g, juce::Rectangle<int> bounds, float unit, bool mayStretch)
{
    // The lower limit keeps the divisions by the scale below away from zero.
    const float physicalScale = juce::jmax (0.25f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Has to come before the fit factors, because a new rendering replaces shadowBounds.
    const auto& image = shadowFor (bounds, unit, physicalScale, mayStretch);
    // 1 but for a stretched stand-in.
    const float fitX = (float) bounds.getWidth() / (float) juce::jmax (1, shadowBounds.getWidth());
    const float fitY = (float) bounds.getHeight() / (float) juce::jmax (1, shadowBounds.getHeight());
    // Dividing by the physical scale turns image pixels back into logical ones. A shadow made for
    // a width of 266 at scale 2 has 532 pixels; drawn for a width of 399 the factor is 1.5 / 2 =
    // 0.75, which gives 399.
    g.drawImageTransformed (image, juce::AffineTransform::scale (fitX / physicalScale, fitY / physicalScale)
                                       .translated (bounds.getPosition().toFloat()));

    const auto body = bodyOf (bounds, unit);
    const float radius = cornerRadius * unit;
    g.setColour (juce::Colour (fillColour));
    g.fillRoundedRectangle (body, radius);

    const float thickness = outlineThickness * unit;
    g.setColour (juce::Colour (outlineColour));
    // The stroke is centred on its path, so moving the path in by half the thickness keeps the
    // outline inside the body.
    g.drawRoundedRectangle (body.reduced (thickness * 0.5f), radius, thickness);

    return body.reduced (padding * unit);
}

void OverlayFrame::drawTitle (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& title, float unit) const
{
    // This shortens the caller's area, so draw the title before laying out the content under it.
    const auto strip = area.removeFromTop (titleHeight * unit);
    g.setColour (juce::Colour (titleColour));
    g.setFont (font (titleFontHeight * unit));
    g.drawText (title, strip, juce::Justification::centredLeft, false);
}

void OverlayFrame::drawLabel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, float unit,
                              juce::Justification justification) const
{
    g.setColour (juce::Colour (labelColour));
    g.setFont (font (labelFontHeight * unit));
    g.drawText (text, area, justification, false);
}

float OverlayFrame::labelWidth (const juce::String& text, float unit) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font (labelFontHeight * unit), text, 0.0f, 0.0f);
    // Measures from glyph 0 with -1 for all glyphs, and true counts spaces in the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

void OverlayFrame::drawGridLine (juce::Graphics& g, juce::Line<float> line, float unit)
{
    // Whole pixels, so thin grid lines stay crisp instead of smearing over two pixels.
    const float thickness = juce::jmax (1.0f, std::round (gridThickness * unit));
    g.setColour (juce::Colour (gridColour));
    // The near edge is rounded, not the centre: x = 10.3 with thickness 1 gives round (9.8) = 10.
    // The ends along the line are not rounded, and slanted lines are drawn without snapping.
    if (line.isVertical())
        g.fillRect (juce::Rectangle<float> (std::round (line.getStartX() - thickness * 0.5f),
                                            juce::jmin (line.getStartY(), line.getEndY()),
                                            thickness, std::abs (line.getEndY() - line.getStartY())));
    else if (line.isHorizontal())
        g.fillRect (juce::Rectangle<float> (juce::jmin (line.getStartX(), line.getEndX()),
                                            std::round (line.getStartY() - thickness * 0.5f),
                                            std::abs (line.getEndX() - line.getStartX()), thickness));
    else
        g.drawLine (line, thickness);
}
