/*
 * Pins down the parameter set that hosts, saved projects and automation rely on. A table holds the
 * expected ID, name, kind, range, default and version hint of the 54 parameters in host order, and
 * the first test walks the processor's own list beside it. Two further tests cover conversion from
 * value to text and back, including odd input. The last one renders the whole set into one text
 * and compares it with a stored copy, so an intended change to a parameter has to be made both in
 * the table and in that copy.
 */
#include "plugin/ParameterLayout.h"
#include "plugin/VeltraneProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Selects the parameter class and the flags a row is checked for. toggle and meta are both
// AudioParameterBool; meta additionally has to report isMetaParameter, which tells a host that
// changing it may change other parameters.
enum class Kind
{
    real,
    toggle,
    meta,
    choice
};

struct Expected
{
    const char* id;
    const char* name;
    Kind kind;
    // For example, modelMode has 0, 6, 6: seven choices with the last one as default.
    float lo, hi, def; // real units; choices: index range and default index; switches: 0..1
    // Rows that leave this out expect 1; hystSubLPF is the one row that gives 2.
    int version = 1;
};

// The row number is the parameter's index in the processor, so a new row belongs at the position
// where the layout adds the parameter; one row out of place fails every row between the old and
// the new position. The ID and the displayed name can differ in wording: filterLink is shown as
// "HPF Link". Both are compared, because the ID is what the code and the stored state look up
// while the name is what the user reads.
const Expected table[] = {
    { "inputTrim", "Input Trim", Kind::real, -24, 24, 0 },
    { "invertPolarity", "Polarity Invert", Kind::toggle, 0, 1, 0 },
    { "tubeDrive", "Tube Drive", Kind::real, 0, 100, 50 },
    { "transTolerance", "Transformer Tolerance", Kind::real, 0, 100, 50 },
    { "analogExpansion", "Analog Expansion", Kind::real, 0, 100, 50 },
    { "analogExpansionMS", "Expansion M/S", Kind::toggle, 0, 1, 1 },
    { "hysteresis", "Hysteresis", Kind::real, 0, 10, 2.5f },
    { "lpfResonance", "LPF Resonance", Kind::real, 0, 100, 50 },
    { "hpfResonance", "HPF Resonance", Kind::real, 0, 100, 50 },
    { "dryWet", "Dry/Wet", Kind::real, 0, 100, 100 },
    { "hysteresisBloom", "Hysteresis Bloom", Kind::real, 0, 10, 0 },
    { "hystSubLPF", "Hyst Sub LPF", Kind::choice, 0, 2, 2, 2 },
    { "deltaMonitor", "Delta Monitor", Kind::toggle, 0, 1, 0 },
    { "outputTrim", "Output Trim", Kind::real, -24, 24, 0 },
    { "unityMode", "Unity Gain", Kind::toggle, 0, 1, 0 },
    { "lpfBypass", "LPF Bypass", Kind::toggle, 0, 1, 0 },
    { "hpfBypass", "HPF Bypass", Kind::toggle, 0, 1, 0 },
    { "hpfTight", "HPF Tight", Kind::toggle, 0, 1, 0 },
    { "clipperPos", "Clipper Position", Kind::toggle, 0, 1, 0 },
    { "transPattern", "Trans Pattern", Kind::toggle, 0, 1, 0 },
    { "loudnessMatch", "Loudness Match", Kind::toggle, 0, 1, 0 },
    { "compensateGain", "Compensate Gain", Kind::toggle, 0, 1, 0 },
    { "standardMode", "Standard Mode", Kind::toggle, 0, 1, 0 },
    { "analogClipCeil", "Analog Clip Ceiling", Kind::real, 0, 100, 100 },
    { "tubeBypass", "Tube Bypass", Kind::toggle, 0, 1, 1 },
    { "tubeLink", "Tube Link", Kind::meta, 0, 1, 0 },
    { "transBypass", "Transformer Bypass", Kind::toggle, 0, 1, 0 },
    { "transLink", "Transformer Link", Kind::meta, 0, 1, 0 },
    { "expansionBypass", "Expansion Bypass", Kind::toggle, 0, 1, 0 },
    { "expansionLink", "Expansion Link", Kind::meta, 0, 1, 0 },
    { "clipBypass", "Clipper Bypass", Kind::toggle, 0, 1, 0 },
    { "clipLink", "Clipper Link", Kind::meta, 0, 1, 0 },
    { "hysteresisBypass", "Hysteresis Bypass", Kind::toggle, 0, 1, 0 },
    { "hysteresisLink", "Hysteresis Link", Kind::meta, 0, 1, 0 },
    { "lowShelfBypass", "Low Shelf Bypass", Kind::toggle, 0, 1, 1 },
    { "lowShelfLink", "Low Shelf Link", Kind::meta, 0, 1, 0 },
    { "highShelfBypass", "High Shelf Bypass", Kind::toggle, 0, 1, 1 },
    { "highShelfLink", "High Shelf Link", Kind::meta, 0, 1, 0 },
    { "filterLink", "HPF Link", Kind::meta, 0, 1, 0 },
    { "lpfLink", "LPF Link", Kind::meta, 0, 1, 0 },
    { "bypass", "Main Bypass", Kind::toggle, 0, 1, 0 },
    { "bypassLinked", "Bypass Linked", Kind::meta, 0, 1, 0 },
    { "analogClipChar", "Analog Clip Character", Kind::real, 0, 10, 0 },
    { "oversample", "Oversampling", Kind::choice, 0, 2, 1 },
    { "analogClipTone", "Clip Drive", Kind::real, 0, 24, 0 },
    { "clipSymmetry", "Clip Symmetry", Kind::real, 0, 100, 50 },
    { "clipPostOutput", "Clip Post Output", Kind::toggle, 0, 1, 0 },
    { "lpfScale", "LPF Scale", Kind::choice, 0, 2, 0 },
    { "amplitudeLfo", "Amplitude LFO", Kind::real, 0, 10, 1 },
    { "lowShelfGain", "Low Shelf", Kind::real, -6, 6, 0 },
    { "highShelfGain", "High Shelf", Kind::real, -6, 6, 0 },
    { "lowShelfPreTrans", "Low Shelf Pre Trans", Kind::toggle, 0, 1, 0 },
    { "highShelfPreTrans", "High Shelf Pre Trans", Kind::toggle, 0, 1, 0 },
    { "modelMode", "Model Mode", Kind::choice, 0, 6, 6 },
};

class ParameterSet : public ::testing::Test
{
protected:
    VeltraneProcessor processor;

    // Looks a parameter up by ID for the text tests. The check is an EXPECT because gtest's ASSERT
    // macros need a function that returns void, so callers must pass IDs that exist in the layout.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor.getParameters().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};
} // namespace

TEST_F (ParameterSet, MatchesTheLayoutTableInOrder)
{
    // getParameters() on this processor gives the value tree state. Its processor member is typed
    // as the base class, whose getParameters() is the flat list in the order the host sees.
    const auto& params = processor.getParameters().processor.getParameters();
    // Fatal, because the loop below indexes the list up to 53. The count stands here and in the
    // loop, and both follow the number of table rows.
    ASSERT_EQ (params.size(), 54);
    for (int i = 0; i < 54; ++i)
    {
        const auto& e = table[i];
        SCOPED_TRACE (e.id);
        // The list holds base class pointers; ID, range and real-unit conversion come with
        // RangedAudioParameter.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getVersionHint(), e.version);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.lo);
        EXPECT_FLOAT_EQ (range.end, e.hi);
        // getDefaultValue() is normalised to 0..1 and has to be converted first: hysteresis
        // reports 0.25, which is 2.5 on its 0..10 range.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), e.def);
        // The raw value is already in real units, and in a new processor it has to equal the
        // default.
        EXPECT_FLOAT_EQ (processor.getParameters().getRawParameterValue (e.id)->load(), e.def);
        // Checked for each kind, so a plain switch wrongly marked as meta fails as well as a link
        // that lacks the mark.
        EXPECT_EQ (p->isMetaParameter(), e.kind == Kind::meta);
        switch (e.kind)
        {
            case Kind::real:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                // Real parameters share one resolution of 0.1 and a linear scale; a skew other
                // than 1 would shift existing automation to other values.
                EXPECT_FLOAT_EQ (range.interval, 0.1f);
                EXPECT_FLOAT_EQ (range.skew, 1.0f);
                break;
            // Both are the same class; the meta flag that separates them has been compared above.
            case Kind::toggle:
            case Kind::meta: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            case Kind::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr); break;
        }
    }
    // Compares the pointers: the host's own bypass control must be this very parameter, not a
    // second one that has to be kept in step.
    EXPECT_EQ (processor.getBypassParameter(), processor.getParameters().getParameter ("bypass"));
}

TEST_F (ParameterSet, ValueToTextFormats)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The ceiling knob runs 0..100 but reads in dB as -12 + 0.12 * value, so 50 gives -6.0. Near
    // the top, 99.6 is -0.048 dB and must read "0.0", without a minus sign, while 99.5 is -0.06 dB
    // and rounds to "-0.1". Choices are given by index, so 2 on lpfScale is its third entry.
    const Case cases[] = {
        { "dryWet", 100.0f, "100.0 %" },
        { "tubeDrive", 50.0f, "50.0 %" },
        { "hysteresis", 2.5f, "2.5" },
        { "amplitudeLfo", 10.0f, "10.0" },
        { "analogClipTone", 6.0f, "6.0 dB" },
        { "analogClipChar", 3.7f, "3.7" },
        { "analogClipCeil", 50.0f, "-6.0 dBFS" },
        { "analogClipCeil", 99.6f, "0.0 dBFS" },
        { "analogClipCeil", 99.5f, "-0.1 dBFS" },
        { "analogClipCeil", 0.0f, "-12.0 dBFS" },
        { "modelMode", 6.0f, "Hybrid-" },
        { "lpfScale", 2.0f, "75.90kHz" },
    };
    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // getText takes a normalised value, so the real value is converted first. The 0 is the
        // length argument, and the texts are expected uncut with it.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 0), c.text) << c.id << " at " << c.value;
    }
    // The unit stands either in the label or in the text, not in both: inputTrim prints a bare
    // number and has the label "dB", whereas the ceiling prints "dBFS" itself and leaves the label
    // empty.
    EXPECT_EQ (param ("inputTrim").getLabel(), "dB");
    EXPECT_EQ (param ("lpfResonance").getLabel(), "%");
    EXPECT_EQ (param ("analogClipCeil").getLabel(), "");
}

TEST_F (ParameterSet, TextToValueFormats)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // Typed text is turned into a value inside the range. The character knob also takes the words
    // hot and cold, in any case and with spaces around them, for its two ends. The ceiling is
    // typed in dB and mapped back: -6 gives (12 - 6) / 12 = 50 %, and -20 or +3 stop at the ends.
    // Text without a number counts as 0, and trailing text is ignored. An infinity goes to the end
    // of its sign, but a NaN gives 0 dB, because comparisons with a NaN are false and plain
    // limiting may let it through.
    const Case cases[] = {
        { "analogClipChar", "Hot", 10.0f },
        { "analogClipChar", "hot", 10.0f },
        { "analogClipChar", " COLD ", 0.0f },
        { "analogClipChar", "3.7", 3.7f },
        { "analogClipCeil", "-20", 0.0f },
        { "analogClipCeil", "0", 100.0f },
        { "analogClipCeil", "+3", 100.0f },
        { "analogClipCeil", "-6 dBFS", 50.0f },
        { "tubeDrive", "  42.5 % and more", 42.5f },
        { "tubeDrive", "abc", 0.0f },
        { "hysteresis", "-1.5", 0.0f }, // below the range: limited
        { "analogClipTone", "12 dB", 12.0f },
        { "inputTrim", "-3.5", -3.5f },
        { "inputTrim", "NaN", 0.0f }, // the framework reads this as a NaN
        { "inputTrim", " nan dB", 0.0f },
        { "inputTrim", "inf", 24.0f },
        { "inputTrim", "-inf", -24.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // getValueForText returns 0..1, so the result is converted back before the comparison; the
        // tolerance covers rounding on the way.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.value, 1.0e-3f) << c.id << " from '" << c.text << "'";
    }
    // The parser takes digits with a leading or inner point, gives 0 for a lone sign, and stops at
    // an exponent: "1e3" is read as 1, not 1000.
    EXPECT_FLOAT_EQ (ParameterText::parseLeadingNumber (".5x"), 0.5f);
    EXPECT_FLOAT_EQ (ParameterText::parseLeadingNumber ("-"), 0.0f);
    EXPECT_FLOAT_EQ (ParameterText::parseLeadingNumber ("1e3"), 1.0f);
}

// Every parameter as the host sees it, one line each: ID, name, version hint, range, steps,
// default, label, and the text at five positions and at the default. Saved projects and
// automation depend on all of it staying byte for byte the same.
TEST_F (ParameterSet, HostViewOfEveryParameterIsUnchanged)
{
    juce::StringArray lines;
    for (auto* base : processor.getParameters().processor.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (p, nullptr);
        const auto& r = p->getNormalisableRange();
        // The range is written start..end/interval^skew, so inputTrim reads -24..24/0.1^1. Real
        // parameters report 2147483647 steps in spite of their 0.1 interval, while switches report
        // 2 and choices their number of entries.
        juce::StringArray fields { p->getParameterID(), p->getName (100), juce::String (p->getVersionHint()),
                                   juce::String (r.start) + ".." + juce::String (r.end) + "/" + juce::String (r.interval) + "^" + juce::String (r.skew),
                                   juce::String (p->getNumSteps()), juce::String (r.convertFrom0to1 (p->getDefaultValue())), "[" + p->getLabel() + "]" };
        // These positions are normalised. 0.25 and 0.5 lie on either side of a switch's change
        // from Off to On, and 0.77 falls between round values, which shows rounding: on inputTrim
        // it is -24 + 0.77 * 48 = 12.96, printed as 13.0. On a three-way choice 0.25 lands halfway
        // between two entries and has to give the first. The default comes last, so its text is
        // covered even where the five positions miss it.
        for (const float v : { 0.0f, 0.25f, 0.5f, 0.77f, 1.0f, p->getDefaultValue() })
            fields.add ("'" + p->getText (v, 100) + "'");
        lines.add (fields.joinIntoString ("|"));
    }
    // A raw string, so quotes and line breaks count as written and a stray space or an indented
    // line fails the test. The lines follow the host order.
    const char* expected = R"(
inputTrim|Input Trim|1|-24..24/0.1^1|2147483647|0|[dB]|'-24.0'|'-12.0'|'0.0'|'13.0'|'24.0'|'0.0'
invertPolarity|Polarity Invert|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
tubeDrive|Tube Drive|1|0..100/0.1^1|2147483647|50|[]|'0.0 %'|'25.0 %'|'50.0 %'|'77.0 %'|'100.0 %'|'50.0 %'
transTolerance|Transformer Tolerance|1|0..100/0.1^1|2147483647|50|[]|'0.0 %'|'25.0 %'|'50.0 %'|'77.0 %'|'100.0 %'|'50.0 %'
analogExpansion|Analog Expansion|1|0..100/0.1^1|2147483647|50|[]|'0.0 %'|'25.0 %'|'50.0 %'|'77.0 %'|'100.0 %'|'50.0 %'
analogExpansionMS|Expansion M/S|1|0..1/1^1|2|1|[]|'Off'|'Off'|'On'|'On'|'On'|'On'
hysteresis|Hysteresis|1|0..10/0.1^1|2147483647|2.5|[]|'0.0'|'2.5'|'5.0'|'7.7'|'10.0'|'2.5'
lpfResonance|LPF Resonance|1|0..100/0.1^1|2147483647|50|[%]|'0.0'|'25.0'|'50.0'|'77.0'|'100.0'|'50.0'
hpfResonance|HPF Resonance|1|0..100/0.1^1|2147483647|50|[%]|'0.0'|'25.0'|'50.0'|'77.0'|'100.0'|'50.0'
dryWet|Dry/Wet|1|0..100/0.1^1|2147483647|100|[]|'0.0 %'|'25.0 %'|'50.0 %'|'77.0 %'|'100.0 %'|'100.0 %'
hysteresisBloom|Hysteresis Bloom|1|0..10/0.1^1|2147483647|0|[]|'0.0'|'2.5'|'5.0'|'7.7'|'10.0'|'0.0'
hystSubLPF|Hyst Sub LPF|2|0..2/1^1|3|2|[]|'Off'|'Off'|'2P'|'4P'|'4P'|'4P'
deltaMonitor|Delta Monitor|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
outputTrim|Output Trim|1|-24..24/0.1^1|2147483647|0|[dB]|'-24.0'|'-12.0'|'0.0'|'13.0'|'24.0'|'0.0'
unityMode|Unity Gain|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
lpfBypass|LPF Bypass|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
hpfBypass|HPF Bypass|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
hpfTight|HPF Tight|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
clipperPos|Clipper Position|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
transPattern|Trans Pattern|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
loudnessMatch|Loudness Match|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
compensateGain|Compensate Gain|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
standardMode|Standard Mode|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
analogClipCeil|Analog Clip Ceiling|1|0..100/0.1^1|2147483647|100|[]|'-12.0 dBFS'|'-9.0 dBFS'|'-6.0 dBFS'|'-2.8 dBFS'|'0.0 dBFS'|'0.0 dBFS'
tubeBypass|Tube Bypass|1|0..1/1^1|2|1|[]|'Off'|'Off'|'On'|'On'|'On'|'On'
tubeLink|Tube Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
transBypass|Transformer Bypass|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
transLink|Transformer Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
expansionBypass|Expansion Bypass|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
expansionLink|Expansion Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
clipBypass|Clipper Bypass|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
clipLink|Clipper Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
hysteresisBypass|Hysteresis Bypass|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
hysteresisLink|Hysteresis Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
lowShelfBypass|Low Shelf Bypass|1|0..1/1^1|2|1|[]|'Off'|'Off'|'On'|'On'|'On'|'On'
lowShelfLink|Low Shelf Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
highShelfBypass|High Shelf Bypass|1|0..1/1^1|2|1|[]|'Off'|'Off'|'On'|'On'|'On'|'On'
highShelfLink|High Shelf Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
filterLink|HPF Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
lpfLink|LPF Link|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
bypass|Main Bypass|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
bypassLinked|Bypass Linked|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
analogClipChar|Analog Clip Character|1|0..10/0.1^1|2147483647|0|[]|'0.0'|'2.5'|'5.0'|'7.7'|'10.0'|'0.0'
oversample|Oversampling|1|0..2/1^1|3|1|[]|'1x'|'1x'|'2x'|'4x'|'4x'|'2x'
analogClipTone|Clip Drive|1|0..24/0.1^1|2147483647|0|[]|'0.0 dB'|'6.0 dB'|'12.0 dB'|'18.5 dB'|'24.0 dB'|'0.0 dB'
clipSymmetry|Clip Symmetry|1|0..100/0.1^1|2147483647|50|[]|'0.0 %'|'25.0 %'|'50.0 %'|'77.0 %'|'100.0 %'|'50.0 %'
clipPostOutput|Clip Post Output|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
lpfScale|LPF Scale|1|0..2/1^1|3|0|[]|'18.97kHz'|'18.97kHz'|'37.95kHz'|'75.90kHz'|'75.90kHz'|'18.97kHz'
amplitudeLfo|Amplitude LFO|1|0..10/0.1^1|2147483647|1|[]|'0.0'|'2.5'|'5.0'|'7.7'|'10.0'|'1.0'
lowShelfGain|Low Shelf|1|-6..6/0.1^1|2147483647|0|[dB]|'-6.0'|'-3.0'|'0.0'|'3.2'|'6.0'|'0.0'
highShelfGain|High Shelf|1|-6..6/0.1^1|2147483647|0|[dB]|'-6.0'|'-3.0'|'0.0'|'3.2'|'6.0'|'0.0'
lowShelfPreTrans|Low Shelf Pre Trans|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
highShelfPreTrans|High Shelf Pre Trans|1|0..1/1^1|2|0|[]|'Off'|'Off'|'On'|'On'|'On'|'Off'
modelMode|Model Mode|1|0..6/1^1|7|6|[]|'Standard'|'Professional'|'Professional+'|'Hybrid+'|'Hybrid-'|'Hybrid-'
)";
    // The raw string begins and ends with a line break, so one is added at both ends. The whole
    // text is compared at once, which also catches a parameter added, removed or moved.
    EXPECT_EQ ("\n" + lines.joinIntoString ("\n") + "\n", juce::String (expected));
}
