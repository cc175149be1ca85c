/*
 * Draws two labelled halves in one track and turns a mouse press into a callback for the half it
 * landed in. A press never changes the shown state: the owner reacts to the callback and passes
 * the result back through setStates(), which repaints only on a change.
 */
#include "editor/BypassLinkToggle.h"
#include "editor/EditorPalette.h"

#include "editor/ToggleStyle.h"

namespace
{
constexpr juce::uint32 bypassOnColour = EditorPalette::alert;
constexpr juce::uint32 linkOnColour = EditorPalette::accent;
const char* const bypassLabel = "Bypass";
const char* const linkLabel = "Link";
// Gap between a lit half and the track edge, as a fraction of the height.
constexpr float segmentInsetRatio = 0.08f;
} // namespace

BypassLinkToggle::BypassLinkToggle() = default;

void BypassLinkToggle::setStates (bool bypassOn, bool linkOn)
{
    if (bypassOn == bypassState && linkOn == linkState)
        return;
    bypassState = bypassOn;
    linkState = linkOn;
    repaint();
}

void BypassLinkToggle::setFontHeight (float height)
{
    fontHeight = height;
    repaint();
}

void BypassLinkToggle::setTypeface (juce::Typeface::Ptr face)
{
    typeface = std::move (face);
    repaint();
}

void BypassLinkToggle::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // Tested against the full width, as in paint(), so the hit areas match the drawn halves. A
    // press exactly on the middle counts as link.
    if (e.position.x < static_cast<float> (getWidth()) * 0.5f)
    {
        // Calling an empty std::function throws, so a callback that was not set is skipped.
        if (onBypassClicked)
            onBypassClicked();
    }
    else if (onLinkClicked)
    {
        onLinkClicked();
    }
}

void BypassLinkToggle::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (bounds.isEmpty())
        return;

    ToggleStyle::drawTrack (g, bounds);

    const float height = bounds.getHeight();
    auto right = bounds;
    // removeFromLeft also shrinks `right`, whose left edge is then the divider's position.
    const auto left = right.removeFromLeft (bounds.getWidth() * 0.5f);

    g.setColour (juce::Colour (ToggleStyle::outlineColour));
    g.drawLine (right.getX(), bounds.getY(), right.getX(), bounds.getBottom(), ToggleStyle::outlineThickness);

    // The inset is taken from the height, so the gap is equal on all sides: 24 px high gives 1.92
    // px. The text is centred in the whole half, so it stays put when the half lights up.
    const auto drawHalf = [&] (juce::Rectangle<float> area, bool on, juce::uint32 onColour, const juce::String& text) {
        if (on)
        {
            const auto lit = area.reduced (height * segmentInsetRatio);
            ToggleStyle::drawLitSegment (g, lit, juce::Colour (onColour), ToggleStyle::cornerRadius (lit), 1.0f);
        }
        g.setColour (on ? juce::Colours::white : juce::Colour (ToggleStyle::textColour));
        g.setFont (ToggleStyle::labelFont (text, typeface, fontHeight));
        g.drawText (text, area, juce::Justification::centred, true);
    };

    drawHalf (left, bypassState, bypassOnColour, bypassLabel);
    drawHalf (right, linkState, linkOnColour, linkLabel);
}
