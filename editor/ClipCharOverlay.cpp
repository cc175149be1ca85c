/*
 * Shows what the clipper does to a signal, using the audio path's own threshold and transfer
 * functions. update() compares new inputs with those of the last computation and, if they moved
 * enough, recompute() refills the cached curve and harmonic levels and a repaint is requested.
 * paint() only reads that cache and the stored inputs, so a repaint for another reason costs no
 * analysis. The static functions hold no state and can be called without a component.
 */
#include "editor/ClipCharOverlay.h"

#include "editor/CustomLookAndFeel.h"

#include "dsp/AnalogClipper.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Test amplitude: the clipper's pre-gain, 10^(0.05 × drive dB + 0.6 − 0.006 × ceiling), at most 4.
constexpr double driveToLog = 0.05;
constexpr double ceilingToLog = 0.006;
// At ceiling 100 the offset cancels (0.6 - 0.006 x 100 = 0) and drive alone sets the amplitude: 0
// dB gives 1, 6 dB about 2. At ceiling 0 and no drive it is about 3.98, just under the cap.
constexpr double ceilingLogOffset = 0.6;
constexpr double maximumTestAmplitude = 4.0;
constexpr double minimumTestAmplitude = 0.01;
constexpr double smallestRatio = 1e-10;

// Transfer plot: inputs −2 … +2 in 1/32 steps, outputs −2 … +2 over the plot height.
constexpr float inputSpan = 2.0f;
// curvePoints in the header has to match: 4 units x 32 steps + 1 = 129 points, the last one at +2.
constexpr float stepsPerUnit = 32.0f;
constexpr float plotSpan = 4.0f;

// Curve colour: the level colour scale from −36 dB (no drive) to 0 dB (6 dB of drive and more).
constexpr float levelScaleDb = 36.0f;
constexpr float driveForFullScaleDb = 6.0f;

// Drawing lengths in units.
constexpr float halfGap = 6.0f;
constexpr float curveThickness = 1.8f;
constexpr float minimumKneeBand = 2.0f;
// The band ends this many knee widths (1 − knee) above the knee, where tanh has reached 0.96.
constexpr float kneeBandWidths = 2.0f;
constexpr float kneeBandAlpha = 0.12f;
constexpr float labelStrip = 14.0f;
constexpr float valueStrip = 13.0f;
constexpr float barWidthShare = 0.5f;
constexpr float barCornerRadius = 2.0f;

// Maps drive linearly onto the colour scale: 3 dB gives -18 dB. Negative drive stays at -36 and
// anything above 6 dB at 0.
float colourDbForDrive (float driveDb) noexcept
{
    return -levelScaleDb + levelScaleDb * std::clamp (driveDb / driveForFullScaleDb, 0.0f, 1.0f);
}

// The clipper's own curve for these settings, its output gains relative to the positive one:
// the display draws what the audio path does, in either bias mode.
struct ClipperCurve
{
    AnalogClipper::Shape shape;
    double negativeScale = 1.0;

    ClipperCurve (float character, float ceiling, float symmetry, bool biasMode) noexcept
    {
        const auto t = AnalogClipper::computeTargets (ceiling, 0.0f, character, symmetry, biasMode);
        shape = { t.positiveThreshold, t.negativeThreshold, t.negativeCeiling };
        // Dividing by the positive gain leaves the positive half unscaled, so only the negative
        // half carries the difference between the two. A positive gain of zero would divide by
        // zero, so the scale then falls back to 1.
        negativeScale = t.positiveOutputGain > 0.0 ? t.negativeOutputGain / t.positiveOutputGain : 1.0;
    }

    double operator() (double v) const noexcept
    {
        const double y = AnalogClipper::transfer (v, shape);
        return y < 0.0 ? y * negativeScale : y;
    }
};
} // namespace

ClipCharOverlay::ClipCharOverlay()
{
    // Something sensible to draw before the first update; `computed` stays false so that
    // update always computes once.
    recompute (last);
}

float ClipCharOverlay::knee (float character) noexcept
{
    // Symmetry 0 and bias mode off make the result depend on character alone.
    return (float) AnalogClipper::computeTargets (maximumCeiling, 0.0f, character, 0.0f, false).positiveThreshold;
}

float ClipCharOverlay::transfer (float v, float character, float symmetry, bool biasMode) noexcept
{
    // Uses the full ceiling whatever the Clip Ceiling setting, so the plotted curve does not
    // change with it. harmonicLevels() takes the real ceiling instead.
    return (float) ClipperCurve (character, maximumCeiling, symmetry, biasMode) (v);
}

// Measures one cycle of a sine through the curve against the fundamental and its next four
// multiples. The 256 samples span exactly one cycle, so the harmonics fall on whole bins and no
// window is needed.
std::array<float, 4> ClipCharOverlay::harmonicLevels (float character, float driveDb, float ceiling, float symmetry, bool biasMode) noexcept
{
    std::array<float, 4> levels { floorDb, floorDb, floorDb, floorDb };
    const double amplitude = std::min (std::pow (10.0, driveToLog * driveDb + ceilingLogOffset - ceilingToLog * ceiling),
                                       maximumTestAmplitude);
    // With next to no signal the ratios would mean little, so all four levels stay at the floor.
    // At ceiling 100 this happens below -40 dB of drive.
    if (amplitude < minimumTestAmplitude)
        return levels;

    const ClipperCurve curveOf (character, ceiling, symmetry, biasMode);
    // 4 + 1 = 5, so bins 1 to 5 are filled; bin 0, the DC offset, is left unused.
    constexpr int highestBin = (int) std::tuple_size<std::array<float, 4>>::value + 1; // H2..H5 after the fundamental
    std::array<std::complex<double>, highestBin + 1> bins {};
    const double step = juce::MathConstants<double>::twoPi / cycleLength;

    for (int n = 0; n < cycleLength; ++n)
    {
        const double v = curveOf (amplitude * std::sin (step * n));
        for (int k = 1; k <= highestBin; ++k)
            bins[(size_t) k] += std::polar (v, -step * k * n);
    }

    // The lower limit keeps the division below from dividing by zero. The bins are not scaled by
    // the cycle length, since that factor cancels in the ratio.
    const double fundamental = std::max (std::abs (bins[1]), smallestRatio);
    for (int k = 2; k <= highestBin; ++k)
    {
        const double ratio = std::abs (bins[(size_t) k]) / fundamental;
        // A ratio of 0.1 gives -20 dB. Tiny ratios skip the logarithm, which would be minus
        // infinity at zero.
        const float db = ratio > smallestRatio ? (float) (20.0 * std::log10 (ratio)) : floorDb;
        levels[(size_t) k - 2] = std::max (db, floorDb);
    }
    return levels;
}

bool ClipCharOverlay::movedBeyondThresholds (const Inputs& in) const noexcept
{
    // Compares with the inputs of the last computation, not of the last call, so slow drift adds
    // up: gain reduction creeping by 0.04 dB per call triggers on the third, at 0.12 dB.
    return std::abs (in.driveDb - last.driveDb) >= driveThreshold
           || std::abs (in.character - last.character) >= shapeThreshold
           || std::abs (in.symmetry - last.symmetry) >= shapeThreshold
           || std::abs (in.ceiling - last.ceiling) >= shapeThreshold
           || std::abs (in.gainReductionDb - last.gainReductionDb) >= gainReductionThresholdDb
           || in.biasMode != last.biasMode;
}

void ClipCharOverlay::recompute (const Inputs& in) noexcept
{
    // Stored first because paint() takes the drive colour, the knee and the gain reduction text
    // from here; they have to belong to the same inputs as the curve.
    last = in;
    for (int i = 0; i < curvePoints; ++i)
        curve[(size_t) i] = transfer (-inputSpan + (float) i / stepsPerUnit, in.character, in.symmetry, in.biasMode);
    harmonics = harmonicLevels (in.character, in.driveDb, in.ceiling, in.symmetry, in.biasMode);
}

bool ClipCharOverlay::update (const Inputs& in)
{
    if (computed && ! movedBeyondThresholds (in))
        return false;

    recompute (in);
    computed = true;
    repaint();
    return true;
}

void ClipCharOverlay::paint (juce::Graphics& g)
{
    const float unit = OverlayFrame::unitFor (getLocalBounds());
    auto content = frame.draw (g, getLocalBounds(), unit, CustomLookAndFeel::isLiveResize (*this));

    const float gap = halfGap * unit;
    auto left = content.removeFromLeft ((content.getWidth() - 2.0f * gap) * 0.5f);
    // Read before the gap is removed, so the line falls in the middle of it. With 212 px and a 6
    // px half gap, the left part ends at 100, the line is at 106 and the right part starts at 112.
    const float dividerX = content.getX() + gap;
    content.removeFromLeft (2.0f * gap);
    OverlayFrame::drawGridLine (g, { dividerX, content.getY(), dividerX, content.getBottom() }, unit);

    paintTransfer (g, left, unit);
    paintHarmonics (g, content, unit);
}

void ClipCharOverlay::paintTransfer (juce::Graphics& g, juce::Rectangle<float> area, float unit)
{
    frame.drawTitle (g, area, "Transfer", unit);
    const auto plot = area;
    // Input -2 falls on the left edge, 0 in the centre and +2 on the right edge. Outputs are
    // subtracted below because screen y grows downwards.
    const auto xOf = [&] (float v) { return plot.getX() + plot.getWidth() * (v / plotSpan + 0.5f); };
    const auto yOf = [&] (float out) { return plot.getCentreY() - plot.getHeight() * out / plotSpan; };

    for (float v : { -1.0f, 0.0f, 1.0f })
    {
        OverlayFrame::drawGridLine (g, { xOf (v), plot.getY(), xOf (v), plot.getBottom() }, unit);
        OverlayFrame::drawGridLine (g, { plot.getX(), yOf (v), plot.getRight(), yOf (v) }, unit);
    }

    const auto colour = CustomLookAndFeel::levelColour (colourDbForDrive (last.driveDb));

    // Knee region: from the knee to where the bend has all but reached the ceiling (tanh(2)).
    const float kneeValue = knee (last.character);
    // A knee of 0.5 gives a band from 0.5 to 1.5. A knee of 1 leaves no width at all, so the
    // minimum on the next line keeps a thin mark visible.
    const float bandEnd = std::min (inputSpan, kneeValue + kneeBandWidths * (1.0f - kneeValue));
    const float bandWidth = std::max (xOf (bandEnd) - xOf (kneeValue), minimumKneeBand * unit);
    g.setColour (colour.withAlpha (kneeBandAlpha));
    g.fillRect (juce::Rectangle<float> (xOf (kneeValue), plot.getY(), bandWidth, plot.getHeight()));
    // The same band mirrored: a rectangle starts at its left edge, so the width is taken off
    // first.
    g.fillRect (juce::Rectangle<float> (xOf (-kneeValue) - bandWidth, plot.getY(), bandWidth, plot.getHeight()));

    juce::Path path;
    for (int i = 0; i < curvePoints; ++i)
    {
        const juce::Point<float> p { xOf (-inputSpan + (float) i / stepsPerUnit), yOf (curve[(size_t) i]) };
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (curveThickness * unit, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto grText = "GR " + juce::String (last.gainReductionDb, 1) + " dB";
    frame.drawLabel (g, plot.withTrimmedTop (plot.getHeight() - labelStrip * unit), grText, unit, juce::Justification::centredRight);
}

void ClipCharOverlay::paintHarmonics (juce::Graphics& g, juce::Rectangle<float> area, float unit)
{
    frame.drawTitle (g, area, "Harmonics", unit);
    // The label and value strips are cut off first, so the bars fill only the height left between
    // them.
    auto labels = area.removeFromBottom (labelStrip * unit);
    auto values = area.removeFromTop (valueStrip * unit);
    const float column = area.getWidth() / (float) harmonics.size();
    const float barWidth = column * barWidthShare;
    const float radius = barCornerRadius * unit;

    for (size_t i = 0; i < harmonics.size(); ++i)
    {
        const float left = area.getX() + column * (float) i;
        const auto track = juce::Rectangle<float> (left + (column - barWidth) * 0.5f, area.getY(), barWidth, area.getHeight());
        g.setColour (juce::Colour (OverlayFrame::gridColour));
        g.fillRoundedRectangle (track, radius);

        // Share of the bar that is lit: -30 dB gives (-30 + 60) / 60 = 0.5, drawn in the colour
        // for -18 dB. A level at the floor gives 0 and leaves just the empty track.
        const float fraction = std::clamp ((harmonics[i] - floorDb) / -floorDb, 0.0f, 1.0f);
        if (fraction > 0.0f)
        {
            g.setColour (CustomLookAndFeel::levelColour (-levelScaleDb + levelScaleDb * fraction));
            g.fillRoundedRectangle (track.withTrimmedTop (track.getHeight() * (1.0f - fraction)), radius);
        }

        // The text gets the full column, twice the bar's width, so that it has more room than the
        // bar offers.
        const auto columnOf = [&] (juce::Rectangle<float> strip) { return strip.withX (left).withWidth (column); };
        frame.drawLabel (g, columnOf (values), juce::String (juce::roundToInt (harmonics[i])), unit);
        frame.drawLabel (g, columnOf (labels), "H" + juce::String ((int) i + 2), unit);
    }
}
