/*
 * Computes the combined response of four filters and draws it as a smoothed curve over a
 * logarithmic frequency axis. refresh() compares the incoming settings with the stored ones and,
 * when they differ, has recompute() fill the per-filter, summed and smoothed arrays before asking
 * for a repaint. paint() evaluates no filters: it maps the stored curve to pixels, using the host
 * rate kept with it, so the axis and the points agree. frequencyAt() defines that axis and paint()
 * holds its inverse for the grid lines, so the two have to change together.
 */
#include "editor/EQResponseOverlay.h"

#include "dsp/Biquad.h"
#include "dsp/ExactlyEqual.h"
#include "dsp/FilterBank.h"
#include "editor/CustomLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
using Filter = Biquad<double>;

// Points run from 3 Hz to R × 0.4166667 (R / 2.4), R the rate but at least 44.1 kHz.
constexpr double lowestFrequency = 3.0;
// At 48 kHz the span is 48000 × 0.1388889 ≈ 6666.7, which puts the top point at 3 × 6666.7 ≈ 20
// kHz.
constexpr double spanPerRate = 0.1388889;
constexpr double minimumSpanRate = 44100.0;

// A shelf this close to 0 dB is drawn flat.
constexpr float flatShelfDb = 0.05f;
// Keeps zero out of the division and the logarithm; a null in the response bottoms out at 10 log10
// (1e-40) = -400 dB.
constexpr double powerFloor = 1e-40;

// The values index the rows of perFilter, which has four, so a new filter needs another row there
// and a term in the sum.
enum FilterIndex
{
    lowShelf,
    highShelf,
    lowPass,
    highPass
};

struct GridFrequency
{
    double hz;
    const char* label;
};
// In rising order, which the label spacing in paint() relies on: it compares a label only with the
// last one drawn to its left.
constexpr GridFrequency gridFrequencies[] = { { 10.0, "10" }, { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" }, { 20000.0, "20k" }, { 40000.0, "40k" } };
// A grid line is drawn only while its frequency is this far inside the top point.
constexpr double gridHeadroom = 0.95;
constexpr float gridStepDb = 6.0f;

// Drawing lengths in units.
constexpr float labelStrip = 13.0f;
constexpr float labelGap = 4.0f;
constexpr float curveThickness = 1.6f;
constexpr float fillAlpha = 0.08f;

double knownOr (double rate) noexcept
{
    return rate > 0.0 ? rate : EQResponseOverlay::unknownRate;
}

// 10 log10 |H(e^jw)|² of a normalised section.
double magnitudeDb (const Filter::Coefficients& c, double frequency, double rate) noexcept
{
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = std::polar (1.0, -2.0 * w);
    const auto numerator = c.b0 + c.b1 * z1 + c.b2 * z2;
    const auto denominator = 1.0 + c.a1 * z1 + c.a2 * z2;
    return 10.0 * std::log10 (std::max (std::norm (numerator) / std::max (std::norm (denominator), powerFloor), powerFloor));
}
} // namespace

bool EQResponseOverlay::Settings::operator== (const Settings& o) const noexcept
{
    return exactlyEqual (hostRate, o.hostRate) && exactlyEqual (oversampledRate, o.oversampledRate)
           && exactlyEqual (lowShelfGainDb, o.lowShelfGainDb) && exactlyEqual (highShelfGainDb, o.highShelfGainDb)
           && lowShelfOn == o.lowShelfOn && highShelfOn == o.highShelfOn
           && lowPassOn == o.lowPassOn && highPassOn == o.highPassOn
           && exactlyEqual (lowPassFrequency, o.lowPassFrequency) && exactlyEqual (lowPassQ, o.lowPassQ)
           && exactlyEqual (highPassFrequency, o.highPassFrequency) && exactlyEqual (highPassQ, o.highPassQ);
}

EQResponseOverlay::EQResponseOverlay()
{
    // Fills the arrays from the default settings, so a paint before the first refresh() has a flat
    // curve to draw. computed stays false, so that first refresh() recomputes and repaints even
    // when its settings equal the defaults.
    recompute (last);
}

double EQResponseOverlay::frequencyAt (int index, double hostRate) noexcept
{
    const double span = std::max (knownOr (hostRate), minimumSpanRate) * spanPerRate;
    // Equal index steps multiply the frequency by an equal factor: index 0 gives 3 Hz and index
    // 127 gives 3 × span.
    return lowestFrequency * std::pow (span, (double) index / (numPoints - 1));
}

void EQResponseOverlay::recompute (const Settings& s) noexcept
{
    last = s;
    // Each filter at the rate it runs at: shelves and high-pass inside the oversampled chain,
    // the low-pass after down-sampling.
    const double hostRate = knownOr (s.hostRate);
    const double chainRate = knownOr (s.oversampledRate);

    const bool lowShelfActive = s.lowShelfOn && std::abs (s.lowShelfGainDb) > flatShelfDb;
    const bool highShelfActive = s.highShelfOn && std::abs (s.highShelfGainDb) > flatShelfDb;
    const auto lowShelfDesign = Filter::makeLowShelf (chainRate, FilterBank::lowShelfCorner (s.lowShelfGainDb),
                                                      FilterBank::lowShelfQ, FilterBank::gainFactor (s.lowShelfGainDb));
    const auto highShelfDesign = Filter::makeHighShelf (chainRate, FilterBank::highShelfCorner (s.highShelfGainDb),
                                                        FilterBank::highShelfQ, FilterBank::gainFactor (s.highShelfGainDb));
    const auto lowPassDesign = Filter::makeLowPass (hostRate, s.lowPassFrequency, s.lowPassQ);
    const auto highPassDesign = Filter::makeHighPass (chainRate, s.highPassFrequency, s.highPassQ);

    for (int i = 0; i < numPoints; ++i)
    {
        const double f = frequencyAt (i, s.hostRate);
        const auto at = (size_t) i;
        perFilter[lowShelf][at] = lowShelfActive ? (float) magnitudeDb (lowShelfDesign, f, chainRate) : 0.0f;
        perFilter[highShelf][at] = highShelfActive ? (float) magnitudeDb (highShelfDesign, f, chainRate) : 0.0f;
        perFilter[lowPass][at] = s.lowPassOn ? (float) magnitudeDb (lowPassDesign, f, hostRate) : 0.0f;
        perFilter[highPass][at] = s.highPassOn ? (float) magnitudeDb (highPassDesign, f, chainRate) : 0.0f;
        // The filters act in series, so their gains multiply and their decibels add: +3 dB and -1
        // dB give +2 dB.
        sum[at] = perFilter[lowShelf][at] + perFilter[highShelf][at] + perFilter[lowPass][at] + perFilter[highPass][at];
    }

    for (int i = 0; i < numPoints; ++i)
    {
        // The window shrinks at the ends instead of reading outside the array: 19 points in the
        // middle, but only points 0 to 9, ten in all, for i = 0. Dividing by the actual count
        // keeps a flat response flat up to the edges.
        const int from = std::max (0, i - smoothingReach);
        const int to = std::min (numPoints - 1, i + smoothingReach);
        float total = 0.0f;
        for (int j = from; j <= to; ++j)
            total += sum[(size_t) j];
        curve[(size_t) i] = total / (float) (to - from + 1);
    }
}

bool EQResponseOverlay::refresh (const Settings& s)
{
    if (computed && s == last)
        return false;

    recompute (s);
    computed = true;
    repaint();
    return true;
}

void EQResponseOverlay::paint (juce::Graphics& g)
{
    const float unit = OverlayFrame::unitFor (getLocalBounds());
    auto plot = frame.draw (g, getLocalBounds(), unit, CustomLookAndFeel::isLiveResize (*this));
    frame.drawTitle (g, plot, "EQ Response", unit);
    const auto labels = plot.removeFromBottom (labelStrip * unit);

    const double top = frequencyAt (numPoints - 1, last.hostRate);
    const auto xOfPoint = [&] (float index) { return plot.getX() + plot.getWidth() * index / (float) (numPoints - 1); };
    // Inverse of frequencyAt(): with the top at 20 kHz, 100 Hz gives 127 × ln (33.3) / ln (6667) ≈
    // 50.6, between points 50 and 51.
    const auto xOfFrequency = [&] (double f) { return xOfPoint ((float) ((numPoints - 1) * std::log (f / lowestFrequency) / std::log (top / lowestFrequency))); };
    const auto yOf = [&] (float db) { return plot.getCentreY() - plot.getHeight() * 0.5f * std::clamp (db, -rangeDb, rangeDb) / rangeDb; };

    // Gives lines at -6, 0 and +6 dB; the start value and the strict comparison leave out the ±12
    // dB edges.
    for (float db = -rangeDb + gridStepDb; db < rangeDb; db += gridStepDb)
        OverlayFrame::drawGridLine (g, { plot.getX(), yOf (db), plot.getRight(), yOf (db) }, unit);

    // Near the top the 10k, 20k and 40k lines crowd together; a label that would touch the one
    // before it is left out (its line stays).
    float labelsEnd = std::numeric_limits<float>::lowest();
    for (const auto& grid : gridFrequencies)
    {
        if (grid.hz > gridHeadroom * top)
            continue;
        const float x = xOfFrequency (grid.hz);
        OverlayFrame::drawGridLine (g, { x, plot.getY(), x, plot.getBottom() }, unit);

        const float width = frame.labelWidth (grid.label, unit);
        if (x - width * 0.5f < labelsEnd + labelGap * unit)
            continue;
        labelsEnd = x + width * 0.5f;
        frame.drawLabel (g, labels.withX (x - width * 0.5f).withWidth (width), grid.label, unit);
    }

    juce::Path line;
    for (int i = 0; i < numPoints; ++i)
    {
        const juce::Point<float> p { xOfPoint ((float) i), yOf (curve[(size_t) i]) };
        if (i == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }

    // The fill closes down to the bottom edge, which is -12 dB and not 0 dB. It is a copy, so the
    // stroke below follows the curve alone, without the closing sides.
    auto area = line;
    area.lineTo (plot.getRight(), plot.getBottom());
    area.lineTo (plot.getX(), plot.getBottom());
    area.closeSubPath();

    const auto colour = juce::Colour (CustomLookAndFeel::plainKnobColour);
    g.setColour (colour.withAlpha (fillAlpha));
    g.fillPath (area);
    g.setColour (colour);
    g.strokePath (line, juce::PathStrokeType (curveThickness * unit, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
