/*
 * Paints the editor's buttons, toggles, combo boxes, menus and labels, and hands knobs to
 * knobPainter. Each drawing method reads the component's state and properties, derives a colour
 * and a size from them, and draws; fontFor supplies the typeface that suits the text. The shared
 * state is scale, which multiplies the sizes given in u, and the two cached fonts, which setScale
 * marks stale and fontFor rebuilds on the next request. Menu rows are measured by menuTextWidth
 * and drawn by drawMenuText, so those two must reserve the same space for a bullet.
 */
#include "editor/CustomLookAndFeel.h"
#include "editor/EditorPalette.h"

#include "dsp/ExactlyEqual.h"
#include "editor/EditorFonts.h"

#include <cmath>

namespace
{
using juce::Colour;

constexpr juce::uint32 buttonFill = EditorPalette::controlFill, buttonOutline = EditorPalette::controlOutline;
constexpr juce::uint32 accent = EditorPalette::accent, disabledAccent = 0xFF808080;
constexpr juce::uint32 comboFill = 0xFF1A1D21, comboOutline = 0xFF32373E;
constexpr juce::uint32 menuHighlight = 0xFFFF9000, inactiveMenuText = 0xFF808080;

constexpr juce::juce_wchar filledBullet = 0x25CF, hollowBullet = 0x25CB;

// A colour stored in a property: an ARGB integer (int or int64), or a hex string.
Colour colourFromVar (const juce::var& v)
{
    // The cast keeps the low 32 bits, so eight hex digits are read as alpha, red, green and blue.
    if (v.isString())
        return Colour ((juce::uint32) v.toString().getHexValue64());
    // An opaque colour held in a signed int is negative; the conversion to uint32 wraps it back.
    // For example, -27392 becomes 0xFFFF9500.
    return Colour ((juce::uint32) (juce::int64) v);
}

// Menu texts of the settings menu start with "●" or "○", which neither embedded font has:
// the look and feel draws those marks as circles. Returns 1 (filled), 2 (hollow) or 0, and the rest.
int splitBullet (const juce::String& text, juce::String& rest)
{
    // An empty text yields a null character here, so it takes the no-bullet path below.
    const auto first = text[0];
    if (first != filledBullet && first != hollowBullet)
    {
        rest = text;
        return 0;
    }
    // The space after the mark goes too: "● 2x" gives 1 with rest "2x". The caller adds its own
    // gap in place of it.
    rest = text.substring (1).trimStart();
    return first == filledBullet ? 1 : 2;
}
} // namespace

//==============================================================================
CustomLookAndFeel::CustomLookAndFeel()
    : uiFace (EditorFonts::uiTypeface()), wideFace (EditorFonts::wideTypeface())
{
    setColour (juce::ResizableWindow::backgroundColourId, Colour (0xFF181A1D));
    setColour (juce::Slider::thumbColourId, Colour (0xFFE2E4E9));
    setColour (juce::Slider::rotarySliderFillColourId, Colour (0xFFFF9500));
    setColour (juce::Slider::rotarySliderOutlineColourId, Colour (0xFF2D3139));
    setColour (juce::Label::textColourId, Colour (0xFFA1A6B4));
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

void CustomLookAndFeel::setScale (float u) noexcept
{
    // Written as a negated comparison so that NaN is rejected along with zero and negatives. A
    // rejected value leaves the previous scale in force.
    if (! (u > 0.0f) || ! std::isfinite (u))
        return;
    // The cached fonts were made for the old scale; clearing the flag makes the next fontFor call
    // build them again.
    if (! exactlyEqual (u, scale))
        fontsCreated = false;
    scale = u;
}

//==============================================================================
juce::Colour CustomLookAndFeel::levelColour (float db) noexcept
{
    // NaN fails every comparison below and would land in the red band, so it is treated as the
    // bottom of the range instead.
    const float x = std::isnan (db) ? -36.0f : juce::jlimit (-36.0f, 3.0f, db);
    Colour from, to;
    float t;

    if (x < -12.0f)
    {
        // Neighbouring bands share their end colour, so there is no jump at -12 or -6 dB. Within
        // this band -24 dB gives t = 12 / 24 = 0.5.
        from = Colour (EditorPalette::accent), to = Colour (0xFFFDD835);
        t = (x + 36.0f) / 24.0f;
    }
    else if (x < -6.0f)
    {
        from = Colour (0xFFFDD835), to = Colour (EditorPalette::hot);
        t = (x + 12.0f) / 6.0f;
    }
    else
    {
        from = Colour (EditorPalette::hot), to = Colour (0xFFFF4444);
        // The band is 6 dB wide although x can reach +3, so t hits 1 at 0 dB and the colour stays
        // at full red from there up.
        t = juce::jmin (1.0f, (x + 6.0f) / 6.0f);
    }
    // The exponent holds each band near its starting colour and changes it mostly towards the end:
    // t = 0.5 becomes about 0.18.
    return from.interpolatedWith (to, std::pow (juce::jlimit (0.0f, 1.0f, t), 2.5f));
}

bool CustomLookAndFeel::isVisuallyDisabled (const juce::Component& c) noexcept
{
    // Either condition is enough, so clearing the property does not brighten a component that is
    // really disabled.
    return ! c.isEnabled() || (bool) c.getProperties().getWithDefault (visuallyDisabledProperty, false);
}

juce::Colour CustomLookAndFeel::knobColour (const juce::Slider& slider, float position) noexcept
{
    const auto& props = slider.getProperties();
    // An explicit level colour wins over the knob type. A void value counts as not set.
    if (const auto* level = props.getVarPointer (levelColourProperty); level != nullptr && ! level->isVoid())
        return colourFromVar (*level);

    // Type 1 knobs are coloured as if their travel were a level from -36 to 0 dB. Position 0.5
    // gives -18 dB, about halfway from the accent to yellow.
    if ((int) props.getWithDefault (knobTypeProperty, 0) == 1)
        return levelColour (-36.0f + 36.0f * juce::jlimit (0.0f, 1.0f, position));

    return Colour (plainKnobColour);
}

juce::Colour CustomLookAndFeel::dimmed (juce::Colour c) noexcept
{
    // Two steps: move 80% of the way to the grey, then darken by 5/6. A channel of 255 goes to
    // about 119 and then 99. Alpha is blended in the first step but not scaled in the second.
    const auto grey = c.interpolatedWith (Colour (disabledGrey), 0.8f);
    constexpr float k = 0.8333333f;
    auto channel = [] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) v * k)); };
    return Colour (channel (grey.getRed()), channel (grey.getGreen()), channel (grey.getBlue()), grey.getAlpha());
}

//==============================================================================
juce::Font CustomLookAndFeel::fontFor (const juce::String& text) const
{
    // The fonts are built on demand, and their members are mutable because this method is const.
    // Both are built together, so one flag covers them.
    if (! fontsCreated)
    {
        uiFont13 = EditorFonts::make (uiFace, 13.0f * scale);
        wideFont13 = EditorFonts::make (wideFace, 13.0f * scale);
        fontsCreated = true;
    }

    if (! EditorFonts::needsWideTypeface (text))
        return uiFont13;

    // The text may still end up with the UI face. The comparison is by typeface pointer, and any
    // face other than uiFace selects wideFont13.
    const auto face = EditorFonts::typefaceFor (text);
    return face == uiFace ? uiFont13 : wideFont13;
}

juce::Font CustomLookAndFeel::fontFor (const juce::String& text, float height) const
{
    // The height is used as given, without multiplying by scale, so callers pass a size already in
    // pixels. withHeight returns a copy and the cached font keeps its 13u.
    return fontFor (text).withHeight (height);
}

//==============================================================================
void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // One painter serves every slider using this look and feel, so its shadow and glow caches are
    // shared between knobs.
    knobPainter.draw (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider, scale, liveResize);
}

//==============================================================================
void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The half-pixel inset puts the centre of the one-pixel outline on pixel centres, which keeps
    // it sharp and inside the component.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    const float corner = juce::jmin (3.0f * scale, bounds.getHeight() * 0.5f);

    // 1. Base fill.
    g.setColour (Colour (buttonFill));
    g.fillRoundedRectangle (bounds, corner);

    // 2. Accent: the outline property, else the button's colour for its state; dim ones become the accent.
    const auto& props = button.getProperties();
    const auto* outline = props.getVarPointer (outlineColourProperty);
    const bool hasOutlineProperty = outline != nullptr && ! outline->isVoid();
    auto a = hasOutlineProperty ? colourFromVar (*outline) : backgroundColour;
    // Brightness is the largest channel over 255, so 0.4 means 102. A dark grey such as 0xFF2D3139
    // has 57 / 255 = 0.22 and counts as dim. The result is kept because the lit test below needs
    // to know about the colour before it was replaced.
    const bool dim = a.isTransparent() || a.getBrightness() <= 0.4f;
    if (dim)
        a = Colour (accent);

    // 4. Visually disabled: grey accent.
    if (isVisuallyDisabled (button))
        a = Colour (disabledAccent);

    // 3. Lit when on or pressed, or when the button's own colour for its state is a bright one
    //    (the editor lights buttons that way: flashes, the oversampling factor, bypassed sections).
    //    Hover alone gives a lighter version of the same.
    const bool lit = button.getToggleState() || shouldDrawButtonAsDown || (! hasOutlineProperty && ! dim);

    // Fill, gradient and outline share one strength. Lit gives alphas of 0.18, 0.1 and 0.7; hover
    // alone gives about 0.1, 0.055 and 0.385.
    if (lit || shouldDrawButtonAsHighlighted)
    {
        const float strength = lit ? 1.0f : 0.55f;
        g.setColour (a.withAlpha (0.18f * strength));
        g.fillRoundedRectangle (bounds, corner);
        // A second pass over the same shape adds light at the top edge that fades to nothing at
        // the bottom.
        g.setGradientFill (juce::ColourGradient (a.withAlpha (0.1f * strength), bounds.getCentreX(), bounds.getY(),
                                                 a.withAlpha (0.0f), bounds.getCentreX(), bounds.getBottom(), false));
        g.fillRoundedRectangle (bounds, corner);
        // Left as the current colour for the outline drawn after the branches.
        g.setColour (a.withAlpha (0.7f * strength));
    }
    else
    {
        g.setColour (Colour (buttonOutline));
    }
    g.drawRoundedRectangle (bounds, corner, 1.0f);
}

juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // The face is chosen from the text first, so a custom height changes the size but not the
    // typeface. The property is in pixels and is ignored when void, zero or negative.
    const auto font = fontFor (button.getButtonText());
    if (const auto* h = button.getProperties().getVarPointer (fontHeightProperty); h != nullptr && ! h->isVoid() && (double) *h > 0.0)
        return font.withHeight ((float) (double) *h);
    return font;
}

void CustomLookAndFeel::drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour colour) const
{
    // Path coordinates from 0 to 1 are stretched over the area, so the area must be square to keep
    // an icon's proportions. An empty path or area draws nothing.
    const auto path = iconPath (icon);
    if (path.isEmpty() || area.isEmpty())
        return;
    g.setColour (colour);
    g.fillPath (path, juce::AffineTransform::scale (area.getWidth(), area.getHeight()).translated (area.getX(), area.getY()));
}

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (isVisuallyDisabled (button))
        colour = colour.withMultipliedAlpha (0.5f);

    const auto bounds = button.getLocalBounds().toFloat();
    const auto& iconValue = button.getProperties()[iconProperty];
    // The property may hold a number or a name; setIcon writes a name. Numbers are clamped to the
    // range ending at Icon::load, so the cast cannot produce a value outside it.
    const auto icon = iconValue.isInt() || iconValue.isInt64() ? static_cast<Icon> (juce::jlimit (0, (int) Icon::load, (int) iconValue))
                                                               : iconFromName (iconValue.toString());

    if (icon != Icon::none)
    {
        // Limited by height on wide buttons and by width on narrow ones: 40 by 20 gives min(12.4,
        // 32) = 12.4.
        const float side = juce::jmin (bounds.getHeight() * 0.62f, bounds.getWidth() * 0.8f);
        drawIcon (g, icon, juce::Rectangle<float> (side, side).withCentre (bounds.getCentre()), colour);
        // An icon replaces the text, so a button with both shows just the icon.
        return;
    }

    const auto text = button.getButtonText();
    if (text.isEmpty())
        return;

    // Goes through getTextButtonFont so that the fontHeight property is honoured here as well.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour);
    // The side margin is 4u but at most a tenth of the width, so small buttons keep room for text:
    // 20 pixels wide at scale 1 gives 2 pixels a side.
    const auto textArea = bounds.reduced (juce::jmin (4.0f * scale, bounds.getWidth() * 0.1f), 1.0f).toNearestInt();
    // One line, squeezed horizontally to no less than 70% before it is cut short.
    g.drawFittedText (text, textArea, juce::Justification::centred, 1, 0.7f);
}

void CustomLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const bool disabled = isVisuallyDisabled (button);
    // The box is 14u, shrunk to fit low rows but never under 4 pixels. At scale 1 a height of 20
    // gives 14, and a height of 12 gives 10.
    const float boxSide = juce::jmax (4.0f, juce::jmin (bounds.getHeight() - 2.0f, 14.0f * scale));
    const auto box = juce::Rectangle<float> (bounds.getX() + 2.0f, bounds.getCentreY() - boxSide * 0.5f, boxSide, boxSide);
    const float corner = juce::jmin (3.0f * scale, boxSide * 0.3f);

    g.setColour (Colour (buttonFill));
    g.fillRoundedRectangle (box, corner);

    const auto a = Colour (disabled ? disabledAccent : accent);
    if (button.getToggleState())
    {
        g.setColour (a);
        // The mark is inset by 22% on each side and so covers 56% of the box: 7.84 pixels in a box
        // of 14.
        g.fillRoundedRectangle (box.reduced (boxSide * 0.22f), corner * 0.6f);
        g.setColour (a.withAlpha (0.7f));
    }
    else
    {
        // Hover brightens the outline of an unticked box, but not on a disabled control, which
        // should not seem to respond.
        g.setColour (shouldDrawButtonAsHighlighted && ! disabled ? a.withAlpha (0.5f) : Colour (buttonOutline));
    }
    g.drawRoundedRectangle (box.reduced (0.5f), corner, 1.0f);

    const auto text = button.getButtonText();
    if (text.isEmpty())
        return;

    auto font = fontFor (text);
    if (const auto* h = button.getProperties().getVarPointer (fontHeightProperty); h != nullptr && ! h->isVoid() && (double) *h > 0.0)
        font = font.withHeight ((float) (double) *h);

    auto colour = button.findColour (juce::ToggleButton::textColourId);
    if (disabled)
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);
    g.setFont (font);
    // The text starts 6u after the box. At scale 1 with a 14-pixel box, 2 + 14 + 6 = 22 pixels are
    // trimmed from the left.
    const auto textArea = bounds.withTrimmedLeft (box.getRight() + 6.0f * scale - bounds.getX()).toNearestInt();
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1, 0.8f);
}

//==============================================================================
void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const bool disabled = isVisuallyDisabled (box);
    const auto bounds = juce::Rectangle<float> ((float) width, (float) height);
    const float corner = juce::jmin (3.0f * scale, bounds.getHeight() * 0.5f);

    g.setColour (Colour (comboFill));
    g.fillRoundedRectangle (bounds.reduced (0.5f), corner);
    g.setColour (Colour (comboOutline));
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.0f);

    // Chevron 16u from the right edge, from 2u above to 3u below the middle.
    const float ax = (float) width - 16.0f * scale, my = (float) height * 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (ax - 3.5f * scale, my - 2.0f * scale);
    chevron.lineTo (ax, my + 3.0f * scale);
    chevron.lineTo (ax + 3.5f * scale, my - 2.0f * scale);
    // The cast selects the overload taking alpha from 0 to 255: 153 is 0.6 and 60 is about 0.24.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (disabled ? 60 : 153)));
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The text label is a child drawn after this: dim it with the box (only when that changes).
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (const float alpha = disabled ? 0.5f : 1.0f; ! exactlyEqual (label->getAlpha(), alpha))
                label->setAlpha (alpha);
}

juce::Font CustomLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return fontFor (box.getText());
}

void CustomLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Ends the text 6u before the chevron's tip, which is 16u from the right edge. A width of 120
    // at scale 1 gives 98, so the label is 97 wide from x = 1. The clamps below stop a tiny box
    // from producing a negative size.
    const int right = juce::roundToInt ((float) box.getWidth() - 16.0f * scale - 6.0f * scale);
    label.setBounds (1, 1, juce::jmax (0, right - 1), juce::jmax (0, box.getHeight() - 2));
    // This font comes from fontFor, so getLabelFont recognises its typeface and keeps its height
    // when the label is drawn.
    label.setFont (getComboBoxFont (box));
}

juce::Font CustomLookAndFeel::getLabelFont (juce::Label& label)
{
    // Height is decided in order: the fontHeight property, then the label's own font if it uses
    // one of our typefaces, then 13u. The typeface is chosen from the current text in each case,
    // so it follows text changes.
    const auto text = label.getText();
    if (const auto* h = label.getProperties().getVarPointer (fontHeightProperty); h != nullptr && ! h->isVoid() && (double) *h > 0.0)
        return fontFor (text, (float) (double) *h);

    // A label whose font the editor made from these typefaces (fontFor, EditorFonts::make)
    // keeps its height; the typeface still follows the text. Any other label gets 13u.
    const auto own = label.getFont();
    const auto face = own.getTypefacePtr();
    if (face != nullptr && (face == uiFace || face == wideFace))
        return fontFor (text, own.getHeight());
    return fontFor (text);
}

//==============================================================================
void CustomLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (Colour (comboFill));
    g.fillRect (0, 0, width, height);
    g.setColour (Colour (comboOutline));
    g.drawRect (0, 0, width, height, 1);
}

float CustomLookAndFeel::menuTextWidth (const juce::String& text) const
{
    juce::String rest;
    // The bullet is measured as a fixed slot of 1.2 font heights, not as a character. The factor
    // must match the one in drawMenuText, or marked items get too little or too much width.
    const int bullet = splitBullet (text, rest);
    const auto font = fontFor (rest);
    return font.getStringWidthFloat (rest) + (bullet != 0 ? font.getHeight() * 1.2f : 0.0f);
}

void CustomLookAndFeel::drawMenuText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour) const
{
    juce::String rest;
    const int bullet = splitBullet (text, rest);
    const auto font = fontFor (rest);
    g.setColour (colour);

    if (bullet != 0)
    {
        // The dot is half the font height wide and starts 1 pixel in. With a 13-pixel font it
        // spans 1 to 7.5 inside a slot of 15.6, which leaves the gap before the text.
        const float d = font.getHeight() * 0.5f;
        const auto dot = juce::Rectangle<float> (d, d).withCentre ({ area.getX() + d * 0.5f + 1.0f, area.getCentreY() });
        if (bullet == 1)
            g.fillEllipse (dot);
        else
            g.drawEllipse (dot.reduced (0.5f), juce::jmax (1.0f, scale));
        area.removeFromLeft (font.getHeight() * 1.2f);
    }

    g.setFont (font);
    g.drawFittedText (rest, area.toNearestInt(), juce::Justification::centredLeft, 1, 0.9f);
}

void CustomLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                           const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Separators are just a line, and none of the item's other arguments apply to them.
    if (isSeparator)
    {
        g.setColour (Colour (comboOutline));
        const float y = (float) area.getCentreY();
        g.drawLine ((float) area.getX() + 4.0f, y, (float) area.getRight() - 4.0f, y, 1.0f);
        return;
    }

    const auto bounds = area.toFloat();
    // Inactive items get no highlight, as they cannot be chosen.
    if (isHighlighted && isActive)
    {
        g.setColour (Colour (menuHighlight).withAlpha ((juce::uint8) 51));
        g.fillRect (bounds.reduced (1.0f, 0.0f));
        g.setColour (Colour (menuHighlight));
        g.drawRect (bounds.reduced (1.0f, 0.0f), 1.0f);
    }

    // A custom text colour applies to active items only; inactive ones are grey regardless.
    auto colour = isActive ? (textColour != nullptr ? *textColour : juce::Colours::white) : Colour (inactiveMenuText);
    // The 10 pixels on each side come out of the 32 that getIdealPopupMenuItemSize adds to the
    // text width.
    auto textArea = juce::Rectangle<float> (bounds.getX() + 10.0f, bounds.getY(), bounds.getWidth() - 20.0f, bounds.getHeight());

    // Ticked: a small accent dot in the left margin (the text keeps its place).
    if (isTicked)
    {
        g.setColour (Colour (menuHighlight));
        // At most 5 pixels wide and centred 5 pixels in, the dot ends by 7.5 and so stays clear of
        // text starting at 10.
        const float d = juce::jmin (5.0f, bounds.getHeight() * 0.3f);
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre ({ bounds.getX() + 5.0f, bounds.getCentreY() }));
    }

    // The icon takes a square off the left of textArea, and the gap after it another 4 pixels. The
    // text drawn at the end gets what remains.
    if (icon != nullptr)
    {
        const float side = bounds.getHeight() * 0.7f;
        icon->drawWithin (g, textArea.removeFromLeft (side).withSizeKeepingCentre (side, side), juce::RectanglePlacement::centred, 1.0f);
        textArea.removeFromLeft (4.0f);
    }

    if (hasSubMenu)
    {
        // h is half the arrow's height, limited so that the arrow fits low rows; its tip lies 0.4
        // h to the right of ax.
        const float ax = bounds.getRight() - 8.0f, my = bounds.getCentreY(), h = juce::jmin (4.0f, bounds.getHeight() * 0.2f);
        juce::Path arrow;
        arrow.startNewSubPath (ax - h * 0.6f, my - h);
        arrow.lineTo (ax + h * 0.4f, my);
        arrow.lineTo (ax - h * 0.6f, my + h);
        g.setColour (colour.withMultipliedAlpha (0.8f));
        g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The shortcut takes its width from the right before the item text is drawn, so the two do not
    // overlap.
    if (shortcutKeyText.isNotEmpty())
    {
        const auto font = fontFor (shortcutKeyText);
        const float w = font.getStringWidthFloat (shortcutKeyText);
        g.setFont (font);
        g.setColour (Colour (inactiveMenuText));
        g.drawText (shortcutKeyText, textArea.removeFromRight (w + 2.0f).toNearestInt(), juce::Justification::centredRight, false);
    }

    drawMenuText (g, text, textArea, colour);
}

juce::Font CustomLookAndFeel::getPopupMenuFont()
{
    // drawPopupMenuItem does not use this font; it picks one for each item's text through
    // drawMenuText.
    return fontFor ({});
}

void CustomLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 8;
        return;
    }
    // Rounded up so the text is not squeezed by a fraction of a pixel: 100.4 becomes 101 + 32 =
    // 133. The height is 1.6 times the font's, so 13 gives 21, and the standard item height passed
    // in is ignored.
    idealWidth = (int) std::ceil (menuTextWidth (text)) + 32;
    idealHeight = juce::roundToInt (1.6f * fontFor (text).getHeight());
}

//==============================================================================
juce::Font CustomLookAndFeel::getAlertWindowTitleFont() { return fontFor ({}); }
// JUCE asks for this font without passing the text, so setAlertMessage must be called before the
// dialog is created for the right typeface to be picked.
juce::Font CustomLookAndFeel::getAlertWindowMessageFont() { return fontFor (alertMessage); }
juce::Font CustomLookAndFeel::getAlertWindowFont() { return fontFor ({}); }
