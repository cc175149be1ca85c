/*
 * Turns a typed "ID=VALUE" into the 0..1 value a host sets on a parameter. parse() splits the
 * text, finds the parameter through findById(), and then branches on its concrete JUCE type, since
 * floats, switches, choices and other parameters each read their text differently. Numbers pass
 * through one strict reader, which takes the allowed units from the parameter itself. Failures are
 * reported in Result::error together with describeRange(), so the ranges described there have to
 * agree with the limits parse() enforces.
 */
#include "cli/ParameterAssignment.h"

#include "plugin/ParameterLayout.h"

#include <optional>

namespace
{
// The one reading of a typed number: optional sign, digits with at most one decimal point, then
// nothing but an optional unit the parameter shows ("75", "75 %", "-6 dB"). Exponents and any
// other trailing text are refused, so the range check and the value set are the same number.
std::optional<float> parseNumber (const juce::String& text, const juce::StringArray& units)
{
    const auto t = text.trim();
    int i = 0;
    if (t[i] == '+' || t[i] == '-')
        ++i;
    bool point = false;
    int digits = 0;
    // Stops at the first character that cannot belong to the number. "-6 dB" stops after the 6 and
    // leaves "dB"; "1e3" leaves "e3" and "1.2.3" leaves ".3", which are refused unless they happen
    // to be a unit.
    for (; i < t.length(); ++i)
    {
        if (juce::CharacterFunctions::isDigit (t[i]))
            ++digits;
        else if (t[i] == '.' && ! point)
            point = true;
        else
            break;
    }
    // Catches empty text, a lone sign and a lone point, which would otherwise be read as 0.
    if (digits == 0)
        return std::nullopt;
    const auto rest = t.substring (i).trim();
    if (rest.isNotEmpty() && ! units.contains (rest, true))
        return std::nullopt;
    return t.substring (0, i).getFloatValue();
}

// The units a parameter shows after its number: its label and the tail of its own value text.
juce::StringArray unitsOf (juce::AudioProcessorParameter& parameter)
{
    juce::StringArray units;
    if (parameter.getLabel().isNotEmpty())
        units.add (parameter.getLabel().trim());
    // The default value is rendered only to see what follows its digits: "75 %" loses "75", then
    // the space, and leaves "%".
    const auto shown = parameter.getText (parameter.getDefaultValue(), 64).trim();
    const auto tail = shown.trimCharactersAtStart ("+-0123456789.").trim();
    if (tail.isNotEmpty())
        units.addIfNotAlreadyThere (tail);
    return units;
}
} // namespace

juce::String ParameterAssignment::idOf (juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->paramID;
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    // A parameter with no ID of its own is addressed by its index written in decimal.
    return juce::String (parameter.getParameterIndex());
}

juce::AudioProcessorParameter* ParameterAssignment::findById (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (idOf (*p) == id)
            return p;
    return nullptr;
}

juce::String ParameterAssignment::describeRange (juce::AudioProcessorParameter& parameter)
{
    // Comes before the float case because this parameter is typed in dBFS, not in the units of its
    // stored range. Keep the text in step with lo and hi in parse().
    if (idOf (parameter) == "analogClipCeil")
        return "-12 .. 0 dBFS";
    if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (&parameter))
        return juce::String (f->range.start) + " .. " + juce::String (f->range.end);
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
        return "off | on";
    if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        return c->choices.joinIntoString (" | ");
    return "0 .. 1 (normalised)";
}

ParameterAssignment::Result ParameterAssignment::parse (juce::AudioProcessor& processor, const juce::String& assignment)
{
    Result r;
    const int eq = assignment.indexOfChar ('=');
    // Covers both a missing '=' (-1) and an empty ID (0). The split is at the first '=', so the
    // value may contain more of them.
    if (eq <= 0)
    {
        r.error = "expected ID=VALUE, got '" + assignment + "'";
        return r;
    }
    r.id = assignment.substring (0, eq).trim();
    const auto text = assignment.substring (eq + 1).trim();

    auto* parameter = findById (processor, r.id);
    if (parameter == nullptr)
    {
        r.error = "unknown parameter ID '" + r.id + "' (see --list-params)";
        return r;
    }
    // Fills in r.error only; callers write `return bad (...), r;` to record the reason and return
    // the result in one statement.
    const auto bad = [&r, &text, parameter] (const juce::String& why) {
        r.error = "cannot set " + r.id + " to '" + text + "': " + why + " (range " + describeRange (*parameter) + ")";
    };

    if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (parameter))
    {
        // The clip character also takes its two words; the ceiling is typed in dBFS.
        if (r.id == "analogClipChar" && (text.equalsIgnoreCase ("Hot") || text.equalsIgnoreCase ("Cold")))
        {
            r.normalised = parameter->getValueForText (text);
            return r;
        }
        const auto number = parseNumber (text, unitsOf (*parameter));
        if (! number)
            return bad ("not a number"), r;
        const bool ceiling = r.id == "analogClipCeil";
        const float lo = ceiling ? -12.0f : f->range.start;
        const float hi = ceiling ? 0.0f : f->range.end;
        // The small margin lets through a limit that was rounded in typing or conversion. With a
        // range of 0 to 1, 1.00005 passes and jlimit then makes it exactly 1, while 1.001 is
        // refused.
        if (*number < lo - 1.0e-4f || *number > hi + 1.0e-4f)
            return bad ("out of range"), r;
        r.normalised = f->convertTo0to1 (ceiling ? ParameterText::ceilingFromLevel (*number) : juce::jlimit (lo, hi, *number));
        return r;
    }
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto t = text.toLowerCase();
        if (t == "on" || t == "true" || t == "1" || t == "yes")
            r.normalised = 1.0f;
        else if (t == "off" || t == "false" || t == "0" || t == "no")
            r.normalised = 0.0f;
        else
            bad ("expected on or off");
        return r;
    }
    if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // Names are tried before positions, so a choice whose name is a number is found by that
        // name. Otherwise digits count from zero: with three choices "0" is the first, "2" the
        // last, and "3" is refused below.
        int index = -1;
        for (int i = 0; i < c->choices.size(); ++i)
            if (c->choices[i].equalsIgnoreCase (text))
                index = i;
        if (index < 0 && text.containsOnly ("0123456789") && text.isNotEmpty())
            index = text.getIntValue();
        if (index < 0 || index >= c->choices.size())
            return bad ("not one of the choices"), r;
        r.normalised = c->convertTo0to1 (static_cast<float> (index));
        return r;
    }

    // A foreign plug-in's parameter: its own text parser, normalised, on a number we accept.
    if (! parseNumber (text, unitsOf (*parameter)))
        return bad ("not a number"), r;
    // The number read above serves only as a gate. The parameter's own parser gets the full text,
    // unit included, and whatever it returns is clamped to 0..1 rather than refused.
    r.normalised = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (text));
    return r;
}
