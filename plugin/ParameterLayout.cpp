#include "plugin/ParameterLayout.h"
#include "plugin/ParameterIds.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace ParameterText
{
float parseLeadingNumber (const juce::String& text)
{
    const std::string s = text.toStdString();
    size_t i = 0;
    while (i < s.size() && std::isspace (static_cast<unsigned char> (s[i])))
        ++i;

    // Only sign, digits and one decimal point: an exponent is not part of a displayed value.
    std::string number;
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
    const float level = value * 0.12f - 12.0f;
    if (level > -0.05f)
        return "0.0 dBFS";
    return juce::String (level, 1) + " dBFS";
}

float ceilingFromLevel (float levelDbfs)
{
    return juce::jlimit (-12.0f, 0.0f, levelDbfs) * 8.333334f + 100.0f;
}

float ceilingFromText (const juce::String& text) { return ceilingFromLevel (parseLeadingNumber (text.trim())); }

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

enum class Format { label, percent, plain, decibel, ceiling, character };

juce::ParameterID pid (const char* id) { return { id, juce::String (id) == "hystSubLPF" ? 2 : 1 }; }

FloatAttributes attributesFor (Format format, const char* unit)
{
    auto toText = [] (juce::String (*fn) (float))
    { return [fn] (float v, int) { return fn (v); }; };
    auto parse = [] (const juce::String& t) { return ParameterText::parseLeadingNumber (t); };

    switch (format)
    {
        case Format::label: return FloatAttributes().withLabel (unit);
        case Format::percent: return FloatAttributes().withStringFromValueFunction (toText (ParameterText::percent)).withValueFromStringFunction (parse);
        case Format::plain: return FloatAttributes().withStringFromValueFunction (toText (ParameterText::plain)).withValueFromStringFunction (parse);
        case Format::decibel: return FloatAttributes().withStringFromValueFunction (toText (ParameterText::decibel)).withValueFromStringFunction (parse);
        case Format::ceiling:
            return FloatAttributes().withStringFromValueFunction (toText (ParameterText::ceiling)).withValueFromStringFunction (ParameterText::ceilingFromText);
        case Format::character:
            return FloatAttributes().withStringFromValueFunction (toText (ParameterText::plain)).withValueFromStringFunction (ParameterText::characterFromText);
    }
    return {};
}

void addFloat (Layout& layout, const char* id, const char* name, float lo, float hi, float def, Format format, const char* unit = "")
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (pid (id), name, juce::NormalisableRange<float> (lo, hi, 0.1f), def, attributesFor (format, unit)));
}

void addSwitch (Layout& layout, const char* id, const char* name, bool def)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (pid (id), name, def));
}

void addLink (Layout& layout, const char* id, const char* name)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (pid (id), name, false, juce::AudioParameterBoolAttributes().withMeta (true)));
}

void addChoice (Layout& layout, const char* id, const char* name, juce::StringArray choices, int def)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, def));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace P = ParamIds;
    Layout l;
    addFloat (l, P::inputTrim, "Input Trim", -24.0f, 24.0f, 0.0f, Format::label, "dB");
    addSwitch (l, P::invertPolarity, "Polarity Invert", false);
    addFloat (l, P::tubeDrive, "Tube Drive", 0.0f, 100.0f, 50.0f, Format::percent);
    addFloat (l, P::transTolerance, "Transformer Tolerance", 0.0f, 100.0f, 50.0f, Format::percent);
    addFloat (l, P::analogExpansion, "Analog Expansion", 0.0f, 100.0f, 50.0f, Format::percent);
    addSwitch (l, P::analogExpansionMS, "Expansion M/S", true);
    addFloat (l, P::hysteresis, "Hysteresis", 0.0f, 10.0f, 2.5f, Format::plain);
    addFloat (l, P::lpfResonance, "LPF Resonance", 0.0f, 100.0f, 50.0f, Format::label, "%");
    addFloat (l, P::hpfResonance, "HPF Resonance", 0.0f, 100.0f, 50.0f, Format::label, "%");
    addFloat (l, P::dryWet, "Dry/Wet", 0.0f, 100.0f, 100.0f, Format::percent);
    addFloat (l, P::hysteresisBloom, "Hysteresis Bloom", 0.0f, 10.0f, 0.0f, Format::plain);
    addChoice (l, P::hystSubLPF, "Hyst Sub LPF", { "Off", "2P", "4P" }, 2);
    addSwitch (l, P::deltaMonitor, "Delta Monitor", false);
    addFloat (l, P::outputTrim, "Output Trim", -24.0f, 24.0f, 0.0f, Format::label, "dB");
    addSwitch (l, P::unityMode, "Unity Gain", false);
    addSwitch (l, P::lpfBypass, "LPF Bypass", false);
    addSwitch (l, P::hpfBypass, "HPF Bypass", false);
    addSwitch (l, P::hpfTight, "HPF Tight", false);
    addSwitch (l, P::clipperPos, "Clipper Position", false);
    addSwitch (l, P::transPattern, "Trans Pattern", false);
    addSwitch (l, P::loudnessMatch, "Loudness Match", false);
    addSwitch (l, P::compensateGain, "Compensate Gain", false);
    addSwitch (l, P::standardMode, "Standard Mode", false);
    addFloat (l, P::analogClipCeil, "Analog Clip Ceiling", 0.0f, 100.0f, 100.0f, Format::ceiling);
    addSwitch (l, P::tubeBypass, "Tube Bypass", true);
    addLink (l, P::tubeLink, "Tube Link");
    addSwitch (l, P::transBypass, "Transformer Bypass", false);
    addLink (l, P::transLink, "Transformer Link");
    addSwitch (l, P::expansionBypass, "Expansion Bypass", false);
    addLink (l, P::expansionLink, "Expansion Link");
    addSwitch (l, P::clipBypass, "Clipper Bypass", false);
    addLink (l, P::clipLink, "Clipper Link");
    addSwitch (l, P::hysteresisBypass, "Hysteresis Bypass", false);
    addLink (l, P::hysteresisLink, "Hysteresis Link");
    addSwitch (l, P::lowShelfBypass, "Low Shelf Bypass", true);
    addLink (l, P::lowShelfLink, "Low Shelf Link");
    addSwitch (l, P::highShelfBypass, "High Shelf Bypass", true);
    addLink (l, P::highShelfLink, "High Shelf Link");
    addLink (l, P::filterLink, "HPF Link");
    addLink (l, P::lpfLink, "LPF Link");
    addSwitch (l, P::bypass, "Main Bypass", false);
    addLink (l, P::bypassLinked, "Bypass Linked");
    addFloat (l, P::analogClipChar, "Analog Clip Character", 0.0f, 10.0f, 0.0f, Format::character);
    addChoice (l, P::oversample, "Oversampling", { "1x", "2x", "4x" }, 1);
    addFloat (l, P::analogClipTone, "Clip Drive", 0.0f, 24.0f, 0.0f, Format::decibel);
    addFloat (l, P::clipSymmetry, "Clip Symmetry", 0.0f, 100.0f, 50.0f, Format::percent);
    addSwitch (l, P::clipPostOutput, "Clip Post Output", false);
    addChoice (l, P::lpfScale, "LPF Scale", { "18.97kHz", "37.95kHz", "75.90kHz" }, 0);
    addFloat (l, P::amplitudeLfo, "Amplitude LFO", 0.0f, 10.0f, 1.0f, Format::plain);
    addFloat (l, P::lowShelfGain, "Low Shelf", -6.0f, 6.0f, 0.0f, Format::label, "dB");
    addFloat (l, P::highShelfGain, "High Shelf", -6.0f, 6.0f, 0.0f, Format::label, "dB");
    addSwitch (l, P::lowShelfPreTrans, "Low Shelf Pre Trans", false);
    addSwitch (l, P::highShelfPreTrans, "High Shelf Pre Trans", false);
    addChoice (l, P::modelMode, "Model Mode", { "Standard", "Hybrid", "Professional", "Professional+", "Extreme", "Hybrid+", "Hybrid-" }, 6);
    return l;
}
