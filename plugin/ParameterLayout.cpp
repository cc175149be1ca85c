/*
 * Builds the host's parameter objects from the parameter table and converts their values to and
 * from text. The table macro expands into one Definition per row, create chooses the JUCE class by
 * kind, and attributesFor gives Real parameters their text functions by format.
 * createParameterLayout adds them in table order, which is the order the host lists them in.
 */
#include "plugin/ParameterLayout.h"
#include "plugin/ParameterIds.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ParameterText
{
// Reads " -3.5 dB" as -3.5 and "1e3" as 1. A text without a digit, such as "-", "." or "nan",
// gives 0.
float parseLeadingNumber (const juce::String& text)
{
    const std::string s = text.toStdString();
    size_t i = 0;
    // The cast matters: isspace and isdigit are undefined for negative values, which bytes of
    // non-ASCII text have where char is signed.
    while (i < s.size() && std::isspace (static_cast<unsigned char> (s[i])))
        ++i;

    // Only sign, digits and one decimal point: an exponent is not part of a displayed value.
    std::string number;
    // One sign at most; a second one ends the number before any digit, so "--3" gives 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number += s[i++];
    bool digits = false, point = false;
    for (; i < s.size(); ++i)
    {
        const char c = s[i];
        if (std::isdigit (static_cast<unsigned char> (c)))
        {
            number += c;
            digits = true;
        }
        else if (c == '.' && ! point)
        {
            number += c;
            point = true;
        }
        else
            break;
    }
    if (! digits)
        return 0.0f;
    return std::strtof (number.c_str(), nullptr);
}

juce::String percent (float value) { return juce::String (value, 1) + " %"; }
juce::String plain (float value) { return juce::String (value, 1); }
juce::String decibel (float value) { return juce::String (value, 1) + " dB"; }

juce::String ceiling (float value)
{
    // Maps 0..100 onto -12..0 dBFS: 50 shows as -6.0 dBFS.
    const float level = value * 0.12f - 12.0f;
    // Levels that would round to zero get a fixed text, so 99.7 (-0.036 dB) does not show as
    // "-0.0".
    if (level > -0.05f)
        return "0.0 dBFS";
    return juce::String (level, 1) + " dBFS";
}

float ceilingFromLevel (float levelDbfs)
{
    // The inverse of the mapping in ceiling: -6 gives about 50. Levels outside the range are
    // clamped first, so +3 gives 100.
    return juce::jlimit (-12.0f, 0.0f, levelDbfs) * 8.333334f + 100.0f;
}

float ceilingFromText (const juce::String& text) { return ceilingFromLevel (parseLeadingNumber (text.trim())); }

// The two words, in any case, stand for the ends of the 0..10 range; other text is read as a
// number.
float characterFromText (const juce::String& text)
{
    const auto t = text.trim();
    if (t.equalsIgnoreCase ("Cold"))
        return 0.0f;
    if (t.equalsIgnoreCase ("Hot"))
        return 10.0f;
    return parseLeadingNumber (t);
}
} // namespace ParameterText

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatAttributes = juce::AudioParameterFloatAttributes;

// The table macro pastes its kind and format columns behind Kind:: and Format::, so the
// enumerators here and below must be spelled as in the table.
enum class Kind
{
    Real,
    Switch,
    Link,
    Choice
};
enum class Format
{
    none,
    choices,
    label,
    percent,
    plain,
    decibel,
    ceiling,
    character
};

struct Definition
{
    const char* id;
    const char* name;
    Kind kind;
    // create uses low and high as the range of a Real and only asserts them for a Choice; for a
    // Switch or Link it reads just the default.
    float low, high, defaultValue;
    int versionHint;
    Format format;
    // The unit of a Real with format label, or the '|' separated names of a Choice.
    const char* text;
};

const Definition definitions[] = {
#define VELTRANE_DEFINITION(id, name, kind, low, high, def, version, format, text) \
    { #id, name, Kind::kind, low, high, def, version, Format::format, text },
    VELTRANE_PARAMETERS (VELTRANE_DEFINITION)
#undef VELTRANE_DEFINITION
};

FloatAttributes attributesFor (Format format, const char* unit)
{
    // JUCE passes a maximum text length as well; the adapter drops it, as the formatters take the
    // value alone.
    auto toText = [] (juce::String (*fn) (float)) { return [fn] (float v, int) { return fn (v); }; };
    auto parse = [] (const juce::String& t) { return ParameterText::parseLeadingNumber (t); };

    switch (format)
    {
        case Format::percent: return FloatAttributes().withStringFromValueFunction (toText (ParameterText::percent)).withValueFromStringFunction (parse);
        case Format::plain: return FloatAttributes().withStringFromValueFunction (toText (ParameterText::plain)).withValueFromStringFunction (parse);
        case Format::decibel: return FloatAttributes().withStringFromValueFunction (toText (ParameterText::decibel)).withValueFromStringFunction (parse);
        case Format::ceiling:
            return FloatAttributes().withStringFromValueFunction (toText (ParameterText::ceiling)).withValueFromStringFunction (ParameterText::ceilingFromText);
        case Format::character:
            return FloatAttributes().withStringFromValueFunction (toText (ParameterText::plain)).withValueFromStringFunction (ParameterText::characterFromText);
        // These leave the switch for the plain number reading below, with the unit as the host's
        // label.
        case Format::label:
        case Format::none:
        case Format::choices: break;
    }
    // The framework's own reading, except that a typed "nan" counts as no number (0) instead
    // of handing the host a NaN.
    auto number = [] (const juce::String& t) {
        const float v = t.getFloatValue();
        return std::isnan (v) ? 0.0f : v;
    };
    return FloatAttributes().withLabel (unit).withValueFromStringFunction (number);
}

std::unique_ptr<juce::RangedAudioParameter> create (const Definition& d)
{
    const juce::ParameterID id { d.id, d.versionHint };
    switch (d.kind)
    {
        case Kind::Real:
            return std::make_unique<juce::AudioParameterFloat> (id, d.name, juce::NormalisableRange<float> (d.low, d.high, 0.1f), d.defaultValue,
                                                                attributesFor (d.format, d.text));
        case Kind::Switch: return std::make_unique<juce::AudioParameterBool> (id, d.name, d.defaultValue > 0.5f);
        // Meta tells the host that this parameter can change others, as the link rules do with the
        // Bypass switches.
        case Kind::Link: return std::make_unique<juce::AudioParameterBool> (id, d.name, d.defaultValue > 0.5f, juce::AudioParameterBoolAttributes().withMeta (true));
        case Kind::Choice:
        {
            const auto choices = juce::StringArray::fromTokens (d.text, "|", "");
            // The table's range must match its list: "Off|2P|4P" has three names, so low is 0 and
            // high is 2.
            jassert (d.low == 0.0f && static_cast<int> (d.high) == choices.size() - 1);
            return std::make_unique<juce::AudioParameterChoice> (id, d.name, choices, static_cast<int> (d.defaultValue));
        }
    }
    // Reached only with a value outside the enum.
    return {};
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    for (const auto& d : definitions)
        layout.add (create (d));
    return layout;
}
