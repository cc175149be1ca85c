/*
 * Checks the help text table from two sides: its set of keys against a fixed list, and its texts
 * against sample wording. The first test compares the keys in HelpTexts::entries() with
 * expectedKeys. The second checks the two languages of each entry as raw bytes and then as
 * strings, and that textFor() joins them with a blank line. The last test relies on that joined
 * form and uses englishOf() to cut out the English half for exact comparison.
 */
#include "editor/HelpTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// The help keys the editor looks up: the knobs, then every other control with a text.
// Adding, renaming or dropping a key here is a change of the contract with the editor.
const std::set<std::string> expectedKeys {
    // knobs (17)
    "inputTrim",
    "outputTrim",
    "tubeDrive",
    "transTolerance",
    "lpfResonance",
    "hpfResonance",
    "hysteresis",
    "hysteresisBloom",
    "analogExpansion",
    "amplitudeLfo",
    "lowShelfGain",
    "highShelfGain",
    "analogClipTone",
    "analogClipCeil",
    "analogClipChar",
    "clipSymmetry",
    "dryWet",
    // other controls (32)
    "compensateGain",
    "unityMode",
    "loudnessMatch",
    "clipPostOutput",
    "deltaMonitor",
    "hystSubLPF",
    "oversample",
    "rmsMeter",
    "peakMeter",
    "eqResponse",
    "clipCharOverlay",
    "undo",
    "redo",
    "presetSave",
    "presetLoad",
    "factoryPreset",
    "presetAB",
    "presetCopy",
    "modelMode",
    "masterBypass",
    "bypassLinked",
    "invertPolarity",
    "settings",
    "helpToggle",
    "home",
    "lowShelfPreTrans",
    "highShelfPreTrans",
    "hpfTight",
    "transPattern",
    "clipperPos",
    "analogExpansionMS",
    "lpfScale",
};

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// One matching character is enough. The first range holds hiragana and katakana, the second the
// common CJK ideographs, so plain English text gives false.
bool hasJapanese (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF))
            return true;
    }
    return false;
}

// Relies on the blank line between the two languages. If there is none, the whole text comes back,
// so an exact comparison also fails when the separator is lost.
juce::String englishOf (const juce::String& text) { return text.upToFirstOccurrenceOf ("\n\n", false, false); }
} // namespace

TEST (HelpTextsTest, KeysAreExactlyTheEditorsHelpKeys)
{
    // A set drops repeats silently, so a key typed twice above would leave fewer than 17 + 32 =
    // 49.
    ASSERT_EQ (expectedKeys.size(), 49u);
    std::set<std::string> keys;
    // insert() gives false in second for a key already present. The set comparison below could not
    // reveal a duplicate by itself.
    for (const auto& entry : HelpTexts::entries())
        EXPECT_TRUE (keys.insert (entry.key).second) << "duplicate key " << entry.key;
    EXPECT_EQ (keys, expectedKeys);
}

TEST (HelpTextsTest, EveryEntryHasEnglishThenJapanese)
{
    for (const auto& entry : HelpTexts::entries())
    {
        SCOPED_TRACE (entry.key);
        // The bytes are validated before utf8() turns them into strings. A failed ASSERT ends the
        // whole test, so the entries after a malformed one are not checked.
        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (entry.english, 100000));
        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (entry.japanese, 100000));
        const auto english = utf8 (entry.english);
        const auto japanese = utf8 (entry.japanese);
        EXPECT_TRUE (english.trim().isNotEmpty());
        EXPECT_TRUE (japanese.trim().isNotEmpty());
        EXPECT_TRUE (hasJapanese (japanese));
        EXPECT_NE (japanese, english);
        EXPECT_EQ (HelpTexts::textFor (entry.key), english + "\n\n" + japanese);
    }
}

TEST (HelpTextsTest, TextsAreVerbatimAndUnknownKeysHaveNone)
{
    EXPECT_EQ (englishOf (HelpTexts::textFor ("settings")),
               "Opens the settings menu: Reference Level, Secret Mode, Window Size, Manual.");
    // The literals are split after a hex escape because such an escape takes in every hex digit
    // that follows. Unsplit, the 24 here, or the B and A after the arrows below, would be read as
    // part of the character code.
    EXPECT_EQ (englishOf (HelpTexts::textFor ("inputTrim")),
               utf8 ("Adjusts the input level within \xc2\xb1"
                     "24 dB. Nominal input: +4 dBu = -18 dBFS. Knob color "
                     "changes with signal level. The reference level can be configured in the settings menu."));
    EXPECT_EQ (englishOf (HelpTexts::textFor ("presetCopy")),
               utf8 ("Copies the active preset to the other slot (A\xe2\x86\x92"
                     "B or B\xe2\x86\x92"
                     "A). "
                     "Useful for creating a variation from the current settings."));
    EXPECT_EQ (englishOf (HelpTexts::textFor ("factoryPreset")),
               "Selects a factory or user preset. Overwriting 'User Default.vrpd' sets the startup preset for future sessions.");
    EXPECT_TRUE (HelpTexts::textFor ("transTolerance")
                     .endsWith (utf8 ("\n\n出力トランスフォーマーの動的挙動を再現します。")));
    EXPECT_TRUE (HelpTexts::textFor ("hpfResonance")
                     .endsWith (utf8 ("\n\nトランスフォーマー由来のハイパスフィルターの Q を調整します。")));

    const auto warning = HelpTexts::professionalModeWarning();
    EXPECT_EQ (englishOf (warning),
               "Dynamic real-time processing performs inference that differs from conventional DSP processing. "
               "Depending on your computer's CPU performance, you may not be able to run multiple instances "
               "within the same session.");
    // fromFirstOccurrenceOf() gives an empty string when there is no blank line, so this fails for
    // a missing separator as well as for a missing Japanese half.
    EXPECT_TRUE (hasJapanese (warning.fromFirstOccurrenceOf ("\n\n", false, false)));

    EXPECT_TRUE (HelpTexts::textFor ("bogusKey").isEmpty());
    EXPECT_TRUE (HelpTexts::textFor ({}).isEmpty());
    EXPECT_TRUE (HelpTexts::textFor ("tubeBypass").isEmpty()); // section Bypass buttons have no help
}
