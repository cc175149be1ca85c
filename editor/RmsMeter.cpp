#include "editor/RmsMeter.h"
#include "editor/EditorPalette.h"

#include "dsp/ExactlyEqual.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/EditorFonts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
// Every length below is in units k of the meter width.
constexpr float unitPerWidth = 0.0025f;
constexpr float marginUnits = 4.0f;
constexpr float defaultGapUnits = 16.0f;
constexpr float pivotLiftUnits = 4.0f;
// Kept free at the top for the editor's numeric read-outs.
constexpr float readoutBandUnits = 34.0f;

// The needle swings this far either side of vertical (radians).
constexpr float halfSwing = 0.5f;
// Upper limit of the scale radius as a fraction of the dial width; the face is made smaller
// when it would not fit below the read-out band.
constexpr float maxRadiusPerDialWidth = 0.9f;

constexpr int arcSegments = 50;
constexpr float arcWidthUnits = 2.5f;
constexpr float arcAlpha = 0.95f;

constexpr int majorTickEveryDb = 3;
constexpr float majorTickLengthUnits = 10.0f;
constexpr float majorTickWidthUnits = 0.8f;
constexpr float majorTickAlpha = 0.95f;
constexpr float minorTickLengthUnits = 4.0f;
constexpr float minorTickWidthUnits = 0.4f;
constexpr float minorTickAlpha = 0.7f;

// The scale numbers show magnitudes without minus signs (every mark is below full scale):
// with signs, seven numbers would not fit side by side along so short an arc.
constexpr int numberEveryDb = 6;
constexpr float numberFontUnits = 7.0f;
// Space between the arc and the numbers above it, and the box a number is centred in.
constexpr float numberGapUnits = 2.0f;
constexpr float numberBoxPerFont = 4.0f;
constexpr float numberAlpha = 0.75f;

constexpr juce::uint32 textColour = EditorPalette::text;
constexpr float nameFontUnits = 14.0f;
constexpr float nameBoxUnits = 40.0f;
constexpr float nameAlpha = 0.6f;
// The name sits beside the needles' swing, on the dial's outer side (towards its trim knob),
// so no needle ever crosses it: its centre this far up from the pivot as a fraction of the
// radius, its inner edge this far from the swing's edge.
constexpr float nameHeightPerRadius = 0.3f;
constexpr float nameClearanceUnits = 4.0f;

constexpr float needleWidthUnits = 0.9f;
constexpr float needleWhiteBlend = 0.2f;
constexpr float needleAlpha = 0.8f;

// Read-outs: anything at or below this shows as silence.
constexpr float silenceDb = -99.0f;
constexpr float floorDb = -100.0f;

juce::Point<float> pointOnScale (juce::Point<float> pivot, float radius, float angle) noexcept
{
    return { pivot.x + radius * std::sin (angle), pivot.y - radius * std::cos (angle) };
}
} // namespace

//==============================================================================
void RmsMeter::Smoother::setTarget (float t) noexcept
{
    target = t;
    remaining = smoothingSteps;
    stepSize = (target - current) / static_cast<float> (smoothingSteps);
}

float RmsMeter::Smoother::advance() noexcept
{
    if (remaining > 0)
    {
        --remaining;
        // The last step lands exactly on the target, whatever the rounding on the way.
        current = remaining == 0 ? target : current + stepSize;
    }
    return current;
}

//==============================================================================
RmsMeter::RmsMeter()
{
    for (auto& needle : needles)
        needle.setTarget (0.0f);
}

void RmsMeter::setTargets (float inL, float inR, float outL, float outR) noexcept
{
    needles[0].setTarget (inL);
    needles[1].setTarget (inR);
    needles[2].setTarget (outL);
    needles[3].setTarget (outR);
}

bool RmsMeter::repaintMovingNeedles()
{
    const auto dials = dialGeometry();
    const float margin = needleWidthUnits * static_cast<float> (getWidth()) * unitPerWidth + 2.0f;
    bool any = false;
    for (size_t i = 0; i < needles.size(); ++i)
    {
        const auto& dial = dials[i / 2];
        const auto& n = needles[i];
        if (dial.radius <= 0.0f || n.remaining == 0)
            continue;
        const auto from = pointOnScale (dial.pivot, dial.radius, angleForDb (toDb (n.current)));
        const auto to = pointOnScale (dial.pivot, dial.radius, angleForDb (toDb (n.target)));
        if (from.getDistanceFrom (to) * displayScale < stillTipPixels)
            continue;
        const auto sweep = juce::Rectangle<float> (dial.pivot, from).getUnion (juce::Rectangle<float> (dial.pivot, to));
        repaint (sweep.expanded (margin).getSmallestIntegerContainer());
        any = true;
    }
    return any;
}

void RmsMeter::setGap (float gapPixels)
{
    if (exactlyEqual (gapPixels, gap))
        return;
    gap = gapPixels;
    faceDirty = true;
    repaint();
}

float RmsMeter::angleForDb (float db) noexcept
{
    return (juce::jlimit (minDb, maxDb, db) - minDb) / (maxDb - minDb) * (2.0f * halfSwing) - halfSwing;
}

float RmsMeter::toDb (float linear) noexcept
{
    return juce::Decibels::gainToDecibels (linear, floorDb);
}

juce::String RmsMeter::formatLevel (float linear)
{
    const float db = toDb (linear);
    if (linear <= 0.0f || db <= silenceDb)
        return "-inf dB";

    // Round first so that a level just under full scale reads "0.0", not "-0.0".
    float rounded = std::round (db * 10.0f) / 10.0f;
    if (exactlyEqual (rounded, 0.0f))
        rounded = 0.0f;
    return juce::String (rounded, 1) + " dB";
}

float RmsMeter::readoutBandHeight (float meterWidth) noexcept
{
    return meterWidth * unitPerWidth * readoutBandUnits;
}

float RmsMeter::getNeedleLevel (int index) const noexcept
{
    return needles[static_cast<size_t> (juce::jlimit (0, static_cast<int> (needles.size()) - 1, index))].current;
}

//==============================================================================
std::array<RmsMeter::DialGeometry, 2> RmsMeter::dialGeometry() const
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const float k = width * unitPerWidth;
    const float margin = marginUnits * k;
    const float g = gap < 0.0f ? defaultGapUnits * k : gap;
    const float dialWidth = juce::jmax (0.0f, (width - 2.0f * margin - g) * 0.5f);
    const float dialHeight = juce::jmax (0.0f, height - 2.0f * margin);

    // The largest radius whose arc and numbers stay inside the dial and below the read-out band.
    const float numberFont = numberFontUnits * k;
    const float aboveArc = arcWidthUnits * k * 0.5f + numberGapUnits * k;
    const float pivotY = margin + dialHeight - pivotLiftUnits * k;
    const float verticalFit = pivotY - readoutBandHeight (width) - aboveArc - numberFont;
    const float horizontalFit = (dialWidth - numberBoxPerFont * numberFont) * 0.5f / std::sin (halfSwing) - aboveArc - numberFont * 0.5f;
    const float radius = juce::jmax (0.0f, juce::jmin (maxRadiusPerDialWidth * dialWidth, verticalFit, horizontalFit));

    std::array<DialGeometry, 2> dials;
    for (size_t i = 0; i < dials.size(); ++i)
    {
        auto& d = dials[i];
        d.area = { margin + static_cast<float> (i) * (dialWidth + g), margin, dialWidth, dialHeight };
        d.pivot = { d.area.getCentreX(), pivotY };
        d.radius = radius;
    }
    return dials;
}

void RmsMeter::resized()
{
    updateDisplayScale();
    faceDirty = true;
}

void RmsMeter::updateDisplayScale()
{
    scaleFromScreen = isShowing();
    float scale = 1.0f;
    if (scaleFromScreen)
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            scale = static_cast<float> (display->scale) * juce::Component::getApproximateScaleFactorForComponent (this);

    if (! exactlyEqual (scale, displayScale))
    {
        displayScale = scale;
        faceDirty = true;
    }
}

void RmsMeter::renderFace()
{
    const int physicalWidth = juce::roundToInt (static_cast<float> (getWidth()) * displayScale);
    const int physicalHeight = juce::roundToInt (static_cast<float> (getHeight()) * displayScale);
    face = juce::Image (juce::Image::ARGB, juce::jmax (1, physicalWidth), juce::jmax (1, physicalHeight), true);

    juce::Graphics g (face);
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (face.getWidth()) / static_cast<float> (getWidth()),
                                                  static_cast<float> (face.getHeight()) / static_cast<float> (getHeight())));
    const auto dials = dialGeometry();
    drawDialFace (g, dials[0], DialSide::input);
    drawDialFace (g, dials[1], DialSide::output);

    faceDirty = false;
    ++faceRenders;
}

void RmsMeter::drawDialFace (juce::Graphics& g, const DialGeometry& dial, DialSide side) const
{
    if (dial.radius <= 0.0f)
        return;

    const float k = static_cast<float> (getWidth()) * unitPerWidth;
    const auto pivot = dial.pivot;
    const float r = dial.radius;

    const float segmentDb = (maxDb - minDb) / static_cast<float> (arcSegments);
    for (int i = 0; i < arcSegments; ++i)
    {
        const float from = minDb + segmentDb * static_cast<float> (i);
        juce::Path segment;
        segment.addCentredArc (pivot.x, pivot.y, r, r, 0.0f, angleForDb (from), angleForDb (from + segmentDb), true);
        g.setColour (CustomLookAndFeel::levelColour (from + segmentDb * 0.5f).withAlpha (arcAlpha));
        g.strokePath (segment, juce::PathStrokeType (arcWidthUnits * k, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    // Ticks hang inwards from the arc, so the needle tip sweeps across them.
    for (int db = static_cast<int> (minDb); db <= static_cast<int> (maxDb); ++db)
    {
        const bool major = (db - static_cast<int> (minDb)) % majorTickEveryDb == 0;
        const float length = (major ? majorTickLengthUnits : minorTickLengthUnits) * k;
        const float angle = angleForDb (static_cast<float> (db));
        g.setColour (CustomLookAndFeel::levelColour (static_cast<float> (db)).withAlpha (major ? majorTickAlpha : minorTickAlpha));
        g.drawLine (juce::Line<float> (pointOnScale (pivot, r, angle), pointOnScale (pivot, r - length, angle)),
                    (major ? majorTickWidthUnits : minorTickWidthUnits) * k);
    }

    const float numberFont = numberFontUnits * k;
    const float numberRadius = r + arcWidthUnits * k * 0.5f + numberGapUnits * k + numberFont * 0.5f;
    g.setFont (EditorFonts::make (EditorFonts::uiTypeface(), numberFont));
    g.setColour (juce::Colour (textColour).withAlpha (numberAlpha));
    for (int db = static_cast<int> (minDb); db <= static_cast<int> (maxDb); db += numberEveryDb)
    {
        const auto centre = pointOnScale (pivot, numberRadius, angleForDb (static_cast<float> (db)));
        const auto box = juce::Rectangle<float> (numberBoxPerFont * numberFont, numberFont).withCentre (centre);
        g.drawText (juce::String (std::abs (db)), box, juce::Justification::centred, false);
    }

    const float nameFont = nameFontUnits * k;
    const float nameCentreY = pivot.y - r * nameHeightPerRadius;
    // Half-width of the swing at the top of the name box.
    const float swingHalfWidth = (pivot.y - (nameCentreY - nameFont * 0.5f)) * std::tan (halfSwing);
    const float innerEdge = swingHalfWidth + nameClearanceUnits * k;
    const float nameBoxWidth = nameBoxUnits * k;
    const bool onLeft = side == DialSide::input;
    const auto nameBox = juce::Rectangle<float> (onLeft ? pivot.x - innerEdge - nameBoxWidth : pivot.x + innerEdge,
                                                 nameCentreY - nameFont * 0.5f, nameBoxWidth, nameFont);
    g.setFont (EditorFonts::make (EditorFonts::uiTypeface(), nameFont));
    g.setColour (juce::Colour (textColour).withAlpha (nameAlpha));
    g.drawText (onLeft ? "IN" : "OUT", nameBox, onLeft ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
}

//==============================================================================
void RmsMeter::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    if (! scaleFromScreen && isShowing())
        updateDisplayScale();
    // Off screen (a snapshot, an image) the context itself says how fine its pixels are.
    if (! isShowing())
        if (const float contextScale = g.getInternalContext().getPhysicalPixelScaleFactor(); ! exactlyEqual (contextScale, displayScale))
        {
            displayScale = contextScale;
            faceDirty = true;
        }

    const int physicalWidth = juce::roundToInt (static_cast<float> (getWidth()) * displayScale);
    const int physicalHeight = juce::roundToInt (static_cast<float> (getHeight()) * displayScale);
    if (faceDirty || ! face.isValid() || face.getWidth() != juce::jmax (1, physicalWidth) || face.getHeight() != juce::jmax (1, physicalHeight))
        renderFace();

    g.drawImageTransformed (face, juce::AffineTransform::scale (static_cast<float> (getWidth()) / static_cast<float> (face.getWidth()),
                                                                static_cast<float> (getHeight()) / static_cast<float> (face.getHeight())));

    const auto dials = dialGeometry();
    const float needleWidth = needleWidthUnits * static_cast<float> (getWidth()) * unitPerWidth;
    // Needle order: input left, input right, output left, output right; left drawn before right.
    for (size_t i = 0; i < needles.size(); ++i)
    {
        const float level = needles[i].advance();
        const auto& dial = dials[i / 2];
        if (dial.radius <= 0.0f)
            continue;

        const float db = toDb (level);
        // The needle reaches the scale arc.
        const auto tip = pointOnScale (dial.pivot, dial.radius, angleForDb (db));
        g.setColour (CustomLookAndFeel::levelColour (db).interpolatedWith (juce::Colours::white, needleWhiteBlend).withAlpha (needleAlpha));
        g.drawLine (juce::Line<float> (dial.pivot, tip), needleWidth);
    }
}
