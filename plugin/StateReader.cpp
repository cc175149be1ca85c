/*
 * Turns saved bytes into a parameter tree and settings that can be applied, and readies a tree for
 * saving. Text passes a size limit, a UTF-8 check and a strict one-pass scan before the XML parser
 * runs, and a refusal at any stage gives a null element. A tree built from that element is then
 * upgraded, has its parameter values made legal, and only after that hands its settings to the
 * instance. Saving goes the other way: the settings are put on the root, then the version stamp.
 */
#include "plugin/StateReader.h"

#include "dsp/ExactlyEqual.h"
#include "plugin/LegacyState.h"
#include "plugin/ProcessorSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace
{
// Larger than any state or preset this plug-in writes by orders of magnitude.
constexpr juce::int64 largestFile = 16 * 1024 * 1024;

// States and presets are elements with attributes and nothing else: an optional declaration,
// then nested elements with whitespace between them. Anything else (text, comments, CDATA,
// doctypes, stray '<' or '&', an attribute given twice) is refused before the framework's
// parser sees it: on some malformed documents that parser never returns. One pass, nesting tracked by name.
class ElementsOnly
{
public:
    // Holds a view, not a copy, so the caller's buffer must outlive the scan. The position never
    // rewinds: one object serves one check.
    explicit ElementsOnly (std::string_view t) : text (t) {}

    bool check()
    {
        skipSpace();
        if (text.substr (at, 5) == "<?xml")
        {
            const auto end = text.find ("?>", at);
            if (end == std::string_view::npos)
                return false;
            at = end + 2;
        }
        std::vector<std::string_view> open;
        bool rootSeen = false;
        for (;;)
        {
            skipSpace();
            // A NUL ends the document, so a state stored with its terminator passes, provided
            // every element is closed, a root was seen and only NULs follow.
            if (at >= text.size() || text[at] == '\0')
                return open.empty() && rootSeen && restIsEmpty();
            if (text[at] != '<' || (open.empty() && rootSeen))
                return false;
            ++at;
            if (peek() == '/')
            {
                ++at;
                const auto name = readName();
                skipSpace();
                // The empty test must come first, as back() on an empty vector is undefined. Names
                // have to match innermost first: <a><b></a> stops here.
                if (open.empty() || name != open.back() || peek() != '>')
                    return false;
                ++at;
                open.pop_back();
                continue;
            }
            // Comments, CDATA, doctypes and late declarations fail at this point, since '!' and
            // '?' are not name characters and the name comes out empty.
            const auto name = readName();
            if (name.empty() || ! readAttributes())
                return false;
            rootSeen = true;
            if (peek() == '/')
            {
                ++at;
                if (peek() != '>')
                    return false;
                ++at;
            }
            else if (peek() == '>')
            {
                ++at;
                open.push_back (name);
            }
            else
                return false;
        }
    }

private:
    char peek() const noexcept { return at < text.size() ? text[at] : '\0'; }
    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
    }
    void skipSpace() noexcept
    {
        while (at < text.size() && isSpace (text[at]))
            ++at;
    }
    bool restIsEmpty() const noexcept
    {
        for (auto i = at; i < text.size(); ++i)
            if (text[i] != '\0')
                return false;
        return true;
    }
    std::string_view readName() noexcept
    {
        const auto start = at;
        while (at < text.size() && isNameChar (text[at]))
            ++at;
        return text.substr (start, at - start);
    }
    bool readAttributes()
    {
        std::vector<std::string_view> names;
        for (;;)
        {
            const auto before = at;
            skipSpace();
            if (peek() == '/' || peek() == '>')
                return true;
            // If no whitespace was skipped the name stays empty and the element is refused, as
            // with the second attribute in x="1"y="2". Running out of text ends here too, because
            // peek() then gives NUL.
            const auto name = at == before ? std::string_view() : readName();
            if (name.empty() || std::find (names.begin(), names.end(), name) != names.end())
                return false; // an attribute given twice: which one counts would be a guess
            names.push_back (name);
            skipSpace();
            if (peek() != '=')
                return false;
            ++at;
            skipSpace();
            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            // Steps past the opening quote before searching, otherwise the search would find that
            // same quote. The other kind of quote and '>' may appear inside the value.
            const auto end = text.find (quote, ++at);
            if (end == std::string_view::npos)
                return false;
            for (auto i = at; i < end; ++i)
                if (text[i] == '<' || text[i] == '\0' || (text[i] == '&' && ! entityAt (i, end)))
                    return false;
            at = end + 1;
        }
    }
    bool entityAt (std::size_t i, std::size_t end) const noexcept
    {
        const auto semicolon = text.find (';', i);
        // The semicolon must lie inside the value and at most 10 characters after the '&'. The
        // longest plain character reference, &#x10FFFF;, has it at 9.
        return semicolon != std::string_view::npos && semicolon < end && semicolon - i <= 10;
    }

    std::string_view text;
    std::size_t at = 0;
};
} // namespace

// On false the settings are untouched and no value has been legalised, so the caller should not
// apply the tree.
bool StateReader::readSaved (juce::ValueTree& tree, SavedTree kind, juce::AudioProcessorValueTreeState& parameters, ProcessorSettings& settings)
{
    if (! StateVersion::upgrade (tree, kind))
        return false;
    legaliseValues (tree, parameters);
    settings.read (tree, kind);
    return true;
}

// Writing also strips settings this kind does not carry: a preset file made from a host state
// loses bounceModel, for example.
void StateReader::prepareForSaving (juce::ValueTree& tree, SavedTree kind, const ProcessorSettings& settings)
{
    settings.write (tree, kind);
    StateVersion::stamp (tree, kind);
}

std::unique_ptr<juce::XmlElement> StateReader::parse (const void* text, std::size_t bytes)
{
    // The length is passed on as an int below, so anything larger is refused before the cast.
    if (text == nullptr || bytes == 0 || bytes > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return {};
    const auto* chars = static_cast<const char*> (text);
    const auto length = static_cast<int> (bytes);
    if (! juce::CharPointer_UTF8::isValidString (chars, length) || ! ElementsOnly (std::string_view (chars, bytes)).check())
        return {};
    juce::XmlDocument document (juce::String::fromUTF8 (chars, length));
    auto xml = document.getDocumentElement();
    if (document.getLastParseError().isNotEmpty())
        return {};
    return xml;
}

std::unique_ptr<juce::XmlElement> StateReader::parse (const juce::File& file)
{
    // The size is tested before loading, so an oversized file never reaches memory. Exactly 16 MiB
    // still passes.
    if (! file.existsAsFile() || file.getSize() > largestFile)
        return {};
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    return parse (data.getData(), data.getSize());
}

void StateReader::legaliseValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier param ("PARAM"), id ("id"), value ("value");
    // The framework binds a parameter to the first child carrying its id, whatever the child's
    // type: one PARAM child per parameter, the first, and nothing else under its id.
    juce::StringArray seen;
    // The index moves on only when a child is kept, because a removal shifts the next child into
    // the same place. Children with no id or an unknown one stay.
    for (int i = 0; i < tree.getNumChildren();)
    {
        const auto child = tree.getChild (i);
        const auto key = child.getProperty (id).toString();
        const bool known = child.hasProperty (id) && parameters.getParameter (key) != nullptr;
        if (known && (! child.hasType (param) || seen.contains (key)))
        {
            tree.removeChild (i, nullptr);
            continue;
        }
        if (known)
            seen.add (key);
        ++i;
    }
    for (auto* p : parameters.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        auto child = tree.getChildWithProperty (id, parameter->getParameterID());
        if (! child.isValid())
        {
            // The handle and the appended child share one node, so the value set further down
            // lands in the tree. With no value yet, it receives the parameter's default.
            child = juce::ValueTree (param);
            child.setProperty (id, parameter->getParameterID(), nullptr);
            tree.appendChild (child, nullptr);
        }
        const auto v = child.hasProperty (value) ? static_cast<double> (child.getProperty (value)) : std::nan ("");
        // The round trip through 0 to 1 clamps and snaps: with a range of 0 to 10 in steps of 0.5,
        // 12.3 becomes 10 and 3.3 becomes 3.5. NaN and infinity would survive no such conversion
        // sensibly, so they take the default.
        const float legal = std::isfinite (v) ? parameter->convertFrom0to1 (parameter->convertTo0to1 (static_cast<float> (v)))
                                              : parameter->convertFrom0to1 (parameter->getDefaultValue());
        if (! exactlyEqual (static_cast<double> (legal), v))
            child.setProperty (value, legal, nullptr);
    }
}
