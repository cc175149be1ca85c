#include "TestSupport.h"

#include "plugin/LegacyState.h"

#include <algorithm>
#include <thread>
#include <vector>

using testsupport::get;
using testsupport::set;

namespace
{
juce::MemoryBlock saveState (VeltraneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void loadState (VeltraneProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// A chunk in the framework's layout around text that need not be valid UTF-8.
juce::MemoryBlock rawChunk (const char* text, size_t bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (bytes + 1));
    out.write (text, bytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Everything a state carries, as text, to see that nothing changed.
juce::String snapshot (VeltraneProcessor& p)
{
    auto tree = p.getParameters().copyState();
    p.settings.writeAll (tree);
    return tree.toXmlString();
}

class StateTest : public ::testing::Test
{
protected:
    testsupport::ScopedHome home;
};
} // namespace

TEST_F (StateTest, RoundTripRestoresAllParametersAndSettings)
{
    VeltraneProcessor source;
    const auto& params = source.getParameters().processor.getParameters();
    // A distinct, non-default value for every parameter; the master stays off so no link rule moves anything.
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        float v = isSwitch ? (p->getDefaultValue() > 0.5f ? 0.0f : 1.0f) : std::fmod (p->getDefaultValue() + 0.37f + 0.011f * static_cast<float> (i), 1.0f);
        if (p->getParameterID() == "bypassLinked")
            v = 0.0f;
        p->setValueNotifyingHost (v);
    }
    auto& s = source.settings;
    s.row2Expanded = true;
    s.editorScale = 150;
    s.helpMode = false;
    s.refLevel = 0;
    s.proPlusEnabled = true;
    s.editWhileBypassed = true;
    s.showValues = true;
    s.bounceAutoOS = true;
    s.bounceModel = 4;
    s.clipBiasMode = true;
    s.muteExpansion = true;
    s.muteLfo = true;
    s.muteHyst = true;
    s.muteBloom = true;
    s.muteClipCh = true;
    s.muteClipSym = true;

    VeltraneProcessor target;
    loadState (target, saveState (source));
    for (auto* p : params)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        EXPECT_EQ (get (target, id.toRawUTF8()), get (source, id.toRawUTF8())) << id;
    }
    EXPECT_EQ (snapshot (target), snapshot (source));
    EXPECT_EQ (target.settings.bounceModel.load(), 4);
    EXPECT_EQ (target.settings.editorScale.load(), 150);
}

TEST_F (StateTest, ReadsOlderAndPartialStatesWithDefaultsAndDropsLegacyItems)
{
    VeltraneProcessor p;
    p.settings.helpMode = false;
    p.settings.editorScale = 200;
    p.settings.muteLfo = true;
    loadState (p, wrap (R"(<Parameters useFiLMHybrid="1" professionalWarningShown="1">
                             <PARAM id="tubeDrive" value="77"/><hybridMode value="1"/><bypassMasterLink/>
                           </Parameters>)"));
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 77.0f);
    EXPECT_FLOAT_EQ (get (p, "dryWet"), 100.0f); // absent: default
    EXPECT_TRUE (p.settings.helpMode.load());
    EXPECT_EQ (p.settings.editorScale.load(), 100);
    EXPECT_EQ (p.settings.refLevel.load(), 1);
    EXPECT_FALSE (p.settings.muteLfo.load());

    const auto saved = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("useFiLMHybrid"));
    EXPECT_FALSE (xml->hasAttribute ("professionalWarningShown"));
    EXPECT_EQ (xml->getChildByName ("hybridMode"), nullptr);
    EXPECT_EQ (xml->getChildByName ("bypassMasterLink"), nullptr);
    EXPECT_EQ (xml->getIntAttribute ("editorScale"), 100);
}

TEST_F (StateTest, ForeignOrDamagedDataChangesNothing)
{
    VeltraneProcessor p;
    set (p, "tubeDrive", 33.0f);
    p.settings.editorScale = 125;
    const auto before = snapshot (p);
    const auto good = saveState (p);

    std::vector<juce::MemoryBlock> bad;
    bad.push_back (wrap ("<OtherPlugin><PARAM id=\"tubeDrive\" value=\"99\"/></OtherPlugin>"));
    bad.push_back (juce::MemoryBlock());
    for (size_t length = 1; length < good.getSize() - 1; length += 7) // every cut, the header's included
        bad.push_back (juce::MemoryBlock (good.getData(), length));
    juce::Random random (717);
    for (int i = 0; i < 100; ++i)
    {
        juce::MemoryBlock noise (static_cast<size_t> (1 + random.nextInt (400)));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        bad.push_back (noise);
    }
    const char brokenUtf8[] = "<Parameters><PARAM id=\"tubeDrive\" value=\"9\xff\x82\xc6\"/></Parameters>";
    bad.push_back (rawChunk (brokenUtf8, sizeof (brokenUtf8) - 1));
    const char twice[] = "<Parameters><PARAM id=\"tubeDrive\" value=\"5\" value=\"nan\"/></Parameters>";
    bad.push_back (rawChunk (twice, sizeof (twice) - 1));
    for (int i = 0; i < 8; ++i) // damaged magic number or length field
    {
        juce::MemoryBlock header (good);
        static_cast<char*> (header.getData())[i] ^= 0x5a;
        bad.push_back (header);
    }
    for (const auto& block : bad)
    {
        loadState (p, block);
        ASSERT_EQ (snapshot (p), before) << "block of " << block.getSize() << " bytes: " << block.toBase64Encoding();
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (snapshot (p), before);

    // Flips inside the text may still leave well-formed XML (a digit changed); whatever loads
    // must leave every parameter inside its range, and nothing may crash.
    for (int i = 0; i < 300; ++i)
    {
        juce::MemoryBlock flipped (good);
        for (int k = 0; k < 1 + random.nextInt (6); ++k)
            static_cast<char*> (flipped.getData())[8 + random.nextInt (static_cast<int> (flipped.getSize()) - 8)] ^= static_cast<char> (1 + random.nextInt (255));
        loadState (p, flipped);
        for (auto* param : p.getParameters().processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            const float v = get (p, ranged->getParameterID().toRawUTF8());
            ASSERT_GE (v, ranged->getNormalisableRange().start);
            ASSERT_LE (v, ranged->getNormalisableRange().end);
        }
    }
}

// NaN or infinity as a value (a damaged project) reads as the parameter's default; the rest
// of the state loads. A value out of range reads as the nearest legal one, and the state
// saved after loading does not depend on what the instance held before.
TEST_F (StateTest, NonFiniteValuesReadAsDefaultsAndOutOfRangeOnesAsLegal)
{
    VeltraneProcessor p;
    auto* drive = p.getParameters().getParameter ("tubeDrive");
    const float driveDefault = drive->convertFrom0to1 (drive->getDefaultValue());
    for (const char* value : { "nan", "inf", "-inf" })
    {
        SCOPED_TRACE (value);
        set (p, "tubeDrive", 33.0f);
        set (p, "transTolerance", 10.0f);
        const auto text = juce::String ("<Parameters><PARAM id=\"tubeDrive\" value=\"") + value
                          + "\"/><PARAM id=\"transTolerance\" value=\"61\"/></Parameters>";
        loadState (p, rawChunk (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        EXPECT_FLOAT_EQ (get (p, "transTolerance"), 61.0f);
        EXPECT_FLOAT_EQ (get (p, "tubeDrive"), driveDefault);
    }

    // Out of range, a second entry for one parameter, an entry of another type for another.
    const juce::String outOfRange ("<Parameters><PARAM id=\"oversample\" value=\"4\"/><PARAM id=\"tubeDrive\" value=\"1e30\"/>"
                                   "<PARAM id=\"oversample\" value=\"0\"/><PARAL id=\"deltaMonitor\" value=\"1\"/></Parameters>");
    const auto chunk = rawChunk (outOfRange.toRawUTF8(), outOfRange.getNumBytesAsUTF8());
    loadState (p, chunk);
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), drive->getNormalisableRange().end);
    const auto once = saveState (p);
    loadState (p, chunk);
    EXPECT_EQ (saveState (p), once);
}

TEST_F (StateTest, LoadingClearsTheUndoHistory)
{
    VeltraneProcessor p;
    const auto state = saveState (p);
    auto& undo = p.getUndoManager();
    undo.beginNewTransaction();
    set (p, "tubeDrive", 90.0f);
    testsupport::pumpMessages (300); // the tree, and with it the undo history, follows on a timer
    undo.beginNewTransaction();
    ASSERT_TRUE (undo.canUndo());
    loadState (p, state);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FLOAT_EQ (get (p, "tubeDrive"), 50.0f);
}

// Every state carries the version it was written with; a state without the number (what
// builds before it wrote) reads exactly like the same state with it.
TEST_F (StateTest, StatesCarryTheirVersionAndOlderOnesReadTheSame)
{
    VeltraneProcessor source;
    set (source, "tubeDrive", 33.0f);
    set (source, "clipBypass", 1.0f);
    source.settings.editorScale = 125;
    const auto saved = saveState (source);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute (StateVersion::property, 0), StateVersion::current);
    EXPECT_GE (StateVersion::current, 1);

    xml->removeAttribute (StateVersion::property);
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*xml, older);
    VeltraneProcessor fromCurrent, fromOlder;
    loadState (fromCurrent, saved);
    loadState (fromOlder, older);
    EXPECT_EQ (snapshot (fromCurrent), snapshot (source));
    EXPECT_EQ (snapshot (fromOlder), snapshot (source));
    // The number belongs to the saved state, not to the parameters a preset or slot copies.
    EXPECT_FALSE (fromCurrent.getParameters().copyState().hasProperty (StateVersion::property));
}

namespace
{
// What a saved state says, independent of the order its children were created in (the
// parameter tree adds a parameter's child when the parameter first changes).
std::vector<juce::String> contentOf (const juce::MemoryBlock& block)
{
    std::vector<juce::String> lines;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr)
        return lines;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        lines.push_back (xml->getAttributeName (i) + "=" + xml->getAttributeValue (i));
    for (auto* child : xml->getChildIterator())
        lines.push_back (child->getTagName() + " " + child->getStringAttribute ("id") + "=" + child->getStringAttribute ("value"));
    std::sort (lines.begin(), lines.end());
    return lines;
}
} // namespace

// Hosts save from their own threads while the message thread may be loading a preset or
// undoing: off that thread the state is built from the parameters' values, without touching
// the parameter tree, and it is the same state.
TEST_F (StateTest, SavingFromAnotherThreadGivesTheSameState)
{
    VeltraneProcessor p;
    set (p, "tubeDrive", 63.0f);
    set (p, "modelMode", 4.0f);
    set (p, "clipBypass", 1.0f);
    p.settings.editorScale = 125;

    const auto onMessageThread = saveState (p);
    juce::MemoryBlock offThread;
    std::thread host ([&] { p.getStateInformation (offThread); });
    host.join();
    const auto expected = contentOf (onMessageThread);
    ASSERT_GT (expected.size(), 60u);
    EXPECT_EQ (contentOf (offThread), expected);

    VeltraneProcessor reloaded;
    loadState (reloaded, offThread);
    EXPECT_EQ (contentOf (saveState (reloaded)), expected);
}

// The host's current program travels with the state (hosts re-send the program they saw after
// a restore), but stays out of the parameters; states without it read as program 0.
TEST_F (StateTest, StatesCarryTheCurrentProgram)
{
    VeltraneProcessor source;
    source.setCurrentProgram (3);
    set (source, "tubeDrive", 21.0f); // an edit after the program
    VeltraneProcessor target;
    loadState (target, saveState (source));
    EXPECT_EQ (target.getCurrentProgram(), 3);
    EXPECT_NEAR (get (target, "tubeDrive"), 21.0f, 1.0e-4f);
    EXPECT_FALSE (target.getParameters().copyState().hasProperty (PresetManager::programProperty));

    loadState (target, wrap (R"(<Parameters><PARAM id="tubeDrive" value="30"/></Parameters>)"));
    EXPECT_EQ (target.getCurrentProgram(), 0);
    target.setCurrentProgram (5);
    loadState (target, wrap (R"(<Parameters hostProgram="99"/>)"));
    EXPECT_EQ (target.getCurrentProgram(), 0) << "an unknown program reads as at creation";
}
