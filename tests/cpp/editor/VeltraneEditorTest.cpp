/*
 * Tests the plugin editor against a real processor, with no window on screen. A change is made on
 * one side, through a control, a fabricated mouse event or a parameter, and its effect is read on
 * the other. Some effects are immediate, some arrive as messages and need the message loop pumped,
 * and others appear only after editor->tick(), which the tests call by hand in place of a timer.
 * Settings and meters live in the processor, so they outlast an editor that is closed and
 * reopened. The lifetime test also runs audio on a second thread.
 */
#include "TestSupport.h"

#include "dsp/FilterBank.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/HelpTexts.h"
#include "editor/ValueEntry.h"
#include "editor/VeltraneEditor.h"
#include "plugin/ParameterIds.h"

#include <malloc.h>

#include <atomic>
#include <thread>

namespace
{
using testsupport::get;
using testsupport::set;

// The processor is declared before the editor, so it outlives it; the editor holds on to the
// processor it was built with.
struct EditorFixture : public ::testing::Test
{
    VeltraneProcessor processor;
    std::unique_ptr<VeltraneEditor> editor;

    void SetUp() override { open(); }
    void TearDown() override { editor.reset(); }

    // The first tick brings the controls in line with the processor's state before a test looks at
    // them.
    void open()
    {
        editor = std::make_unique<VeltraneEditor> (processor);
        editor->tick();
    }
    // The old editor is destroyed before the new one is built, while the processor stays. Pointers
    // and references to the old editor's children dangle afterwards and must be fetched again.
    void reopen()
    {
        editor.reset();
        open();
    }

    // A component that was never dimmed may lack the property, which then counts as not dimmed.
    bool dimmed (juce::Component& c) const
    {
        return static_cast<bool> (c.getProperties().getWithDefault (CustomLookAndFeel::visuallyDisabledProperty, false));
    }

    // Runs the message loop until the condition holds (clicks and text-editor keys arrive as messages).
    template <typename Condition>
    static bool pumpUntil (Condition condition)
    {
        // Gives up after 100 rounds, so a condition that never comes true fails the test instead
        // of hanging it. The condition is checked once more at the end, to count what the last
        // round delivered.
        for (int i = 0; i < 100 && ! condition(); ++i)
            testsupport::pumpMessages (5);
        return condition();
    }

    // Builds a single click at the centre of the target, with the target as both event component
    // and originator. The tests pass it straight to the editor's mouse handlers, so its effect
    // needs no message loop.
    static juce::MouseEvent click (juce::Component& target, juce::ModifierKeys mods)
    {
        const juce::Point<float> centre = target.getLocalBounds().getCentre().toFloat();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                                 juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
    }
};

TEST_F (EditorFixture, KnobsAreAttachedToTheirParameters)
{
    const std::pair<const char*, double> knobs[] = {
        { ParamIds::inputTrim, -7.5 },
        { ParamIds::outputTrim, 3.0 },
        { ParamIds::tubeDrive, 80.0 },
        { ParamIds::transTolerance, 20.0 },
        { ParamIds::lpfResonance, 10.0 },
        { ParamIds::hpfResonance, 90.0 },
        { ParamIds::hysteresis, 7.0 },
        { ParamIds::hysteresisBloom, 3.0 },
        { ParamIds::analogExpansion, 33.0 },
        { ParamIds::amplitudeLfo, 4.0 },
        { ParamIds::lowShelfGain, -4.0 },
        { ParamIds::highShelfGain, 5.0 },
        { ParamIds::analogClipTone, 12.0 },
        { ParamIds::analogClipCeil, 40.0 },
        { ParamIds::analogClipChar, 6.0 },
        { ParamIds::clipSymmetry, 70.0 },
        { ParamIds::dryWet, 55.0 },
    };
    for (auto [id, value] : knobs)
    {
        auto* knob = editor->findKnob (id);
        ASSERT_NE (knob, nullptr) << id;
        // A synchronous notification updates the parameter before setValue returns, so the first
        // direction can be checked without pumping messages.
        knob->setValue (value, juce::sendNotificationSync);
        EXPECT_NEAR (get (processor, id), value, 1.0e-3) << id << " knob to parameter";

        auto* p = processor.getParameters().getParameter (id);
        // The ranges differ from knob to knob, so the second value is taken a quarter of the way
        // along the normalised range, which is valid for each of them. The knob follows through
        // the message loop, hence the pump.
        set (processor, id, static_cast<float> (p->convertFrom0to1 (0.25f)));
        testsupport::pumpMessages (5);
        EXPECT_NEAR (knob->getValue(), p->convertFrom0to1 (0.25f), 1.0e-3) << id << " parameter to knob";
    }
}

TEST_F (EditorFixture, ButtonsTogglesAndComboAreAttached)
{
    const char* buttons[] = { ParamIds::bypass, ParamIds::invertPolarity, ParamIds::compensateGain, ParamIds::unityMode,
                              ParamIds::bypassLinked, ParamIds::loudnessMatch, ParamIds::clipPostOutput, ParamIds::deltaMonitor,
                              ParamIds::tubeBypass, ParamIds::transBypass, ParamIds::expansionBypass, ParamIds::clipBypass,
                              ParamIds::hysteresisBypass, ParamIds::lowShelfBypass, ParamIds::highShelfBypass, ParamIds::lpfBypass,
                              ParamIds::hpfBypass, ParamIds::tubeLink, ParamIds::transLink, ParamIds::expansionLink,
                              ParamIds::filterLink, ParamIds::lpfLink, ParamIds::clipLink, ParamIds::lowShelfLink, ParamIds::highShelfLink };
    for (auto* id : buttons)
    {
        auto* button = editor->findButton (id);
        ASSERT_NE (button, nullptr) << id;
        const bool before = get (processor, id) > 0.5f;
        // triggerClick posts a message instead of clicking at once, so the result has to be waited
        // for.
        button->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return (get (processor, id) > 0.5f) != before; })) << id << " click to parameter";
        // Writing the old value back tests the other direction and also leaves the switch as it
        // was, so that one button's change does not affect the next.
        set (processor, id, before ? 1.0f : 0.0f);
        EXPECT_TRUE (pumpUntil ([&] { return button->getToggleState() == before; })) << id << " parameter to button";
        editor->tick(); // the main bypass makes the other controls read-only until the next tick
    }

    const char* toggles[] = { ParamIds::hpfTight, ParamIds::clipperPos, ParamIds::analogExpansionMS, ParamIds::transPattern,
                              ParamIds::lowShelfPreTrans, ParamIds::highShelfPreTrans };
    for (auto* id : toggles)
    {
        auto* toggle = editor->findToggle (id);
        ASSERT_NE (toggle, nullptr) << id;
        const bool before = get (processor, id) > 0.5f;
        // Calling the callback directly stands in for a click on the other position. The parameter
        // and the toggle's target both follow at once, without a tick.
        toggle->onPositionClicked (before ? 0 : 1);
        EXPECT_NE (get (processor, id) > 0.5f, before) << id << " click to parameter";
        EXPECT_EQ (toggle->getTargetPosition(), before ? 0 : 1) << id;
        set (processor, id, before ? 1.0f : 0.0f);
        // In this direction the toggle is read after a tick, which is when the editor brings it in
        // line with the parameter.
        editor->tick();
        EXPECT_EQ (toggle->getTargetPosition(), before ? 1 : 0) << id << " parameter to toggle";
    }

    auto& box = editor->getLpfScaleBox();
    // Item ids in the combo box start at 1, because JUCE reserves 0 for no selection, while the
    // parameter starts at 0: id 3 is value 2, and value 1 is id 2.
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (juce::roundToInt (get (processor, ParamIds::lpfScale)), 2);
    set (processor, ParamIds::lpfScale, 1.0f);
    testsupport::pumpMessages (5);
    EXPECT_EQ (box.getSelectedId(), 2);
}

TEST_F (EditorFixture, ClickCyclesSubLpfAndOversampling)
{
    set (processor, ParamIds::hystSubLPF, 2.0f);
    // The argument selects the direction: false steps forwards and wraps from 2 to 0, true steps
    // backwards and wraps from 0 to 2.
    editor->cycleSubLpf (false);
    EXPECT_EQ (juce::roundToInt (get (processor, ParamIds::hystSubLPF)), 0);
    editor->cycleSubLpf (true);
    EXPECT_EQ (juce::roundToInt (get (processor, ParamIds::hystSubLPF)), 2);

    set (processor, ParamIds::oversample, 1.0f);
    // Left clicks starting at 1 go to 2, wrap to 0 and return to 1. The right click below then
    // steps back from 1 to 0.
    const int forward[] = { 2, 0, 1 };
    for (int expected : forward)
    {
        editor->mouseDown (click (editor->getOversamplingButton(), {}));
        EXPECT_EQ (juce::roundToInt (get (processor, ParamIds::oversample)), expected);
    }
    editor->mouseDown (click (editor->getOversamplingButton(), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (juce::roundToInt (get (processor, ParamIds::oversample)), 0);
    // The button's text is read after a tick, when the editor has picked up the new parameter
    // value.
    editor->tick();
    EXPECT_EQ (editor->getOversamplingButton().getButtonText(), "1x");
}

TEST_F (EditorFixture, DisabledLookFollowsSwitches)
{
    auto& drive = editor->getKnob (VeltraneEditor::tubeDriveKnob);
    auto& trim = editor->getKnob (VeltraneEditor::inputTrimKnob);
    auto& hyst = editor->getKnob (VeltraneEditor::hysteresisKnob);
    auto& tolerance = editor->getKnob (VeltraneEditor::transToleranceKnob);

    set (processor, ParamIds::tubeBypass, 1.0f);
    editor->tick();
    EXPECT_TRUE (dimmed (drive));
    EXPECT_FALSE (drive.isEnabled()) << "a bypassed section is not editable by default";
    // JUCE keeps a component's alpha in 8 bits, so 0.75 does not come back exactly.
    EXPECT_NEAR (editor->getKnobCaption (VeltraneEditor::tubeDriveKnob).getAlpha(), 0.75f, 0.01f);
    EXPECT_FALSE (dimmed (trim));

    // Dimming and being enabled are separate states: this setting brings back editing but leaves
    // the dimmed look.
    processor.settings.editWhileBypassed = true;
    editor->tick();
    EXPECT_TRUE (dimmed (drive));
    EXPECT_TRUE (drive.isEnabled()) << "Edit While Bypassed keeps it editable";

    set (processor, ParamIds::tubeBypass, 0.0f);
    editor->tick();
    EXPECT_FALSE (dimmed (drive));
    EXPECT_EQ (editor->getKnobCaption (VeltraneEditor::tubeDriveKnob).getAlpha(), 1.0f);

    // Main bypass dims everything, the input and output blocks included.
    set (processor, ParamIds::bypass, 1.0f);
    editor->tick();
    EXPECT_TRUE (dimmed (trim));
    EXPECT_TRUE (dimmed (tolerance));
    set (processor, ParamIds::bypass, 0.0f);
    editor->tick();
    EXPECT_FALSE (dimmed (trim));

    // A mix that is not fully wet dims what cannot be compensated, and nothing else.
    set (processor, ParamIds::dryWet, 80.0f);
    editor->tick();
    EXPECT_TRUE (dimmed (hyst));
    EXPECT_FALSE (dimmed (tolerance));
    // The mix goes back to fully wet first, so that delta monitoring is the only thing left that
    // can dim the knob.
    set (processor, ParamIds::dryWet, 100.0f);
    set (processor, ParamIds::deltaMonitor, 1.0f);
    editor->tick();
    EXPECT_TRUE (dimmed (hyst));
    set (processor, ParamIds::deltaMonitor, 0.0f);
    editor->tick();
    EXPECT_FALSE (dimmed (hyst));
}

TEST_F (EditorFixture, OnlyChangedBitsAreTouched)
{
    set (processor, ParamIds::tubeBypass, 0.0f);
    editor->tick();
    auto& tolerance = editor->getKnob (VeltraneEditor::transToleranceKnob);
    // A property set behind the editor's back survives a change of an unrelated bit.
    tolerance.getProperties().set (CustomLookAndFeel::visuallyDisabledProperty, true);
    // The tube switch has nothing to do with the tolerance knob, so this tick must leave the
    // planted property alone. Rewriting the look of the whole editor on a change would clear it.
    set (processor, ParamIds::tubeBypass, 1.0f);
    editor->tick();
    EXPECT_TRUE (dimmed (tolerance));
    set (processor, ParamIds::transBypass, 1.0f);
    // The tick between the two writes matters: switching on and off again before a tick would
    // leave the editor no difference to act on, and the planted property would stay.
    editor->tick();
    set (processor, ParamIds::transBypass, 0.0f);
    editor->tick();
    EXPECT_FALSE (dimmed (tolerance));
}

TEST_F (EditorFixture, RightClickMutesAndTheMuteSurvives)
{
    editor->setRow2Expanded (true);
    // Lets the expanding animation finish before the knob is used.
    for (int i = 0; i < 30; ++i)
        editor->tick();
    auto* knob = &editor->getKnob (VeltraneEditor::expansionKnob);
    ASSERT_FALSE (processor.settings.muteExpansion.load());

    // The mute, the enabled state and the dimmed look are all checked straight after the click,
    // without a tick.
    editor->mouseDown (click (*knob, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (processor.settings.muteExpansion.load());
    EXPECT_FALSE (knob->isEnabled());
    EXPECT_TRUE (dimmed (*knob));

    reopen();
    // The earlier pointer belonged to the editor that reopen() destroyed.
    knob = &editor->getKnob (VeltraneEditor::expansionKnob);
    EXPECT_FALSE (knob->isEnabled()) << "the mute lives in the processor";

    // Saves the state and loads it into a fresh processor, which shows that the mute is part of
    // the saved plugin state and not only of the running instance.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    VeltraneProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_TRUE (restored.settings.muteExpansion.load());

    // Ctrl with the left button acts like the right button, and a second such click takes the mute
    // off again.
    editor->mouseDown (click (*knob, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_FALSE (processor.settings.muteExpansion.load());
    EXPECT_TRUE (knob->isEnabled());

    // Knobs without a mute switch ignore the right button.
    editor->mouseDown (click (editor->getKnob (VeltraneEditor::tubeDriveKnob), juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (processor.settings.muteHyst.load() || processor.settings.muteBloom.load() || processor.settings.muteLfo.load());
}

TEST_F (EditorFixture, TypedValueEntry)
{
    auto& drive = editor->getKnob (VeltraneEditor::tubeDriveKnob);
    struct Case
    {
        const char* text;
        double expected;
    };
    // Out-of-range numbers are clamped, so 250 becomes 100 and -3 becomes 0. Text without a number
    // reads as 0, and reading stops at a second decimal point, so 12.5.7 gives 12.5.
    const Case cases[] = {
        { "42.5", 42.5 },
        { "250", 100.0 },
        { "-3", 0.0 },
        { "abc", 0.0 },
        { "12.5.7", 12.5 },
        { "+7", 7.0 },
    };
    for (const auto& c : cases)
    {
        // Starting from 50, which none of the cases expects, means that ignored text would show up
        // as a failure.
        drive.setValue (50.0, juce::sendNotificationSync);
        VeltraneEditor::applyTypedValue (drive, c.text);
        EXPECT_NEAR (drive.getValue(), c.expected, 1.0e-6) << c.text;
    }

    // Clip Ceiling is typed in dBFS, its own text rule.
    auto& ceiling = editor->getKnob (VeltraneEditor::clipCeilingKnob);
    // The general rule would clamp a negative number to the bottom, as -3 does on the drive knob;
    // here -6 has to land on 50.
    VeltraneEditor::applyTypedValue (ceiling, "-6");
    EXPECT_NEAR (ceiling.getValue(), 50.0, 1.0e-3);

    // Return commits the text; Escape closes without committing; only number characters are typed.
    juce::String committed;
    int commits = 0;
    ValueEntry entry ("50.0 %", juce::Font (12.0f), 80, 24, VeltraneEditor::valueEntryMaxLength);
    entry.onCommit = [&] (const juce::String& t) { committed = t; ++commits; };
    // The initial text starts out selected, so the first typed character replaces it, unit
    // included.
    EXPECT_EQ (entry.getEditor().getHighlightedText(), "50.0 %");
    entry.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // A commit would arrive as a message, so the loop has to run before a count of 0 means
    // anything.
    testsupport::pumpMessages (20);
    EXPECT_EQ (commits, 0);
    entry.getEditor().setText ({}, false);
    // Inserted text passes through the editor's input filter, which drops the x and the e and
    // keeps the digits and the point.
    entry.getEditor().insertTextAtCaret ("7x7.5e");
    EXPECT_EQ (entry.getEditor().getText(), "77.5");
    entry.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpUntil ([&] { return commits == 1; }));
    EXPECT_EQ (committed, "77.5");
}

TEST_F (EditorFixture, RowTwoAnimationAndConstraints)
{
    const auto ratio = [this] { return editor->getConstrainer().getFixedAspectRatio(); };
    EXPECT_EQ (editor->getWidth(), 1078);
    EXPECT_EQ (editor->getHeight(), 590);
    EXPECT_NEAR (ratio(), 1078.0 / 590.0, 1.0e-9);
    // The limits are 75 % and 150 % of the base size: 1078 * 0.75 is 808.5, reported as 808, and
    // 1078 * 1.5 is 1617. The height limits follow the same rule, with 590 * 1.5 = 885.
    EXPECT_EQ (editor->getConstrainer().getMinimumWidth(), 808);
    EXPECT_EQ (editor->getConstrainer().getMaximumWidth(), 1617);
    EXPECT_EQ (editor->getConstrainer().getMaximumHeight(), 885);

    editor->setRow2Expanded (true);
    EXPECT_EQ (editor->getExpandButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb2"));
    EXPECT_TRUE (processor.settings.row2Expanded.load());
    // Two ticks stop the animation part-way, strictly between the collapsed height of 590 and the
    // expanded 850.
    editor->tick();
    editor->tick();
    const int midHeight = editor->getHeight();
    EXPECT_GT (midHeight, 590);
    EXPECT_LT (midHeight, 850);

    // Collapsing half-way reverses from where it is, without a jump.
    editor->setRow2Expanded (false);
    editor->tick();
    EXPECT_LT (editor->getHeight(), midHeight);
    EXPECT_GT (editor->getHeight(), 590);
    // The bound of 30 only protects against an animation that never ends; the check after the loop
    // catches that case.
    for (int i = 0; i < 30 && editor->isRow2Animating(); ++i)
        editor->tick();
    EXPECT_FALSE (editor->isRow2Animating());
    EXPECT_EQ (editor->getHeight(), 590);
    EXPECT_EQ (editor->getWidth(), 1078);
    // The aspect ratio and the height limits must return to the collapsed values, or the next
    // resize would be held to the wrong shape.
    EXPECT_NEAR (ratio(), 1078.0 / 590.0, 1.0e-9);
    EXPECT_EQ (editor->getConstrainer().getMinimumHeight(), 442);

    editor->setRow2Expanded (true);
    for (int i = 0; i < 30 && editor->isRow2Animating(); ++i)
        editor->tick();
    EXPECT_EQ (editor->getHeight(), 850);
    EXPECT_NEAR (ratio(), 1078.0 / 850.0, 1.0e-9);
    // The limits now come from the expanded height: 850 * 1.5 = 1275.
    EXPECT_EQ (editor->getConstrainer().getMaximumHeight(), 1275);
    EXPECT_TRUE (editor->getEqOverlay().isVisible());
}

TEST_F (EditorFixture, SizeComesFromTheStoredScale)
{
    // Both settings are written before the editor is rebuilt, since it takes its initial size from
    // them. At 120 %, 1078 * 1.2 = 1293.6 gives 1294, and 850 * 1.2 gives 1020.
    processor.settings.editorScale = 120;
    processor.settings.row2Expanded = true;
    reopen();
    EXPECT_EQ (editor->getWidth(), 1294);
    EXPECT_EQ (editor->getHeight(), 1020);

    // Resizing writes the scale back to the processor: 809 / 1078 is 0.7505, stored as 75.
    editor->setSize (809, 638);
    EXPECT_EQ (processor.settings.editorScale.load(), 75);
}

TEST_F (EditorFixture, MetersReadoutsAndPeakHold)
{
    processor.meters.inputRms[0] = 0.5f;
    processor.meters.inputRms[1] = 0.25f;
    processor.meters.inputPeak[0] = 1.0f;
    // The readout texts are refreshed only once in this many ticks, so the loop runs exactly one
    // such period.
    for (int i = 0; i < VeltraneEditor::readoutEveryTicks; ++i)
        editor->tick();
    // An RMS of 0.5 is 20 * log10 (0.5) = -6.02 dB, and 0.25 is -12.04 dB. The readouts checked
    // below belong to meters left at zero, which have no finite level in dB.
    EXPECT_EQ (editor->getReadout (0).getText(), "-6.0 dB");
    EXPECT_EQ (editor->getReadout (1).getText(), "-12.0 dB");
    EXPECT_EQ (editor->getReadout (2).getText(), "-inf dB") << "silence";
    EXPECT_EQ (editor->getReadout (5).getText(), "-inf dB");
    // Read on the first tick and reset; held since then, falling by 0.015 per tick.
    EXPECT_NEAR (editor->getPeakMeter().getHeldInput(), 1.0f - 0.015f * (VeltraneEditor::readoutEveryTicks - 1), 1.0e-5f);
    EXPECT_EQ (processor.meters.inputPeak[0].load(), 0.0f);

    // The level knob takes the level colour while audio runs.
    auto& trim = editor->getKnob (VeltraneEditor::inputTrimKnob);
    ASSERT_TRUE (trim.getProperties().contains (CustomLookAndFeel::levelColourProperty));
    // The property holds the ARGB value as a signed int, so it is cast back to unsigned before
    // comparing. -6.0206 dB is the level of the 0.5 put on the first input channel.
    EXPECT_EQ ((juce::uint32) (int) trim.getProperties()[CustomLookAndFeel::levelColourProperty], CustomLookAndFeel::levelColour (-6.0206f).getARGB());
}

TEST_F (EditorFixture, AutoLevelShowsCapturing)
{
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    set (processor, ParamIds::loudnessMatch, 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Four blocks of 512 samples are about 43 ms at 48 kHz, short enough that the measurement is
    // still running when the button is read.
    for (int i = 0; i < 4; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 512; ++n)
                buffer.setSample (ch, n, 0.3f * std::sin (0.05f * static_cast<float> (n)));
        processor.processBlock (buffer, midi);
    }
    editor->tick();
    EXPECT_EQ (editor->getAutoLevelButton().getButtonText(), "Capturing...");
    processor.releaseResources();
}

// An editor opened, resized through every scale, expanded, collapsed and closed many times
// leaves no memory behind and never disturbs the audio thread.
TEST (EditorLifetime, OpenResizeCloseLeaksNothing)
{
    VeltraneProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // These atomics are the only test data shared between the two threads. finite starts true and
    // is only ever cleared, so one bad sample anywhere in the run is remembered.
    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            // The block count carries the sine's phase on: the first sample of block 1 has index
            // 256, right after index 255 of block 0, so the input has no jumps between blocks.
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (ch, n, 0.2f * std::sin (0.01f * static_cast<float> (n + blocks * 256)));
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    if (! std::isfinite (buffer.getSample (ch, n)))
                        finite = false;
            ++blocks;
        }
    });

    // One full life of an editor, which is destroyed when the lambda returns. Collapsing row 2 at
    // the end matters because that state is kept in the processor: the next cycle would otherwise
    // start expanded and do different work.
    const auto cycle = [&processor] {
        auto editor = std::make_unique<VeltraneEditor> (processor);
        for (int scale : { 75, 80, 90, 100, 110, 120, 125, 130, 140, 150 })
            editor->setSize (EditorLayout::widthForScale (scale), EditorLayout::heightForScale (scale, editor->isRow2Expanded()));
        editor->setRow2Expanded (true);
        for (int i = 0; i < 15; ++i)
            editor->tick();
        // Painting into an image runs the drawing code, and fills its caches, although no window
        // is open.
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
        editor->setRow2Expanded (false);
        for (int i = 0; i < 15; ++i)
            editor->tick();
    };

    cycle(); // fonts, glyph and image caches fill once
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < 20; ++i)
        cycle();
    // Read while the audio thread is still running, as the first reading was, so that stopping the
    // thread does not affect the difference.
    const auto after = mallinfo2().uordblks;
    stop = true;
    // The join must come before releaseResources, so that no block is being processed while the
    // processor lets go of its resources. Destroying a thread that was not joined would end the
    // program.
    audio.join();
    processor.releaseResources();

    // The counters are unsigned, so they are converted first; a heap that shrank then gives a
    // negative growth instead of a huge one.
    const long growth = static_cast<long> (after) - static_cast<long> (before);
    // The allowance of 512 KiB over 20 cycles is about 26 KB per editor, which leaves room for
    // allocator noise and small caches.
    EXPECT_LT (growth, 512L * 1024L) << "heap grew by " << growth << " bytes over 20 editors";
    EXPECT_TRUE (finite.load());
    // Without at least one processed block, the check on finite samples would pass without having
    // tested anything.
    EXPECT_GT (blocks.load(), 0);
}
} // namespace

namespace
{
// A knob drag is one undo step however many values it passes through; the undo button
// flashes for ten ticks.
TEST_F (EditorFixture, UndoAfterAKnobGestureIsOneStep)
{
    auto& drive = editor->getKnob (VeltraneEditor::transToleranceKnob);
    const double original = drive.getValue();
    // Drops whatever was recorded while the editor was set up, so the undo below can only concern
    // this gesture.
    processor.getUndoManager().clearUndoHistory();

    // The mouse-down reaches the editor before the values change, as in a real drag. The eight
    // values from 55 to 90 must then form one step; recorded separately, a single undo would stop
    // at 85.
    editor->mouseDown (click (drive, juce::ModifierKeys::leftButtonModifier));
    for (double v = 55.0; v <= 90.0; v += 5.0)
    {
        drive.setValue (v, juce::sendNotificationSync);
        testsupport::pumpMessages (40); // the parameter tree records changes on its own timer
    }
    ASSERT_NEAR (get (processor, ParamIds::transTolerance), 90.0f, 1.0e-3f);

    editor->getUndoButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (get (processor, ParamIds::transTolerance) - original) < 1.0e-3; }));
    EXPECT_NEAR (drive.getValue(), original, 1.0e-3);
    EXPECT_GT (editor->getUndoFlash(), 0);
    EXPECT_TRUE (editor->getUndoButton().getToggleState()) << "flashing";
    // Each tick takes one off the flash count, so after flashTicks ticks it is 0 and the button is
    // released.
    for (int i = 0; i < VeltraneEditor::flashTicks; ++i)
        editor->tick();
    EXPECT_EQ (editor->getUndoFlash(), 0);
    EXPECT_FALSE (editor->getUndoButton().getToggleState());

    EXPECT_TRUE (processor.getUndoManager().canRedo());
    testsupport::pumpMessages (100);
    editor->getRedoButton().triggerClick();
    // Redo must go straight to 90, the end of the gesture, and not to its first value of 55.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (get (processor, ParamIds::transTolerance) - 90.0f) < 1.0e-3; }));
}

TEST_F (EditorFixture, PresetSlotsAndCopyButton)
{
    EXPECT_EQ (editor->getCopyButton().getButtonText(), "A > B");
    set (processor, ParamIds::tubeDrive, 70.0f);
    // Copies slot A, drive at 70 included, into B while A stays the current slot.
    editor->getCopyButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return editor->getCopyButton().getToggleState(); })) << "the copy flashes";

    // Switching takes effect inside the callback: slot, button text and toggle position are
    // checked without a tick.
    editor->getPresetSlotToggle().onPositionClicked (1);
    EXPECT_EQ (processor.getPresetManager().getCurrentSlot(), 1);
    EXPECT_EQ (editor->getCopyButton().getButtonText(), "B > A");
    EXPECT_EQ (editor->getPresetSlotToggle().getTargetPosition(), 1);
    EXPECT_NEAR (get (processor, ParamIds::tubeDrive), 70.0f, 1.0e-3f) << "B holds the copy of A";

    // The edit to 20 is made in B and not stored explicitly. Going to A and back must show 70 and
    // then 20, so leaving a slot has to keep its edits, and the slots must not share values.
    set (processor, ParamIds::tubeDrive, 20.0f);
    editor->getPresetSlotToggle().onPositionClicked (0);
    EXPECT_NEAR (get (processor, ParamIds::tubeDrive), 70.0f, 1.0e-3f);
    editor->getPresetSlotToggle().onPositionClicked (1);
    EXPECT_NEAR (get (processor, ParamIds::tubeDrive), 20.0f, 1.0e-3f);
}
} // namespace

namespace
{
// The value pop-up's colour tells what the knob does to the signal.
TEST_F (EditorFixture, ValuePopupColours)
{
    const auto level = [] (float db) { return CustomLookAndFeel::levelColour (db); };

    set (processor, ParamIds::lowShelfGain, -6.0f);
    EXPECT_EQ (editor->popupColourFor (VeltraneEditor::lowShelfKnob), level (0.0f)) << "a full cut is as strong as a full boost";
    set (processor, ParamIds::highShelfGain, 1.5f);
    // A shelf's strength is its distance from 0 dB as a share of 6 dB, spread over -36 to 0: 1.5 /
    // 6 = 0.25 gives -36 + 36 * 0.25 = -27.
    EXPECT_EQ (editor->popupColourFor (VeltraneEditor::highShelfKnob), level (-27.0f));

    set (processor, ParamIds::tubeDrive, 100.0f);
    EXPECT_EQ (editor->popupColourFor (VeltraneEditor::tubeDriveKnob), level (0.0f));
    set (processor, ParamIds::tubeDrive, 0.0f);
    EXPECT_EQ (editor->popupColourFor (VeltraneEditor::tubeDriveKnob), level (-36.0f));

    // Only the second channel is given a level, so a colour taken from the first channel alone
    // would not match.
    processor.meters.outputRms[1] = 0.5f;
    EXPECT_EQ (editor->popupColourFor (VeltraneEditor::outputTrimKnob), level (juce::Decibels::gainToDecibels (0.5f)));
    EXPECT_EQ (editor->popupColourFor (VeltraneEditor::clipCharacterKnob), juce::Colours::white) << "plain knobs";

    // Clip knobs follow the clipper's gain reduction as the meters read it.
    processor.getStageChain().clipGainReduction[0] = 0.5f;
    editor->tick();
    // This scale is full at 6 dB of reduction. A gain of 0.5 is 6.02 dB and gives 1.003, clamped
    // to 1, so the expected level is 0 dB; a reduction of 3 dB would give 0.5 and a level of -18
    // dB.
    const float g = juce::jlimit (0.0f, 1.0f, -3.3333335f * std::log10 (0.5f));
    EXPECT_EQ (editor->popupColourFor (VeltraneEditor::clipDriveKnob), level (-36.0f + 36.0f * g));
}

TEST_F (EditorFixture, ValuePopupFollowsHoverAndStaysWithValueEdit)
{
    auto& drive = editor->getKnob (VeltraneEditor::tubeDriveKnob);
    const auto event = [&] (juce::Component& c) { return click (c, {}); };

    // The handlers are called directly, so the real mouse pointer is never over the knob; that is
    // why mouseExit clears the hovered knob here.
    editor->mouseEnter (event (drive));
    EXPECT_EQ (editor->getHoveredKnob(), &drive);
    EXPECT_EQ (editor->getValuePopup().getText(), drive.getTextFromValue (drive.getValue()));
    editor->mouseExit (event (drive));
    EXPECT_EQ (editor->getHoveredKnob(), nullptr) << "the mouse is not over the knob any more";

    processor.settings.showValues = true;
    editor->mouseEnter (event (drive));
    editor->mouseExit (event (drive));
    EXPECT_EQ (editor->getHoveredKnob(), &drive) << "Value Edit keeps the last value shown";
}

TEST_F (EditorFixture, EachLpfCutoffHasOneTextInHostWindowAndHelp)
{
    auto* p = processor.getParameters().getParameter (ParamIds::lpfScale);
    ASSERT_NE (p, nullptr);
    auto& box = editor->getLpfScaleBox();
    ASSERT_EQ (box.getNumItems(), 3);
    const auto help = HelpTexts::textFor ("lpfScale");
    for (int i = 0; i < 3; ++i)
    {
        // The cutoff in kHz cut (not rounded) to two decimals: 18975.78 Hz reads 18.97.
        const double hz = FilterBank::lowPassCutoff (192000.0, i);
        // Dividing by 10 and flooring counts whole steps of 10 Hz, and dividing by 100 turns them
        // into kHz. Here 18975.78 becomes 1897 and then 18.97, where ordinary rounding would print
        // 18.98.
        const auto expected = juce::String (std::floor (hz / 10.0) / 100.0, 2) + "kHz";
        // The host asks for text by normalised value, so the index is converted first; 64 is the
        // maximum text length.
        EXPECT_EQ (p->getText (p->convertTo0to1 (static_cast<float> (i)), 64), expected) << "host";
        // getItemText takes an index starting at 0, unlike the item ids, so i is used unchanged.
        EXPECT_EQ (box.getItemText (i), expected) << "window";
        EXPECT_TRUE (help.contains (expected.replace ("kHz", " kHz"))) << "help: " << expected;
    }
}
} // namespace
