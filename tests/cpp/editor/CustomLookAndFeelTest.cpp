/*
 * Checks CustomLookAndFeel at three levels: its static colour, font and icon helpers, the pixels
 * and cached images its knob drawing produces, and the sizes it reports for menu items. The
 * slider's property set is the shared channel: tests write type, colour override and disabled flag
 * into it, and the drawing code reads them and writes the knob geometry back. Expected colours are
 * worked out here with plain arithmetic, so a change in the blending shows as a difference. The
 * last test stays off unless asked for and writes PNG sheets to judge by eye; it asserts only that
 * the files open and are written.
 */
#include "editor/CustomLookAndFeel.h"
#include "editor/EditorFonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using LAF = CustomLookAndFeel;
// JUCE measures rotary angles clockwise from twelve o'clock, so the sweep runs from 216 to 504
// degrees (504 is 144 after a full turn). That is 288 degrees of travel with position 0.5 pointing
// straight up.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

// Independent of JUCE's colour blending: per channel a + (b - a) * w.
juce::Colour blend (juce::uint32 from, juce::uint32 to, float w)
{
    const juce::Colour a (from), b (to);
    // The channels come in as int, so y - x may go negative for a falling channel without
    // wrapping. Red from 0x4F (79) to 0xFD (253) at weight 0.177 gives 79 + 174 * 0.177 = 109.8,
    // stored as 110.
    auto ch = [w] (int x, int y) { return (juce::uint8) std::lround (static_cast<float> (x) + static_cast<float> (y - x) * w); };
    // Built from three channels, the colour is fully opaque, which expectNear relies on because it
    // compares alpha exactly.
    return juce::Colour (ch (a.getRed(), b.getRed()), ch (a.getGreen(), b.getGreen()), ch (a.getBlue(), b.getBlue()));
}

// Red, green and blue may differ by the tolerance, but alpha must match. The checks don't stop the
// test, so one call can report several wrong channels, each labelled with the caller's text.
void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& what)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
    EXPECT_EQ (actual.getAlpha(), expected.getAlpha()) << what;
}

// A rotary knob the way the editor builds one.
struct Knob
{
    // With a range of 0 to 1 the slider's value equals its rotary position. The type is stored as
    // a property, not in the struct, because that is where the look and feel finds it.
    explicit Knob (int type)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.getProperties().set (LAF::knobTypeProperty, type);
    }
    juce::Slider slider;
};
} // namespace

TEST (CustomLookAndFeel, LevelColourStops)
{
    // About 0.177. The rows using it sit halfway between two stops: -24 between -36 and -12, -9
    // between -12 and -6, -3 between -6 and 0.
    const float mid = std::pow (0.5f, 2.5f); // t = 0.5 inside a range
    const struct
    {
        float db;
        juce::Colour expected;
    } table[] = {
        { -60.0f, juce::Colour (0xFF4FC3F7) }, // clamped to -36
        { -36.0f, juce::Colour (0xFF4FC3F7) },
        { -24.0f, blend (0xFF4FC3F7, 0xFFFDD835, mid) },
        { -12.0f, juce::Colour (0xFFFDD835) },
        { -9.0f, blend (0xFFFDD835, 0xFFE53935, mid) },
        { -6.0f, juce::Colour (0xFFE53935) },
        { -3.0f, blend (0xFFE53935, 0xFFFF4444, mid) },
        { 0.0f, juce::Colour (0xFFFF4444) },
        { 3.0f, juce::Colour (0xFFFF4444) },
        { 20.0f, juce::Colour (0xFFFF4444) }, // clamped to +3
    };
    for (const auto& row : table)
        expectNear (LAF::levelColour (row.db), row.expected, 2, "dB " + std::to_string (row.db));

    // The blend is t^2.5, not linear: at -24 dB red is far from the linear midpoint (166).
    EXPECT_LT (LAF::levelColour (-24.0f).getRed(), 120);
}

TEST (CustomLookAndFeel, KnobColourFromTypeAndLevelProperty)
{
    Knob level (1);
    EXPECT_EQ (LAF::knobColour (level.slider, 0.0f), LAF::levelColour (-36.0f));
    EXPECT_EQ (LAF::knobColour (level.slider, 1.0f), LAF::levelColour (0.0f));
    // A type 1 knob spreads its travel evenly in dB over -36 to 0, so the middle is -36 + 0.5 * 36
    // = -18.
    EXPECT_EQ (LAF::knobColour (level.slider, 0.5f), LAF::levelColour (-18.0f));

    Knob plain (0), signal (2);
    // Both are asked at position 1, where a knob on the level scale would be red, so the plain
    // colour shows that types 0 and 2 ignore the position.
    EXPECT_EQ (LAF::knobColour (plain.slider, 1.0f), juce::Colour (LAF::plainKnobColour));
    EXPECT_EQ (LAF::knobColour (signal.slider, 1.0f), juce::Colour (LAF::plainKnobColour));

    // levelColour overrides knobType until it is removed (stored as the int the editor stores).
    level.slider.getProperties().set (LAF::levelColourProperty, (int) 0xFF123456);
    // As an int this value is negative, so the match also proves that the top byte comes back as
    // alpha 0xFF. Checking both ends shows that the position no longer matters.
    EXPECT_EQ (LAF::knobColour (level.slider, 0.0f), juce::Colour (0xFF123456));
    EXPECT_EQ (LAF::knobColour (level.slider, 1.0f), juce::Colour (0xFF123456));
    level.slider.getProperties().remove (LAF::levelColourProperty);
    EXPECT_EQ (LAF::knobColour (level.slider, 1.0f), LAF::levelColour (0.0f));
}

// The drawn pointer shows the ends of the scale: blue-ish at position 0, red at position 1.
TEST (CustomLookAndFeel, Type1KnobDrawsBothEndsOfTheScale)
{
    LAF laf;
    Knob knob (1);
    for (const float p : { 0.0f, 1.0f })
    {
        // A new transparent image for each position, so the pointer drawn for position 0 can't be
        // picked up when position 1 is sampled.
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        {
            // The inner scope ends the Graphics before getPixelAt reads the image, so all drawing
            // is finished by then.
            juce::Graphics g (image);
            laf.drawRotarySlider (g, 0, 0, 200, 200, p, startAngle, endAngle, knob.slider);
        }
        // Middle of the pointer, which is filled with the knob colour 85 % towards white.
        const float r = 90.0f, angle = startAngle + p * (endAngle - startAngle), along = r - 4.0f - 0.35f * r;
        // Angles run clockwise from the top and y grows downwards, hence sine for x and minus
        // cosine for y. The sample lies 90 - 4 - 31.5 = 54.5 from the centre: at position 0 (216
        // degrees) that is pixel (68, 144), at position 1 (144 degrees) pixel (132, 144).
        const auto pixel = image.getPixelAt (juce::roundToInt (100.0f + along * std::sin (angle)),
                                             juce::roundToInt (100.0f - along * std::cos (angle)));
        // Even this close to white the two ends stay apart: red is about 229 at position 0 and 255
        // at position 1, well beyond the tolerance of 6.
        const auto expected = LAF::knobColour (knob.slider, p).interpolatedWith (juce::Colours::white, 0.85f);
        expectNear (pixel, expected, 6, "position " + std::to_string (p));
    }
}

TEST (CustomLookAndFeel, DisabledDimmingAndStillOperable)
{
    // c 80 % towards 0xFF555555, then red, green and blue times 0.8333333, alpha kept.
    for (const juce::uint32 argb : { 0xFF00E5FFu, 0xFFFF4444u, 0xFF4FC3F7u })
    {
        const juce::Colour c (argb);
        // Worked for 0xFF00E5FF: red 0 moves to 68 and ends at 57, green 229 moves to 113.8 and
        // ends at 95, blue 255 moves to 119 and ends at 99. This rounds once at the end, so the
        // checks allow a difference of 1 for code that rounds in between.
        auto ch = [] (int x) { return (juce::uint8) std::lround ((x + (0x55 - x) * 0.8) * 0.8333333); };
        const auto d = LAF::dimmed (c);
        EXPECT_NEAR (d.getRed(), ch (c.getRed()), 1);
        EXPECT_NEAR (d.getGreen(), ch (c.getGreen()), 1);
        EXPECT_NEAR (d.getBlue(), ch (c.getBlue()), 1);
    }
    EXPECT_EQ (LAF::dimmed (juce::Colour (0xFF00E5FF)).getAlpha(), 0xFF);

    // Visually disabled: dimmed drawing, but the slider stays enabled and takes new values.
    Knob knob (0);
    // A slider without the property counts as not disabled, so ordinary knobs need no setup.
    EXPECT_FALSE (LAF::isVisuallyDisabled (knob.slider));
    knob.slider.getProperties().set (LAF::visuallyDisabledProperty, true);
    EXPECT_TRUE (LAF::isVisuallyDisabled (knob.slider));
    EXPECT_TRUE (knob.slider.isEnabled());
    knob.slider.setValue (0.75);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 0.75);

    Knob off (0);
    // The other way in: a slider that is really disabled is drawn dimmed without the property
    // being set.
    off.slider.setEnabled (false);
    EXPECT_TRUE (LAF::isVisuallyDisabled (off.slider));
}

TEST (CustomLookAndFeel, EmbeddedTypefacesAndTextFonts)
{
    // These two stop the test on failure, because the comparisons below mean nothing if a typeface
    // failed to load and both sides are null.
    ASSERT_NE (EditorFonts::uiTypeface(), nullptr);
    ASSERT_NE (EditorFonts::wideTypeface(), nullptr);
    EXPECT_TRUE (EditorFonts::wideTypefaceHasGlyph (0x65E5)); // 日
    EXPECT_TRUE (EditorFonts::wideTypefaceHasGlyph (0x25BC)); // ▼
    EXPECT_FALSE (EditorFonts::uiTypefaceHasGlyph (0x65E5));
    EXPECT_TRUE (EditorFonts::uiTypefaceHasGlyph (0x0394)); // Δ

    LAF laf;
    laf.setScale (1.5f);
    const auto japanese = laf.fontFor (juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e Mode")));
    const auto ascii = laf.fontFor ("Bypass");
    EXPECT_EQ (japanese.getTypefacePtr(), EditorFonts::wideTypeface());
    // Typefaces are compared by pointer, so the font must hold the very object EditorFonts
    // returns, not an equal copy.
    EXPECT_EQ (ascii.getTypefacePtr(), EditorFonts::uiTypeface());
    EXPECT_FLOAT_EQ (japanese.getHeight(), 13.0f * 1.5f);
    EXPECT_FLOAT_EQ (ascii.getHeight(), 13.0f * 1.5f);
    // Only the default height of 13 is multiplied by the scale; a height passed in is used as it
    // is, so callers must scale it themselves.
    EXPECT_FLOAT_EQ (laf.fontFor ("x", 11.0f).getHeight(), 11.0f);
    // Symbols outside ASCII take the wide face too, which has every one the editor shows.
    EXPECT_EQ (laf.fontFor (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbc"))).getTypefacePtr(), EditorFonts::wideTypeface());
    // The ui face does have this Δ, as checked above, yet the wide one is chosen. The choice
    // therefore goes by whether the text leaves ASCII, not by whether a glyph is lacking, and one
    // such character decides for the whole string.
    EXPECT_EQ (laf.fontFor (juce::String (juce::CharPointer_UTF8 ("\xce\x94 Delta"))).getTypefacePtr(), EditorFonts::wideTypeface());
    for (juce::juce_wchar c : { 0x0394, 0x25B2, 0x25CF, 0x25CB, 0x2192, 0x00B1, 0x2014 }) // Δ ▲ ● ○ → ± —
        EXPECT_TRUE (EditorFonts::wideTypefaceHasGlyph (c)) << std::hex << (int) c;
}

TEST (CustomLookAndFeel, KnobDrawingWritesItsGeometry)
{
    LAF laf;
    laf.setScale (1.25f);
    Knob knob (0);
    juce::Image image (juce::Image::ARGB, 120, 100, true);
    juce::Graphics g (image);
    laf.drawRotarySlider (g, 5, 7, 100, 80, 0.3f, startAngle, endAngle, knob.slider);

    // Reduced by 10u = 12.5 on every side: 75 x 55, the face is the centred 55 square.
    const auto& props = knob.slider.getProperties();
    // The centre is in the coordinates of the draw call, including its origin: 5 + 100 / 2 = 55
    // and 7 + 80 / 2 = 47. The radius is half the 55 square.
    EXPECT_DOUBLE_EQ ((double) props[LAF::knobCentreXProperty], 55.0);
    EXPECT_DOUBLE_EQ ((double) props[LAF::knobCentreYProperty], 47.0);
    EXPECT_DOUBLE_EQ ((double) props[LAF::knobRadiusProperty], 27.5);
}

// The performance contract: one shadow and one glow image per physical size, however many knobs.
TEST (CustomLookAndFeel, ShadowAndGlowAreRenderedOncePerSize)
{
    // One instance serves both passes, since the caches belong to it and their sizes are read
    // after all 80 draws.
    LAF laf;
    juce::Image image (juce::Image::ARGB, 800, 200, true);
    for (const float physical : { 1.0f, 1.5f })
    {
        juce::Graphics g (image);
        // The scale reaches the drawing only through the Graphics transform; setScale is not
        // called. The caches must therefore take the physical size from the context, or the second
        // pass would add no entry.
        g.addTransform (juce::AffineTransform::scale (physical));
        for (int i = 0; i < 40; ++i)
        {
            // Type, override colour, position and slider object all vary while the size stays 80 x
            // 80. If any of them became part of a cache key, the counts below would exceed two.
            Knob knob (i % 3);
            if (i % 5 == 0)
                knob.slider.getProperties().set (LAF::levelColourProperty, (int) 0xFFFF0000);
            laf.drawRotarySlider (g, (i % 8) * 90, 10, 80, 80, (float) i / 39.0f, startAngle, endAngle, knob.slider);
        }
    }
    EXPECT_EQ (laf.getShadowCacheSize(), 2u);
    EXPECT_EQ (laf.getGlowCacheSize(), 2u);
}

TEST (CustomLookAndFeel, IconsAndMenuSizes)
{
    using Icon = LAF::Icon;
    for (auto icon : { Icon::bypass, Icon::polarity, Icon::home, Icon::settings, Icon::undo, Icon::redo, Icon::save, Icon::load })
    {
        // The name is what a button carries in its icon property, so each name must lead back to
        // the same icon.
        EXPECT_EQ (LAF::iconFromName (LAF::iconName (icon)), icon);
        const auto bounds = LAF::iconPath (icon).getBounds();
        EXPECT_FALSE (bounds.isEmpty()) << LAF::iconName (icon);
        // Icon paths live in a unit square that the drawing scales up; the margin of 0.001 on each
        // side only absorbs float rounding.
        EXPECT_TRUE (juce::Rectangle<float> (-0.001f, -0.001f, 1.002f, 1.002f).contains (bounds)) << LAF::iconName (icon);
    }
    EXPECT_TRUE (LAF::iconPath (Icon::none).isEmpty());
    EXPECT_EQ (LAF::iconFromName ("nonsense"), Icon::none);

    LAF laf;
    laf.setScale (1.5f);
    int w = 0, h = 0;
    // An empty separator has a fixed answer at this scale, and the standard height of 20 passed in
    // does not decide it.
    laf.getIdealPopupMenuItemSize ({}, true, 20, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 8);
    laf.getIdealPopupMenuItemSize ("Window Size", false, 20, w, h);
    // 1.6 * 13 * 1.5 = 31.2, so 31 pixels: the row height follows the scaled font, not the 20
    // passed in.
    EXPECT_EQ (h, juce::roundToInt (1.6f * 13.0f * 1.5f));
    EXPECT_EQ (w, (int) std::ceil (laf.fontFor ("Window Size").getStringWidthFloat ("Window Size")) + 32);
}

// Not run by default: renders a sheet of controls to look at.
// veltrane-tests --gtest_also_run_disabled_tests --gtest_filter='*RenderSheet*' (VELTRANE_LAF_SHEET=dir)
TEST (CustomLookAndFeel, DISABLED_RenderSheet)
{
    const char* dir = std::getenv ("VELTRANE_LAF_SHEET");
    const auto folder = dir != nullptr ? juce::File (dir) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder.createDirectory();

    for (const float physical : { 1.0f, 1.5f })
    {
        LAF laf;
        juce::Component root;
        // Declared after laf and before children, root is destroyed between them: the controls go
        // first, then root, and the look and feel they draw with goes last. root doesn't own its
        // children; the OwnedArray does.
        root.setLookAndFeel (&laf);
        root.setSize (1100, 420);
        juce::OwnedArray<juce::Component> children;

        const float values[] = { 0.0f, 0.5f, 1.0f };
        for (int type = 0; type < 3; ++type)
            for (int v = 0; v < 4; ++v)
            {
                auto* s = new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                children.add (s);
                s->setRange (0.0, 1.0);
                s->getProperties().set (LAF::knobTypeProperty, type);
                if (v == 3)
                    s->getProperties().set (LAF::visuallyDisabledProperty, true);
                // The fourth knob of each type is the dimmed one, shown at 0.5. The condition also
                // keeps v = 3 from reading past the three entries of values.
                s->setValue (v == 3 ? 0.5 : values[v]);
                s->setBounds (10 + (type * 4 + v) * 90, 0, 90, 96);
                root.addAndMakeVisible (s);
            }

        using Icon = LAF::Icon;
        int bx = 10;
        for (auto icon : { Icon::bypass, Icon::polarity, Icon::home, Icon::settings, Icon::undo, Icon::redo, Icon::save, Icon::load })
            for (bool on : { false, true })
            {
                auto* b = new juce::TextButton();
                children.add (b);
                b->getProperties().set (LAF::iconProperty, LAF::iconName (icon));
                b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF2A2A4A));
                b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (icon == Icon::bypass ? 0xFFFF6060 : 0xFF4FC3F7));
                b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
                b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xFFDDDDEE));
                b->setToggleState (on, juce::dontSendNotification);
                b->setBounds (bx, 100, 36, 28);
                bx += 42;
                root.addAndMakeVisible (b);
            }

        const char* texts[] = { "Compensate Gain", "Unity", "\xce\x94 Delta", "\xe2\x96\xbc", "AUTO LEVEL", "Bypass" };
        for (int i = 0; i < 6; ++i)
        {
            // The texts hold UTF-8 bytes, and a juce::String made from a plain char pointer
            // expects ASCII, so the encoding has to be named.
            auto* b = new juce::TextButton (juce::String (juce::CharPointer_UTF8 (texts[i])));
            children.add (b);
            b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF2A2A4A));
            b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (i == 5 ? 0xFFFF6060 : 0xFF4FC3F7));
            b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
            b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xFFDDDDEE));
            b->setToggleState (i % 2 == 1, juce::dontSendNotification);
            if (i == 4)
                b->getProperties().set (LAF::visuallyDisabledProperty, true);
            b->setBounds (10 + i * 120, 140, 110, 28);
            root.addAndMakeVisible (b);
        }

        auto* combo = new juce::ComboBox();
        children.add (combo);
        combo->addItemList ({ "18.98kHz", "37.95kHz", "75.90kHz" }, 1);
        // Item ids start at 1 here, so id 2 selects the second entry.
        combo->setSelectedId (2);
        combo->setBounds (10, 180, 120, 26);
        root.addAndMakeVisible (combo);

        auto* toggle = new juce::ToggleButton ("Edit while bypassed");
        children.add (toggle);
        toggle->setToggleState (true, juce::dontSendNotification);
        toggle->setBounds (150, 180, 200, 26);
        root.addAndMakeVisible (toggle);

        auto* label = new juce::Label ({}, juce::String (juce::CharPointer_UTF8 ("Tube Drive \xe3\x83\x81\xe3\x83\xa5\xe3\x83\xbc\xe3\x83\x96")));
        children.add (label);
        label->setBounds (370, 180, 200, 26);
        root.addAndMakeVisible (label);

        // The image is sized in physical pixels while the layout stays at 1100 x 420; at 1.5 it is
        // 1650 x 630, matched by the transform below.
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1100 * physical), juce::roundToInt (420 * physical), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (physical));
            g.fillAll (juce::Colour (0xFF181A1D));
            root.paintEntireComponent (g, false);

            // Pop-up menu items as a menu would draw them.
            g.saveState();
            g.setOrigin (10, 220);
            g.reduceClipRegion (0, 0, 300, 190);
            laf.drawPopupMenuBackground (g, 300, 190);
            const char* items[] = { "\xe2\x97\x8f  -18 dBFS = +4 dBu (Default)", "\xe2\x97\x8b  -20 dBFS = +4 dBu", "", "Window Size",
                                    "Inactive item", "\xe3\x83\x98\xe3\x83\xab\xe3\x83\x97 Help" };
            int y = 4;
            for (int i = 0; i < 6; ++i)
            {
                int w = 0, h = 0;
                const auto text = juce::String (juce::CharPointer_UTF8 (items[i]));
                laf.getIdealPopupMenuItemSize (text, i == 2, 20, w, h);
                // The flags after the area are, in order, separator, active, highlighted, ticked
                // and submenu, so each row shows a different state. Rows are stacked by the height
                // just asked for, as a real menu does.
                laf.drawPopupMenuItem (g, { 2, y, 296, h }, i == 2, i != 4, i == 1, i == 3, i == 3, text, {}, nullptr, nullptr);
                y += h;
            }
            g.restoreState();
        }
        // Detached before the assertions below, which can leave the function early.
        root.setLookAndFeel (nullptr);

        juce::PNGImageFormat png;
        const auto file = folder.getChildFile ("laf-sheet-" + juce::String (juce::roundToInt (physical * 100)) + ".png");
        // A juce::FileOutputStream appends to an existing file, so an old sheet has to go first or
        // the new PNG would land behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (png.writeImageToStream (image, out));

        // The type-1 knobs and the icon row, magnified 3x without smoothing.
        const auto crop = image.getClippedImage (juce::Rectangle<int> (370, 0, 370, 180) * physical);
        const auto zoom = crop.rescaled (crop.getWidth() * 3, crop.getHeight() * 3, juce::Graphics::lowResamplingQuality);
        const auto zoomFile = folder.getChildFile ("laf-zoom-" + juce::String (juce::roundToInt (physical * 100)) + ".png");
        zoomFile.deleteFile();
        juce::FileOutputStream zoomOut (zoomFile);
        ASSERT_TRUE (zoomOut.openedOk());
        ASSERT_TRUE (png.writeImageToStream (zoom, zoomOut));
    }
}
