/*
 * Floats a knob and its caption on a rounded panel that fades in and out. Calls to tick drive it:
 * a long hover or a call to reveal opens the panel, a countdown closes it, and opacity moves one
 * step per tick towards the current state. The bounds hold the panel plus room for its shadow,
 * which resized and paint take off in the same way.
 */
#include "editor/DryWetOverlay.h"
#include "editor/EditorPalette.h"

namespace
{
constexpr juce::uint32 panelFill = EditorPalette::background;
constexpr float panelFillAlpha = 0.92f;
constexpr juce::uint32 panelOutline = EditorPalette::accent;
constexpr float panelOutlineAlpha = 0.3f;
constexpr float shadowAlpha = 0.55f;
constexpr int shadowRadius = 14;
constexpr float designPanelWidth = 130.0f;
// Knob and caption margins inside a panel of the design width: left/right, top, gap, bottom.
constexpr float marginSide = 8.0f, marginTop = 10.0f, marginGap = 6.0f, captionHeight = 18.0f;
} // namespace

// The knob and caption are held by reference, so their owner must keep them alive as long as this
// panel.
DryWetOverlay::DryWetOverlay (juce::Slider& k, juce::Label& c) : knob (k), caption (c)
{
    addAndMakeVisible (knob);
    addAndMakeVisible (caption);
    setInterceptsMouseClicks (true, true);
    setAlpha (0.0f);
    setVisible (false);
}

void DryWetOverlay::setUnit (float unit)
{
    u = unit;
    resized();
}

void DryWetOverlay::tick (bool overParent, bool overPanel)
{
    // One tick off the parent knob restarts the count; the 45th tick in a row over it exceeds
    // hoverRevealTicks (44) and reveals.
    hover = overParent ? hover + 1 : 0;
    if (hover > hoverRevealTicks && ! revealed)
        reveal();

    if (revealed)
    {
        // The panel itself also refills the hold, so the mouse can travel from the parent knob to
        // this one. Off both, the 45th tick closes it.
        if (overParent || overPanel)
            hold = revealHoldTicks;
        else if (--hold <= 0)
        {
            hold = 0;
            revealed = false;
        }
    }

    const float target = revealed ? 1.0f : 0.0f;
    opacity = opacity < target ? juce::jmin (target, opacity + fadeStep) : juce::jmax (target, opacity - fadeStep);
    const bool show = opacity > visibleOpacity;
    if (show != isVisible())
        setVisible (show);
    if (show && std::abs (getAlpha() - opacity) > 1.0e-4f)
        setAlpha (opacity);
}

void DryWetOverlay::resized()
{
    const auto panel = getLocalBounds().toFloat().reduced (shadowRoom * u);
    // Margins follow the panel width: at 130 the knob gets 130 - 8 - 8 = 114.
    const float k = panel.getWidth() / designPanelWidth;
    auto inner = panel;
    inner.removeFromLeft (marginSide * k);
    inner.removeFromRight (marginSide * k);
    inner.removeFromTop (marginTop * k);
    auto captionArea = inner.removeFromBottom (captionHeight * k);
    inner.removeFromBottom (marginGap * k);
    knob.setBounds (inner.toNearestInt());
    caption.setBounds (captionArea.toNearestInt());
}

void DryWetOverlay::paint (juce::Graphics& g)
{
    const auto panel = getLocalBounds().toFloat().reduced (shadowRoom * u);
    if (panel.isEmpty())
        return;

    // The blurred shadow is rendered once per size, not on every fade step.
    if (shadowFor != getLocalBounds() || ! shadow.isValid())
    {
        shadowFor = getLocalBounds();
        shadow = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
        juce::Graphics sg (shadow);
        juce::Path p;
        p.addRoundedRectangle (panel, cornerRadius);
        juce::DropShadow (juce::Colours::black.withAlpha (shadowAlpha), shadowRadius, {}).drawForPath (sg, p);
    }
    g.drawImageAt (shadow, 0, 0);

    g.setColour (juce::Colour (panelFill).withAlpha (panelFillAlpha));
    g.fillRoundedRectangle (panel, cornerRadius);
    g.setColour (juce::Colour (panelOutline).withAlpha (panelOutlineAlpha));
    g.drawRoundedRectangle (panel, cornerRadius, 1.0f);
}
