/*
 * Runs one processor from several threads for a set time and then checks that it was not left in a
 * broken state. The worker threads report only through atomics, and the assertions wait until all
 * of them have been joined. After that a single thread checks that the final state survives a save
 * and load byte for byte and that the audio is still finite.
 */
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

// The threads a host and the editor use at once: the audio thread processes without pause, a
// host automation thread moves parameters, a host thread saves the state (autosave), and the
// message thread (this one) loads presets and states, switches and copies the A/B slots, undoes
// and redoes, and runs the timers. Run short in the normal suite; the thread-sanitizer tree
// (tools/run-hardening.sh) runs it longer through VELTRANE_STRESS_SECONDS.
namespace
{
double stressSeconds()
{
    // An unset, unreadable or non-positive value falls back to two seconds, since atof returns 0
    // for text that is not a number.
    if (const char* text = std::getenv ("VELTRANE_STRESS_SECONDS"))
        if (const double seconds = std::atof (text); seconds > 0.0)
            return seconds;
    return 2.0;
}

juce::MemoryBlock saveState (VeltraneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

// The phase is passed by reference and carries over, so the tone runs on without a jump between
// blocks.
void fillTone (juce::AudioBuffer<float>& buffer, juce::int64& phase)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++phase)
    {
        const auto v = 0.4f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * static_cast<double> (phase) / 48000.0));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, v);
    }
}
} // namespace

TEST (ConcurrencyStress, AudioKeepsRunningWhileHostAndEditorChangeEverything)
{
    testsupport::ScopedHome home;
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    VeltraneProcessor p;
    // Fixes the wow's random sequence; the interleaving of the threads still differs from run to
    // run.
    p.setWowSeed (1);
    p.setPlayConfigDetails (2, 2, rate, block);
    p.prepareToPlay (rate, block);

    auto& presets = p.getPresetManager();
    // Written before the threads start, so the preset load in the loop always has a file to read.
    const auto presetFile = presets.savePresetToFile (home.path().getChildFile ("Stress.vrpd"));
    ASSERT_TRUE (presetFile.existsAsFile());
    juce::StringArray factoryNames { "Factory Default" };
    for (const auto& preset : PresetManager::getFactoryPresets())
        factoryNames.add (preset.name);
    const auto initialState = saveState (p);

    std::atomic<bool> stop { false };
    std::atomic<bool> outputFinite { true };
    std::atomic<int> blocksProcessed { 0 }, statesSaved { 0 }, emptyStates { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::int64 phase = 0;
        while (! stop.load())
        {
            // Refilled every time, because processBlock replaces the input with its output.
            fillTone (buffer, phase);
            p.processBlock (buffer, midi);
            // The flag only ever goes from true to false, so one bad block is remembered until the
            // end.
            if (! allFinite (buffer))
                outputFinite = false;
            ++blocksProcessed;
        }
    });

    std::thread automation ([&] {
        juce::Random random (2);
        const auto& params = p.getParameters().processor.getParameters();
        while (! stop.load())
        {
            auto* param = params[random.nextInt (params.size())];
            // Each change is wrapped in a begin and end gesture, as a host or editor would report
            // a user's move.
            param->beginChangeGesture();
            param->setValueNotifyingHost (random.nextFloat());
            param->endChangeGesture();
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::thread autosave ([&] {
        while (! stop.load())
        {
            // An empty block would mean a save that produced nothing. It is counted here and
            // judged after the join.
            if (saveState (p).getSize() == 0)
                ++emptyStates;
            ++statesSaved;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    juce::Random random (3);
    // Starts from the initial state so that the load case has valid data even if it comes up
    // before the first save.
    auto lastState = initialState;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (stressSeconds());
    while (std::chrono::steady_clock::now() < until)
    {
        // Draws 0 to 7; 7 has no case of its own and loads the last saved state through the
        // default.
        switch (random.nextInt (8))
        {
            case 0: presets.applyFactoryPreset (factoryNames[random.nextInt (factoryNames.size())]); break;
            case 1: presets.loadPresetFromFile (presetFile); break;
            case 2: presets.selectSlot (random.nextInt (2)); break;
            case 3: random.nextBool() ? presets.copySlotAToB() : presets.copySlotBToA(); break;
            case 4: p.getUndoManager().undo(); break;
            case 5: p.getUndoManager().redo(); break;
            case 6: lastState = saveState (p); break;
            default: p.setStateInformation (lastState.getData(), static_cast<int> (lastState.getSize())); break;
        }
        // This thread is the message thread, so queued messages and timers only run when the loop
        // gives them time here.
        testsupport::pumpMessages (1);
    }
    // The threads use this function's locals by reference, so they must end before those go away.
    // Joining also keeps the checks below free of concurrent changes.
    stop = true;
    audio.join();
    automation.join();
    autosave.join();

    EXPECT_TRUE (outputFinite.load());
    EXPECT_GT (blocksProcessed.load(), 0);
    EXPECT_GT (statesSaved.load(), 0);
    EXPECT_EQ (emptyStates.load(), 0);

    // What is left is a whole state: another instance loads it and saves the same bytes, and
    // this one still processes finite audio after its own state is loaded back.
    const auto finalState = saveState (p);
    // A fresh instance shares nothing with the stressed one, so equal bytes show that the saved
    // state is complete in itself.
    VeltraneProcessor other;
    other.setStateInformation (finalState.getData(), static_cast<int> (finalState.getSize()));
    EXPECT_EQ (saveState (other), finalState);

    p.setStateInformation (finalState.getData(), static_cast<int> (finalState.getSize()));
    EXPECT_EQ (saveState (p), finalState);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::int64 phase = 0;
    // 64 blocks of 256 samples are about a third of a second, well past any mute and fade after
    // the load.
    for (int i = 0; i < 64; ++i)
    {
        fillTone (buffer, phase);
        p.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "block " << i;
    }
}
