/*
 * Draws a switch with two or three positions whose thumb slides to the chosen one, and reports
 * clicks on it. Two values hold its place: target is the chosen index, displayed the thumb's
 * fractional position, and drawing follows displayed. An animated change sets target and starts
 * the timer; step then closes the gap and stops the timer on arrival. A click does not move the
 * thumb by itself: it only runs a callback, and setPosition makes the change.
 */
#include "editor/SlideToggle.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/ToggleStyle.h"

#include <cmath>

namespace
{
// Thumb, labels and dividers of a dimmed toggle (disabled or visually disabled).
constexpr float dimmedAlpha = 0.3f;
// Extra fade of a label whose position cannot be chosen.
constexpr float disabledPositionAlpha = 0.2f;
// Labels of the positions the thumb is not on.
constexpr float inactiveLabelAlpha = 0.35f;
constexpr float dividerAlpha = 0.5f;
// Gap between the thumb and the track edge, and the divider's inset, as fractions of the height.
constexpr float thumbInsetRatio = 0.08f;
constexpr float dividerInsetRatio = 0.25f;
constexpr float dividerThickness = 1.0f;
// Dividers reach full strength half a position away from the thumb.
constexpr float dividerFadeRate = 2.0f;
} // namespace

SlideToggle::SlideToggle() = default;

SlideToggle::~SlideToggle()
{
    stopTimer();
}

void SlideToggle::setLabels (const juce::String& first, const juce::String& second, const juce::String& third)
{
    labels = { first, second, third };
    // An empty third label is what makes this a two-position toggle.
    numPositions = third.isEmpty() ? 2 : maxPositions;

    // Fewer positions than before: the thumb must not stay beyond the last one.
    const int last = numPositions - 1;
    if (target > last)
        target = last;
    if (displayed > static_cast<float> (last))
    {
        displayed = static_cast<float> (last);
        stopTimer();
    }
    repaint();
}

juce::String SlideToggle::getLabel (int position) const
{
    return juce::isPositiveAndBelow (position, maxPositions) ? labels[static_cast<size_t> (position)] : juce::String();
}

void SlideToggle::setPosition (int index, bool animate)
{
    // Out-of-range indices go to the nearest end: 5 becomes 2 with three positions.
    index = juce::jlimit (0, numPositions - 1, index);
    // Compared with the goal, not the thumb, so repeating the current choice leaves a running
    // slide to finish.
    if (index == target)
        return;

    target = index;
    if (animate)
    {
        // displayed is left alone, so a change in mid-slide continues from where the thumb is.
        startTimer (animationIntervalMs);
    }
    else
    {
        stopTimer();
        displayed = static_cast<float> (target);
    }
    repaint();
}

void SlideToggle::setPositionEnabled (int index, bool enabled)
{
    if (! juce::isPositiveAndBelow (index, static_cast<int> (enabledPositions.size())))
        return;
    enabledPositions[static_cast<size_t> (index)] = enabled;
    repaint();
}

bool SlideToggle::isPositionEnabled (int index) const noexcept
{
    // An index outside the array counts as disabled, and the range test must come first to protect
    // the lookup.
    return juce::isPositiveAndBelow (index, static_cast<int> (enabledPositions.size())) && enabledPositions[static_cast<size_t> (index)];
}

void SlideToggle::setPositionColour (int index, juce::Colour c)
{
    if (! juce::isPositiveAndBelow (index, static_cast<int> (colours.size())))
        return;
    colours[static_cast<size_t> (index)] = c;
    repaint();
}

juce::Colour SlideToggle::getPositionColour (int index) const noexcept
{
    // Unlike the setter, which ignores a bad index, this has to return a colour and takes the
    // nearest entry.
    return colours[static_cast<size_t> (juce::jlimit (0, static_cast<int> (colours.size()) - 1, index))];
}

void SlideToggle::setLabelFontHeight (float height)
{
    fontHeight = height;
    repaint();
}

void SlideToggle::setTypeface (juce::Typeface::Ptr face)
{
    typeface = std::move (face);
    repaint();
}

int SlideToggle::positionAt (float x) const noexcept
{
    const int width = getWidth();
    if (width <= 0)
        return 0;
    // With three positions on a width of 90, x = 45 gives 1.5 and so position 1. The right edge, x
    // = 90, gives 3, which the limit below brings back to 2.
    const auto index = static_cast<int> (std::floor (static_cast<float> (numPositions) * x / static_cast<float> (width)));
    return juce::jlimit (0, numPositions - 1, index);
}

juce::Colour SlideToggle::thumbColour() const noexcept
{
    const int last = numPositions - 1;
    const float clamped = juce::jlimit (0.0f, static_cast<float> (last), displayed);
    const int lower = juce::jmin (static_cast<int> (std::floor (clamped)), last);
    const int upper = juce::jmin (lower + 1, last);
    // Blends the colours of the two positions the thumb lies between: at 1.25 it is a quarter of
    // the way from colour 1 to colour 2. On the last position both are the same entry.
    return getPositionColour (lower).interpolatedWith (getPositionColour (upper), clamped - static_cast<float> (lower));
}

void SlideToggle::mouseDown (const juce::MouseEvent& e)
{
    // Clicks that arrive while the window is closing or hidden change nothing.
    if (! isEnabled())
        return;
    if (auto* parent = getParentComponent(); parent != nullptr && ! parent->isShowing())
        return;

    const int position = positionAt (e.position.x);
    if (! isPositionEnabled (position))
        return;

    // onClick is a fallback that runs only when no position callback is set, and it does not learn
    // which position was hit.
    if (onPositionClicked)
        onPositionClicked (position);
    else if (onClick)
        onClick();
}

void SlideToggle::step()
{
    const auto goal = static_cast<float> (target);
    // Each step covers a fixed share of the remaining distance, so the thumb slows as it nears the
    // goal. The snap below ends the approach; without it the timer could run on for ever smaller
    // moves.
    displayed += (goal - displayed) * animationRate;
    if (std::abs (goal - displayed) <= snapDistance)
    {
        displayed = goal;
        stopTimer();
    }
    repaint();
}

void SlideToggle::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (bounds.isEmpty())
        return;

    const float alpha = CustomLookAndFeel::isVisuallyDisabled (*this) ? dimmedAlpha : 1.0f;
    const float height = bounds.getHeight();
    const float segment = bounds.getWidth() / static_cast<float> (numPositions);

    ToggleStyle::drawTrack (g, bounds);

    // displayed counts in segments: at 1.0 on a three-position track 90 wide, the thumb's cell
    // runs from 30 to 60 before the inset. The inset depends on the height alone, so it is equal
    // on all four sides.
    const auto thumbArea = juce::Rectangle<float> (bounds.getX() + displayed * segment, bounds.getY(), segment, height)
                               .reduced (height * thumbInsetRatio);
    ToggleStyle::drawLitSegment (g, thumbArea, thumbColour(), ToggleStyle::cornerRadius (thumbArea), alpha);

    const auto dividerColour = juce::Colour (ToggleStyle::outlineColour).brighter().withMultipliedAlpha (dividerAlpha);
    for (int i = 1; i < numPositions; ++i)
    {
        // A divider fades out as the thumb reaches it: a line hugging or crossing the thumb reads as clutter.
        const float p = static_cast<float> (i);
        // In units of positions the thumb spans displayed to displayed + 1, and the distance is 0
        // for a divider within that span. With the thumb at 0.75, divider 2 is 0.25 away and drawn
        // at half strength. A two-position toggle shows no divider at rest, since its only one
        // touches the thumb in either position.
        const float toThumb = juce::jmax (0.0f, juce::jmax (displayed - p, p - (displayed + 1.0f)));
        const float fade = juce::jmin (1.0f, toThumb * dividerFadeRate);
        if (fade <= 0.0f)
            continue;
        const float x = bounds.getX() + segment * p;
        g.setColour (dividerColour.withMultipliedAlpha (fade));
        g.drawLine (x, bounds.getY() + height * dividerInsetRatio, x, bounds.getBottom() - height * dividerInsetRatio, dividerThickness);
    }

    for (int i = 0; i < numPositions; ++i)
    {
        const auto& text = labels[static_cast<size_t> (i)];
        if (text.isEmpty())
            continue;

        // The highlight changes over halfway: at 0.4 label 0 is lit, at 0.6 label 1. At exactly
        // 0.5 neither is.
        const bool underThumb = std::abs (displayed - static_cast<float> (i)) < 0.5f;
        auto colour = underThumb ? getPositionColour (i) : textColour.withMultipliedAlpha (inactiveLabelAlpha);
        // The fades multiply: a label that is away from the thumb and cannot be chosen keeps 0.35
        // x 0.2 = 0.07 of the text colour's alpha, and 0.021 when the whole toggle is dimmed too.
        colour = colour.withMultipliedAlpha (alpha * (isPositionEnabled (i) ? 1.0f : disabledPositionAlpha));

        g.setColour (colour);
        g.setFont (ToggleStyle::labelFont (text, typeface, fontHeight));
        const auto cell = juce::Rectangle<float> (bounds.getX() + segment * static_cast<float> (i), bounds.getY(), segment, height);
        g.drawText (text, cell, juce::Justification::centred, true);
    }
}
