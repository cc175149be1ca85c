#include "editor/HelpOverlay.h"
#include "editor/EditorPalette.h"

#include "editor/EditorFonts.h"

namespace
{
constexpr juce::uint32 boxFill = 0xF0101020;
constexpr juce::uint32 outlineColour = EditorPalette::accent;
constexpr float outlineAlpha = 0.35f;
constexpr float outlineThickness = 1.0f;
constexpr juce::uint32 textColour = EditorPalette::text;
constexpr float shadowAlpha = 0.6f;
constexpr float shadowRadius = 14.0f; // in u
constexpr float shadowOffsetY = 3.0f; // in u
const char* const paragraphBreak = "\n\n";

// Characters of the CJK scripts, their punctuation and the full-width forms: text in them has
// no spaces, so a line may break between any two of them.
bool isWide (juce::juce_wchar c) noexcept
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x20000;
}

// The usual Japanese line-breaking rules: closing punctuation, small kana and the prolonged
// sound mark never begin a line; opening brackets never end one.
bool mayNotBeginLine (juce::juce_wchar c) noexcept
{
    static const juce::String chars = juce::String::fromUTF8 (
        "\xe3\x80\x81\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x8e\xe3\x83\xbb\xef\xbc\x9a\xef\xbc\x9b\xef\xbc\x9f\xef\xbc\x81"             // 、。，．・：；？！
        "\xe3\x83\xbc\xef\xbc\x89\xe3\x80\x8d\xe3\x80\x8f\xe3\x80\x91\xe3\x80\x95\xe3\x80\x89\xe3\x80\x8b\xef\xbd\x9d\xef\xbc\xbd" // ー）」』】〕〉》｝］
        "\xe3\x81\x81\xe3\x81\x83\xe3\x81\x85\xe3\x81\x87\xe3\x81\x89\xe3\x81\xa3\xe3\x82\x83\xe3\x82\x85\xe3\x82\x87\xe3\x82\x8e" // ぁぃぅぇぉっゃゅょゎ
        "\xe3\x82\xa1\xe3\x82\xa3\xe3\x82\xa5\xe3\x82\xa7\xe3\x82\xa9\xe3\x83\x83\xe3\x83\xa3\xe3\x83\xa5\xe3\x83\xa7\xe3\x83\xae" // ァィゥェォッャュョヮ
        "\xe3\x80\x85"                                                                                                             // 々
        ")]},.:;!?%");
    return chars.containsChar (c);
}

bool mayNotEndLine (juce::juce_wchar c) noexcept
{
    static const juce::String chars = juce::String::fromUTF8 (
        "\xef\xbc\x88\xe3\x80\x8c\xe3\x80\x8e\xe3\x80\x90\xe3\x80\x94\xe3\x80\x88\xe3\x80\x8a\xef\xbd\x9b\xef\xbc\xbb" // （「『【〔〈《｛［
        "([{");
    return chars.containsChar (c);
}

// Splits text into the pieces between which a line may break: after a space, and between
// two characters when either is a CJK one, except where the rules above forbid it. Spaces stay
// at the end of the piece before them; a number keeps its unit ("48 kHz").
juce::StringArray breakUnits (const juce::String& text)
{
    juce::StringArray units;
    juce::String current;
    bool previousWide = false, previousSpace = false, glueNext = false;
    juce::juce_wchar lastVisible = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool wide = isWide (c);
        const bool space = juce::CharacterFunctions::isWhitespace (c);
        const bool numberBefore = previousSpace && juce::CharacterFunctions::isDigit (lastVisible);
        const bool breakBefore = current.isNotEmpty() && ! space && ! glueNext && ! numberBefore && ! mayNotBeginLine (c)
                                 && (wide || previousWide || previousSpace);

        if (breakBefore)
        {
            units.add (current);
            current.clear();
        }
        current += c;
        previousWide = wide;
        previousSpace = space;
        glueNext = mayNotEndLine (c);
        if (! space)
            lastVisible = c;
    }

    if (current.isNotEmpty())
        units.add (current);
    return units;
}

struct Face
{
    juce::Font font;
    bool (*hasGlyph) (juce::juce_wchar) noexcept;
};

// The primary face, or the other one for a character only it can show (the UI face has no
// kana, the wide face no Greek). Spaces keep the face before them.
template <typename Visit>
void forEachFaceRun (const juce::String& text, const Face& primary, const Face& other, Visit&& visit)
{
    juce::String run;
    const Face* runFace = &primary;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const Face* face = runFace;
        if (! juce::CharacterFunctions::isWhitespace (c))
            face = (! primary.hasGlyph (c) && other.hasGlyph (c)) ? &other : &primary;

        if (face != runFace && run.isNotEmpty())
        {
            visit (run, *runFace);
            run.clear();
        }
        runFace = face;
        run += c;
    }

    if (run.isNotEmpty())
        visit (run, *runFace);
}

float widthOf (const juce::String& text, const Face& primary, const Face& other)
{
    float width = 0.0f;
    forEachFaceRun (text, primary, other, [&] (const juce::String& run, const Face& face) { width += face.font.getStringWidthFloat (run); });
    return width;
}

// Breaks the lines here rather than in the text layout: the layout only breaks at spaces (or
// nowhere, between attributes of the same font), which leaves Japanese on one long line.
juce::String wrap (const juce::String& text, const Face& primary, const Face& other, float maxWidth)
{
    juce::String wrapped;
    float lineWidth = 0.0f;

    for (const auto& unit : breakUnits (text))
    {
        if (lineWidth > 0.0f && lineWidth + widthOf (unit.trimEnd(), primary, other) > maxWidth)
        {
            wrapped = wrapped.trimEnd() + "\n";
            lineWidth = 0.0f;
        }
        wrapped += unit;
        lineWidth += widthOf (unit, primary, other);
    }
    return wrapped;
}

juce::TextLayout layoutParagraph (const juce::String& text, const Face& primary, const Face& other, float lineSpacing, float width)
{
    juce::TextLayout layout;
    if (text.isEmpty())
        return layout;

    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setLineSpacing (lineSpacing);
    const auto colour = juce::Colour (textColour);
    forEachFaceRun (wrap (text, primary, other, width), primary, other,
                    [&] (const juce::String& run, const Face& face) { s.append (run, face.font, colour); });

    // The lines are already broken; the slack only absorbs the layout measuring a line a
    // little wider than the sum of its pieces (kerning across them).
    layout.createLayout (s, width + primary.font.getHeight());
    return layout;
}
} // namespace

void HelpOverlay::tick (const juce::Component* newTarget, const juce::String& newText, bool helpModeOn)
{
    if (! helpModeOn)
    {
        target = boxTarget = nullptr;
        hoverTicks = 0;
        opacity = 0.0f;
        return;
    }

    if (newTarget != target)
    {
        target = newTarget;
        hoverTicks = 0;
    }

    if (target != nullptr)
    {
        text = newText;
        hoverTicks = juce::jmin (hoverTicks + 1, delayTicks);
    }

    const bool wanted = target != nullptr && hoverTicks >= delayTicks;

    // A box for another target fades out first; the new one starts from nothing.
    if (wanted && opacity <= 0.0f)
        boxTarget = target;

    if (wanted && boxTarget == target)
        opacity = juce::jmin (1.0f, opacity + fadeStep);
    else
        opacity = juce::jmax (0.0f, opacity - fadeStep);
}

void HelpOverlay::layout (juce::Rectangle<int> editorBounds, juce::Rectangle<int> targetBounds, float u)
{
    if (isShowing() && boxTarget != target)
        return;

    LayoutKey key { text, editorBounds, targetBounds, u };
    if (key == laidOutFor)
        return;
    laidOutFor = std::move (key);
    unit = u;

    const auto english = text.upToFirstOccurrenceOf (paragraphBreak, false, false).trim();
    const auto japanese = text.fromFirstOccurrenceOf (paragraphBreak, false, false).trim();

    const float margin = windowMargin * u;
    const float width = juce::jmax (0.0f, juce::jmin (boxWidth * u, (float) editorBounds.getWidth() - 2.0f * margin));
    const float textWidth = juce::jmax (1.0f, width - 2.0f * padding * u);

    const Face ui { EditorFonts::make (EditorFonts::uiTypeface(), englishFontHeight * u), &EditorFonts::uiTypefaceHasGlyph };
    const Face wideForEnglish { EditorFonts::make (EditorFonts::wideTypeface(), englishFontHeight * u), &EditorFonts::wideTypefaceHasGlyph };
    const Face wide { EditorFonts::make (EditorFonts::wideTypeface(), japaneseFontHeight * u), &EditorFonts::wideTypefaceHasGlyph };
    const Face uiForJapanese { EditorFonts::make (EditorFonts::uiTypeface(), japaneseFontHeight * u), &EditorFonts::uiTypefaceHasGlyph };

    englishLayout = layoutParagraph (english, ui, wideForEnglish, englishLineSpacing * u, textWidth);
    japaneseLayout = layoutParagraph (japanese, wide, uiForJapanese, japaneseLineSpacing * u, textWidth);

    const float englishHeight = english.isEmpty() ? 0.0f : englishLayout.getHeight();
    const float japaneseHeight = japanese.isEmpty() ? 0.0f : japaneseLayout.getHeight();
    const float gap = (english.isNotEmpty() && japanese.isNotEmpty()) ? paragraphGap * u : 0.0f;

    const int w = juce::roundToInt (width);
    const int h = (int) std::ceil (2.0f * padding * u + englishHeight + gap + japaneseHeight);
    const int x = editorBounds.getCentreX() - w / 2;

    // Below the target when it fits, else above it, else on the roomier side; always inside.
    const int offset = juce::roundToInt (targetGap * u);
    const int top = editorBounds.getY() + juce::roundToInt (margin);
    const int bottom = editorBounds.getBottom() - juce::roundToInt (margin);
    const int below = targetBounds.getBottom() + offset;
    const int above = targetBounds.getY() - offset - h;
    int y = below;
    if (below + h > bottom)
        y = (above >= top || targetBounds.getY() - top > bottom - targetBounds.getBottom()) ? above : below;
    y = juce::jlimit (top, juce::jmax (top, bottom - h), y);

    box = { x, y, w, h };
    const float textX = (float) x + padding * u;
    const float textY = (float) y + padding * u;
    englishArea = { textX, textY, textWidth, englishHeight };
    japaneseArea = { textX, textY + englishHeight + gap, textWidth, japaneseHeight };

    renderShadow();
}

void HelpOverlay::renderShadow()
{
    // Blurred once per box size, not on every fade step.
    const int room = (int) std::ceil ((shadowRadius + shadowOffsetY) * unit);
    const int w = box.getWidth() + 2 * room, h = box.getHeight() + 2 * room;
    shadowOrigin = box.getPosition() - juce::Point<int> (room, room);

    if (box.isEmpty())
    {
        shadow = {};
        return;
    }
    if (shadow.isValid() && shadow.getWidth() == w && shadow.getHeight() == h)
        return;

    shadow = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (shadow);
    juce::Path p;
    p.addRoundedRectangle (juce::Rectangle<float> ((float) room, (float) room, (float) box.getWidth(), (float) box.getHeight()), cornerRadius * unit);
    juce::DropShadow (juce::Colours::black.withAlpha (shadowAlpha), juce::roundToInt (shadowRadius * unit),
                      { 0, juce::roundToInt (shadowOffsetY * unit) })
        .drawForPath (g, p);
}

void HelpOverlay::paint (juce::Graphics& g) const
{
    if (! isShowing() || box.isEmpty())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    if (shadow.isValid())
        g.reduceClipRegion (shadow.getBounds() + shadowOrigin);

    // One layer for the whole box, so a fading box fades as one piece.
    const bool fading = opacity < 1.0f;
    if (fading)
        g.beginTransparencyLayer (opacity);

    if (shadow.isValid())
        g.drawImageAt (shadow, shadowOrigin.x, shadowOrigin.y);

    const auto panel = box.toFloat();
    const float radius = cornerRadius * unit;
    g.setColour (juce::Colour (boxFill));
    g.fillRoundedRectangle (panel, radius);
    g.setColour (juce::Colour (outlineColour).withAlpha (outlineAlpha));
    g.drawRoundedRectangle (panel.reduced (outlineThickness * 0.5f), radius, outlineThickness);

    englishLayout.draw (g, englishArea);
    japaneseLayout.draw (g, japaneseArea);

    if (fading)
        g.endTransparencyLayer();
}
