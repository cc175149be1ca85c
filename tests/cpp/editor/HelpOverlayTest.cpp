/*
 * Drives a HelpOverlay by hand, with no editor, timer or message loop, and checks its timing,
 * placing, text layout and painting. A tick brings in the target and its text and moves the delay
 * and the fade on, layout then places the box, and paint draws it at the current opacity. Layout
 * therefore follows tick throughout. Since time is counted in ticks, the expected opacities can be
 * worked out exactly from the overlay's own constants.
 */
#include "editor/EditorFonts.h"
#include "editor/HelpOverlay.h"
#include "editor/HelpTexts.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const juce::Rectangle<int> editorBounds { 0, 0, 1078, 590 };

// A run of equal ticks. The target is a letter so that the case tables can be written before the
// components they stand for exist.
struct Step
{
    char target; // 'a', 'b', or '-' for none
    bool helpMode;
    int ticks;
};

// Opacity after a sequence of editor ticks over two controls.
float opacityAfter (const std::vector<Step>& steps)
{
    // Fresh components and a fresh overlay for every sequence, so no count or fade carries over
    // from one case to the next. The components are declared first and so outlive the overlay that
    // is given their addresses.
    juce::Component a, b;
    HelpOverlay help;
    for (const auto& s : steps)
        for (int i = 0; i < s.ticks; ++i)
        {
            const juce::Component* target = s.target == 'a' ? &a : s.target == 'b' ? &b
                                                                                   : nullptr;
            help.tick (target, target != nullptr ? HelpTexts::textFor (s.target == 'a' ? "tubeDrive" : "hysteresis") : juce::String(),
                       s.helpMode);
        }
    return help.getOpacity();
}

// Lays a text out for a target with one tick, as the editor does before the delay ends.
HelpOverlay laidOut (const juce::String& text, juce::Rectangle<int> target, juce::Rectangle<int> editor = editorBounds,
                     float u = 1.0f)
{
    // This component ends with the function, so callers may read the box and the layouts of the
    // returned overlay but not its target.
    juce::Component c;
    HelpOverlay help;
    help.tick (&c, text, true);
    help.layout (editor, target, u);
    return help;
}

float textWidthOf (const HelpOverlay& help, float u = 1.0f)
{
    // What remains for text once the padding, scaled like the box, is taken off both sides.
    return (float) help.getBox().getWidth() - 2.0f * HelpOverlay::padding * u;
}

juce::Image render (const HelpOverlay& help)
{
    juce::Image image (juce::Image::RGB, editorBounds.getWidth(), editorBounds.getHeight(), true);
    juce::Graphics g (image);
    // A known, dark and opaque ground, so that the tests can tell exactly which pixels the overlay
    // has changed.
    g.fillAll (juce::Colour (0xFF0E0E16));
    help.paint (g);
    return image;
}

// Counts text pixels. The ground (brightest channel 0x16, about 0.09) and the box fill (0x20,
// about 0.13) lie far below the limit of 0.6, so only light glyphs pass it.
int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                ++count;
    return count;
}
} // namespace

TEST (HelpOverlayTest, DelayFadeAndTargetChanges)
{
    constexpr float step = HelpOverlay::fadeStep;
    constexpr int delay = HelpOverlay::delayTicks;
    // Rounded up because a last partial step still takes a whole tick: a step of 0.25 needs 4
    // ticks, one of 0.3 also needs 4.
    const int fadeTicks = (int) std::ceil (1.0f / step);
    // The cases below rely on these ranges. With a delay of 15 and a fade of at most 8 ticks, an
    // old box is gone before a new target's delay ends; a longer fade would make the two overlap
    // and change the expected values.
    ASSERT_EQ (delay, 15);
    ASSERT_GE (fadeTicks, 3);
    ASSERT_LE (fadeTicks, 8);

    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        float opacity;
    };
    // The tick that ends the delay already makes the first fade step, hence the - 1 for the full
    // opacity. With a step of 0.25, tick 15 gives 0.25 and tick 18, which is 15 + 4 - 1, gives 1.
    // A change of target starts the count from zero: after 10 ticks on a, b still needs its own
    // 15.
    const Case cases[] = {
        { "hidden during the delay", { { 'a', true, delay - 1 } }, 0.0f },
        { "starts at the end of the delay", { { 'a', true, delay } }, step },
        { "fully faded in", { { 'a', true, delay + fadeTicks - 1 } }, 1.0f },
        { "fading out without a target", { { 'a', true, delay + fadeTicks }, { '-', true, 1 } }, 1.0f - step },
        { "faded out", { { 'a', true, delay + fadeTicks }, { '-', true, fadeTicks } }, 0.0f },
        { "a new target restarts the delay", { { 'a', true, delay - 5 }, { 'b', true, delay - 1 } }, 0.0f },
        { "the new target's delay ends", { { 'a', true, delay - 5 }, { 'b', true, delay } }, step },
        { "the old box fades out while the new delay runs", { { 'a', true, delay + fadeTicks }, { 'b', true, 1 } }, 1.0f - step },
        { "then the new box fades in", { { 'a', true, delay + fadeTicks }, { 'b', true, delay } }, step },
        { "leaving clears the count", { { 'a', true, delay - 1 }, { '-', true, 1 }, { 'a', true, delay - 1 } }, 0.0f },
        { "help mode off hides at once", { { 'a', true, delay + fadeTicks }, { 'a', false, 1 } }, 0.0f },
        { "and on again starts a new delay", { { 'a', true, delay + fadeTicks }, { 'a', false, 1 }, { 'a', true, delay - 1 } }, 0.0f },
        { "no help without help mode", { { 'a', false, delay + fadeTicks } }, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (opacityAfter (c.steps), c.opacity, 1.0e-5f) << c.what;
}

TEST (HelpOverlayTest, BoxIsCentredInsideTheWindowBesideItsTarget)
{
    const auto text = HelpTexts::textFor ("tubeDrive");
    const auto small = juce::Rectangle<int> (0, 0, 808, 443); // 75 %

    struct Case
    {
        const char* what;
        juce::Rectangle<int> editor, target;
        float u;
        // The side on which the box must lie. Both false makes no demand, as for the target that
        // is taller than the window and leaves no free side.
        bool below, above;
    };
    // In "no room below" the target ends at 420 + 80 = 500, which leaves 90 of the 590 pixels
    // under it, so the box has to go above. In "target in the upper half" it ends at 230, and the
    // box fits beneath.
    const Case cases[] = {
        { "target at the top", editorBounds, { 40, 6, 60, 24 }, 1.0f, true, false },
        { "target in the upper half", editorBounds, { 700, 150, 80, 80 }, 1.0f, true, false },
        { "target at the bottom", editorBounds, { 980, 540, 60, 40 }, 1.0f, false, true },
        { "no room below", editorBounds, { 400, 420, 80, 80 }, 1.0f, false, true },
        { "target taller than the window", editorBounds, { 500, -20, 80, 640 }, 1.0f, false, false },
        { "scaled window, target at the bottom", small, { 30, 400, 45, 30 }, 0.75f, false, true },
        { "narrow window", { 0, 0, 300, 590 }, { 10, 10, 40, 40 }, 1.0f, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto help = laidOut (text, c.target, c.editor, c.u);
        const auto box = help.getBox();
        EXPECT_FALSE (box.isEmpty());
        // The margin grows and shrinks with the scale, and the box must keep it on all four sides.
        EXPECT_TRUE (c.editor.reduced ((int) (HelpOverlay::windowMargin * c.u)).contains (box)) << box.toString();
        // One pixel of play, because the centre of a whole-number rectangle is rounded when its
        // width is odd.
        EXPECT_NEAR (box.getCentreX(), c.editor.getCentreX(), 1);
        // An upper limit and not a fixed width, since a narrow window may leave less room.
        EXPECT_LE (box.getWidth(), juce::roundToInt (HelpOverlay::boxWidth * c.u));
        if (c.below)
        {
            EXPECT_GE (box.getY(), c.target.getBottom());
        }
        if (c.above)
        {
            EXPECT_LE (box.getBottom(), c.target.getY());
        }
    }
}

TEST (HelpOverlayTest, TextIsWrappedInsideTheBoxEnglishThenJapanese)
{
    const auto uiFace = EditorFonts::uiTypeface();
    const auto wideFace = EditorFonts::wideTypeface();
    ASSERT_NE (uiFace, nullptr);
    ASSERT_NE (wideFace, nullptr);

    // Glyphs that must not begin a Japanese line.
    juce::Array<int> noLineStart;
    // The layouts hold glyph numbers, not characters, so the forbidden characters are turned into
    // glyph numbers of the same face for the comparison further down. The offsets are only there
    // because the call fills them as well.
    juce::Array<float> offsets;
    EditorFonts::make (wideFace, HelpOverlay::japaneseFontHeight)
        .getGlyphPositions (juce::String::fromUTF8 ("\xe3\x80\x81\xe3\x80\x82\xef\xbc\x89\xe3\x80\x8d\xe3\x83\xbc\xe3\x81\xa3"), // 、。）」ーっ
                            noLineStart, offsets);

    const juce::Rectangle<int> target { 300, 100, 80, 80 };
    for (const auto& entry : HelpTexts::entries())
    {
        SCOPED_TRACE (entry.key);
        const auto help = laidOut (HelpTexts::textFor (entry.key), target);
        const float width = textWidthOf (help);

        ASSERT_GT (help.getEnglishLayout().getNumLines(), 0);
        ASSERT_GT (help.getJapaneseLayout().getNumLines(), 0);
        // Both languages share one box, so their heights together have to fit into it.
        EXPECT_LE (help.getEnglishLayout().getHeight() + help.getJapaneseLayout().getHeight(), (float) help.getBox().getHeight());

        for (const auto* layout : { &help.getEnglishLayout(), &help.getJapaneseLayout() })
            for (const auto& line : *layout)
                EXPECT_LE (line.getLineBoundsX().getLength(), width + 0.5f);

        // English is set in the UI face; a character that face lacks (→) borrows the wide one.
        bool uiCoversEnglish = true;
        // One character missing from the UI face is enough to make this false, and the check below
        // is then relaxed for the entire English text.
        for (auto c : juce::String::fromUTF8 (entry.english))
            uiCoversEnglish = uiCoversEnglish && EditorFonts::uiTypefaceHasGlyph (c);
        // When the UI face covers the whole text, each run must use it. Otherwise single runs may
        // come from the wide face, but never from a third one, such as a fallback picked by the
        // system.
        for (const auto& line : help.getEnglishLayout())
            for (const auto* run : line.runs)
                if (uiCoversEnglish)
                    EXPECT_EQ (run->font.getTypefacePtr(), uiFace);
                else
                    EXPECT_TRUE (run->font.getTypefacePtr() == uiFace || run->font.getTypefacePtr() == wideFace);

        for (const auto& line : help.getJapaneseLayout())
        {
            // getFirst gives null on an empty list, so both checks have to stop the test before
            // the glyph is read.
            ASSERT_FALSE (line.runs.isEmpty());
            ASSERT_FALSE (line.runs.getFirst()->glyphs.isEmpty());
            // The first glyph of the first run is the one that begins the line.
            EXPECT_FALSE (noLineStart.contains (line.runs.getFirst()->glyphs.getReference (0).glyphCode));
            for (const auto* run : line.runs)
                EXPECT_EQ (run->font.getTypefacePtr(), wideFace);
        }
    }

    // The longest texts need several lines in both languages; a longer text makes a taller box.
    const auto longHelp = laidOut (HelpTexts::textFor ("analogClipTone"), target);
    const auto shortHelp = laidOut (HelpTexts::textFor ("transTolerance"), target);
    EXPECT_GE (longHelp.getEnglishLayout().getNumLines(), 3);
    EXPECT_GE (longHelp.getJapaneseLayout().getNumLines(), 3);
    EXPECT_EQ (shortHelp.getJapaneseLayout().getNumLines(), 1);
    // The margin of 40 pixels makes sure the height follows the number of lines and does not
    // differ by mere rounding.
    EXPECT_GT (longHelp.getBox().getHeight(), shortHelp.getBox().getHeight() + 40);
}

TEST (HelpOverlayTest, FadingBoxKeepsItsTextAndPlace)
{
    juce::Component a, b;
    HelpOverlay help;
    // 25 ticks in all: the fade starts on the 15th, which leaves 11 steps for a fade of at most 8,
    // so the box is fully shown.
    for (int i = 0; i < HelpOverlay::delayTicks + 10; ++i)
    {
        help.tick (&a, HelpTexts::textFor ("analogClipTone"), true);
        help.layout (editorBounds, { 100, 60, 80, 80 }, 1.0f);
    }
    const auto shown = help.getBox();

    // One tick on another target only begins the fade of the old box. Layout is now called with
    // the new target's place, and the box must ignore it while it is still visible, or the old
    // text would jump or change as it fades.
    help.tick (&b, HelpTexts::textFor ("transTolerance"), true);
    help.layout (editorBounds, { 900, 480, 80, 80 }, 1.0f);
    ASSERT_TRUE (help.isShowing());
    EXPECT_EQ (help.getBox(), shown);

    // Together with the tick above, b has now had 16, one past its delay, so the old box is gone
    // and the new one is fading in.
    for (int i = 0; i < HelpOverlay::delayTicks; ++i)
    {
        help.tick (&b, HelpTexts::textFor ("transTolerance"), true);
        help.layout (editorBounds, { 900, 480, 80, 80 }, 1.0f);
    }
    ASSERT_TRUE (help.isShowing());
    // The second target begins at y 480, near the bottom, so its box must lie above it. This shows
    // that the layout has moved on to the new target.
    EXPECT_LT (help.getBox().getBottom(), 480);
    EXPECT_LT (help.getBox().getHeight(), shown.getHeight());
}

TEST (HelpOverlayTest, PaintsTheBoxAndTextTimesTheOpacity)
{
    juce::Component a;
    HelpOverlay help;
    const auto tickAndLayout = [&] (int ticks) {
        for (int i = 0; i < ticks; ++i)
        {
            help.tick (&a, HelpTexts::textFor ("tubeDrive"), true);
            help.layout (editorBounds, { 300, 100, 80, 80 }, 1.0f);
        }
    };

    // One tick short of the delay, the box already has its place but opacity 0, so painting must
    // leave the ground untouched.
    tickAndLayout (HelpOverlay::delayTicks - 1);
    const auto box = help.getBox();
    const auto hidden = render (help);
    EXPECT_EQ (brightPixels (hidden, editorBounds), 0);
    EXPECT_EQ (hidden.getPixelAt (box.getX() + 4, box.getCentreY()), juce::Colour (0xFF0E0E16));

    // The 15th tick makes a single fade step, and the 10 that follow complete the fade.
    tickAndLayout (1);
    const auto faint = render (help);
    tickAndLayout (10);
    ASSERT_FLOAT_EQ (help.getOpacity(), 1.0f);
    const auto full = render (help);

    EXPECT_EQ (brightPixels (full, box), brightPixels (full, editorBounds)); // the text stays inside the box
    EXPECT_GT (brightPixels (full, box), 500);
    // A fade of at least 3 ticks means a step below 0.5. Even white text over the fill then stays
    // under 0.5 + 0.5 * 0.13, about 0.56, and so below the limit of 0.6. Text drawn at full
    // strength in a faint box would fail here.
    EXPECT_EQ (brightPixels (faint, box), 0);
    // The panel: the box fill over the background, stronger as the box fades in.
    const auto inside = juce::Point<int> (box.getX() + 4, box.getCentreY());
    const auto background = juce::Colour (0xFF0E0E16);
    EXPECT_NE (faint.getPixelAt (inside.x, inside.y), background);
    // Blue is compared because it tells the two colours apart best: 0x20 is about 0.125 and the
    // ground's 0x16 about 0.086. The gap of 0.039 exceeds the tolerance of 0.02, so the bare
    // ground cannot pass.
    EXPECT_NEAR (full.getPixelAt (inside.x, inside.y).getFloatBlue(), juce::Colour (0xFF101020).getFloatBlue(), 0.02f);
}
