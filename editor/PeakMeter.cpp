#include "editor/PeakMeter.h"

#include <cmath>

#include "editor/CustomLookAndFeel.h"
#include "editor/RmsMeter.h"
#include "editor/ToggleStyle.h"

namespace
{
// Layout as fractions of the component: the input pair on the left half, the output pair on
// the right, each pair two thin bars (left channel above right).
constexpr float halfGapRatio = 0.06f;   // of the width, between the two pairs
constexpr float barHeightRatio = 0.16f; // of the height
constexpr float barGapRatio = 0.1f;     // of the height, between left and right bar
constexpr float trackAlpha = 0.8f;
// dB marks drawn across each track so the bar length can be read.
constexpr float markDbs[] = { -18.0f, -6.0f };
constexpr float markAlpha = 0.35f;
constexpr float markWidth = 1.0f;
// Stops of the bar's colour ramp; the bar shows the part of it up to its level.
constexpr float rampDbs[] = { -36.0f, -24.0f, -18.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f };

float proportionForDb (float db) noexcept
{
    return (juce::jlimit (RmsMeter::minDb, RmsMeter::maxDb, db) - RmsMeter::minDb) / (RmsMeter::maxDb - RmsMeter::minDb);
}
} // namespace

PeakMeter::PeakMeter()
{
    setRepaintsOnMouseActivity (false);
}

void PeakMeter::update (float inL, float inR, float outL, float outR) noexcept
{
    const std::array<float, 4> peaks { inL, inR, outL, outR };
    bool changed = false;
    for (size_t i = 0; i < held.size(); ++i)
    {
        const float next = peaks[i] > held[i] ? peaks[i] : juce::jmax (held[i] - fallPerTick, 0.0f);
        // Only a bar whose drawn length moves needs drawing again.
        changed = changed || std::abs (drawnLength (next) - drawnLength (held[i])) >= stillPixels;
        held[i] = next;
    }
    if (changed)
        repaint();
}

void PeakMeter::resetHold() noexcept
{
    held.fill (0.0f);
    repaint();
}

void PeakMeter::mouseDown (const juce::MouseEvent&)
{
    resetHold();
    if (onReset)
        onReset();
}

float PeakMeter::drawnLength (float level) const noexcept
{
    const auto bounds = getLocalBounds().toFloat();
    const float pairWidth = (bounds.getWidth() - bounds.getWidth() * halfGapRatio) * 0.5f;
    const float length = level > 0.0f ? proportionForDb (RmsMeter::toDb (level)) * pairWidth : 0.0f;
    return length > 0.0f ? juce::jmax (length, bounds.getHeight() * barHeightRatio) : 0.0f;
}

void PeakMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (bounds.isEmpty())
        return;

    const float height = bounds.getHeight();
    const float barHeight = height * barHeightRatio;
    const float barGap = height * barGapRatio;
    const float halfGap = bounds.getWidth() * halfGapRatio;
    const float pairWidth = (bounds.getWidth() - halfGap) * 0.5f;
    const float pairTop = bounds.getCentreY() - barHeight - barGap * 0.5f;

    for (size_t pair = 0; pair < 2; ++pair)
    {
        const float x = bounds.getX() + static_cast<float> (pair) * (pairWidth + halfGap);

        juce::ColourGradient ramp;
        ramp.point1 = { x, 0.0f };
        ramp.point2 = { x + pairWidth, 0.0f };
        for (const float db : rampDbs)
            ramp.addColour (proportionForDb (db), CustomLookAndFeel::levelColour (db));

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const juce::Rectangle<float> track (x, pairTop + static_cast<float> (channel) * (barHeight + barGap), pairWidth, barHeight);
            const float radius = barHeight * 0.5f;

            g.setColour (juce::Colour (ToggleStyle::outlineColour).withAlpha (trackAlpha));
            g.fillRoundedRectangle (track, radius);

            const float length = drawnLength (held[pair * 2 + channel]);
            if (length > 0.0f)
            {
                g.setGradientFill (ramp);
                g.fillRoundedRectangle (track.withWidth (length), radius);
            }

            g.setColour (juce::Colour (ToggleStyle::textColour).withAlpha (markAlpha));
            for (const float db : markDbs)
            {
                const float mx = x + proportionForDb (db) * pairWidth;
                g.fillRect (juce::Rectangle<float> (mx - markWidth * 0.5f, track.getY(), markWidth, barHeight));
            }
        }
    }
}
