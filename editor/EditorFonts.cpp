/*
 * Loads two embedded fonts and chooses between them for a given text. Each font is built on first
 * use and kept for the rest of the run, together with a table of the characters it has glyphs for,
 * read straight from the font's own bytes. typefaceFor() sends plain ASCII to the UI font and
 * other text normally to the wide one, consulting the tables only in the second case. A resource
 * that is not found leaves a null typeface, which make() turns into JUCE's default font at the
 * wanted height.
 */
#include "editor/EditorFonts.h"

#include <BinaryData.h>

#include <cstdint>
#include <vector>

namespace EditorFonts
{
namespace
{
// One embedded font: its bytes, the typeface made from them and the characters it maps.
struct EmbeddedFont
{
    explicit EmbeddedFont (const char* resourceName)
    {
        int size = 0;
        const char* data = VeltraneBinary::getNamedResource (resourceName, size);

        if (data == nullptr || size <= 0)
            return;

        typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        readCharacterMap (reinterpret_cast<const std::uint8_t*> (data), (size_t) size);
    }

    bool hasGlyph (juce::juce_wchar c) const noexcept
    {
        // Converting to unsigned first turns a negative character into a huge index, which the
        // size check rejects. A font that was not loaded has an empty table and so covers nothing.
        const auto index = (std::size_t) (std::uint32_t) c;
        return index < covered.size() && covered[index];
    }

    juce::Typeface::Ptr typeface;
    std::vector<bool> covered;

private:
    static constexpr std::uint32_t maxCodePoint = 0x10FFFF;

    // Reads the font's OpenType cmap table (its formats 4 and 12) into
    // `covered`. Malformed data leaves the characters read so far; nothing is thrown.
    void readCharacterMap (const std::uint8_t* data, std::size_t size)
    {
        // The data is big-endian; a read past its end gives 0, which the parsing below takes as no
        // table or no glyph.
        auto u16 = [&] (std::size_t at) -> std::uint32_t { return at + 2 <= size ? (std::uint32_t) ((data[at] << 8) | data[at + 1]) : 0u; };
        auto u32 = [&] (std::size_t at) -> std::uint32_t { return at + 4 <= size ? (u16 (at) << 16) | u16 (at + 2) : 0u; };

        const auto numTables = u16 (4);
        std::size_t cmap = 0;

        for (std::uint32_t i = 0; i < numTables; ++i)
        {
            const std::size_t record = 12 + 16 * (std::size_t) i;
            if (record + 16 > size)
                break;
            if (data[record] == 'c' && data[record + 1] == 'm' && data[record + 2] == 'a' && data[record + 3] == 'p')
                cmap = u32 (record + 8);
        }

        if (cmap == 0 || cmap + 4 > size)
            return;

        std::size_t format4 = 0, format12 = 0;
        const auto numSubtables = u16 (cmap + 2);

        for (std::uint32_t i = 0; i < numSubtables; ++i)
        {
            const std::size_t record = cmap + 4 + 8 * (std::size_t) i;
            const auto platform = u16 (record), encoding = u16 (record + 2);
            const std::size_t subtable = cmap + u32 (record + 4);
            const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));

            if (! unicode || subtable + 2 > size)
                continue;

            const auto format = u16 (subtable);
            if (format == 12 && format12 == 0)
                format12 = subtable;
            else if (format == 4 && format4 == 0)
                format4 = subtable;
        }

        covered.assign (maxCodePoint + 1, false);

        if (format12 != 0)
        {
            const auto groups = u32 (format12 + 12);
            for (std::uint32_t g = 0; g < groups; ++g)
            {
                const std::size_t group = format12 + 16 + 12 * (std::size_t) g;
                if (group + 12 > size)
                    break;
                // The clamp keeps the index inside covered and also lets the loop end: with last
                // at 0xFFFFFFFF, c would wrap to 0 and never exceed it.
                const auto first = u32 (group), last = juce::jmin (u32 (group + 4), maxCodePoint);
                const auto glyph = u32 (group + 8);
                for (auto c = first; c <= last; ++c)
                    if (glyph + (c - first) != 0)
                        covered[c] = true;
            }
            // Format 12 can reach beyond 0xFFFF, so format 4 is read only when format 12 is
            // absent.
            return;
        }

        if (format4 == 0)
            return;

        const std::size_t segments = u16 (format4 + 6) / 2;
        // Four parallel arrays of two-byte entries; the extra 2 skips the padding word between the
        // end codes and the start codes.
        const std::size_t ends = format4 + 14, starts = ends + 2 * segments + 2;
        const std::size_t deltas = starts + 2 * segments, rangeOffsets = deltas + 2 * segments;
        if (rangeOffsets + 2 * segments > size)
            return;

        for (std::size_t s = 0; s < segments; ++s)
        {
            const auto first = u16 (starts + 2 * s), last = u16 (ends + 2 * s);
            const auto delta = u16 (deltas + 2 * s);
            // Kept as a position because a non-zero range offset counts from the place where it is
            // itself stored.
            const std::size_t rangeOffsetAt = rangeOffsets + 2 * s;
            const auto rangeOffset = u16 (rangeOffsetAt);

            for (auto c = first; c <= last && c != 0xFFFF; ++c)
            {
                std::uint32_t glyph = 0;
                // The delta wraps at 16 bits: character 65 with delta 65506 (-30) gives 65571 &
                // 0xFFFF = 35.
                if (rangeOffset == 0)
                    glyph = (c + delta) & 0xFFFFu;
                else if (const auto g = u16 (rangeOffsetAt + rangeOffset + 2 * (c - first)); g != 0)
                    glyph = (g + delta) & 0xFFFFu;
                if (glyph != 0)
                    covered[c] = true;
            }
        }
    }
};

const EmbeddedFont& uiFont()
{
    static const EmbeddedFont font { uiResourceName };
    return font;
}

const EmbeddedFont& wideFont()
{
    static const EmbeddedFont font { wideResourceName };
    return font;
}

// Spaces and control characters are skipped, so a font is not rejected for lacking them; empty
// text counts as covered.
bool covers (const EmbeddedFont& font, const juce::String& text) noexcept
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c > ' ' && ! font.hasGlyph (c))
            return false;
    }
    return true;
}
} // namespace

juce::Font make (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (height);
    return juce::Font (typeface).withHeight (height);
}

bool needsWideTypeface (const juce::String& text) noexcept
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() > 127)
            return true;
    return false;
}

juce::Typeface::Ptr uiTypeface() { return uiFont().typeface; }
juce::Typeface::Ptr wideTypeface() { return wideFont().typeface; }

bool uiTypefaceHasGlyph (juce::juce_wchar c) noexcept { return uiFont().hasGlyph (c); }
bool wideTypefaceHasGlyph (juce::juce_wchar c) noexcept { return wideFont().hasGlyph (c); }

juce::Typeface::Ptr typefaceFor (const juce::String& text)
{
    if (! needsWideTypeface (text))
        return uiTypeface();

    const auto& wide = wideFont();
    const auto& ui = uiFont();

    // The UI font steps in only when it has the whole text and the wide one does not. When neither
    // covers it all, the wide typeface is returned, and that may be null.
    if (wide.typeface != nullptr && ! covers (wide, text) && ui.typeface != nullptr && covers (ui, text))
        return ui.typeface;

    return wide.typeface;
}
} // namespace EditorFonts
