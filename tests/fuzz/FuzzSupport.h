#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

// What every fuzz target shares: a property that fails aborts with a message (libFuzzer keeps
// the input as a crash), and the targets that build a processor get JUCE's message manager and
// a scratch HOME, so presets and user defaults never reach the real folders.
#define FUZZ_CHECK(condition, message)                                                \
    do                                                                                \
    {                                                                                 \
        if (! (condition))                                                            \
        {                                                                             \
            std::fprintf (stderr, "property failed: %s (%s)\n", message, #condition); \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

namespace fuzzsupport
{
inline void initialiseJuce()
{
    static const bool done = [] {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("veltrane-fuzz-home", "");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        return true;
    }();
    // Lives as long as the process (libFuzzer ends it with exit()); held by a static, so the
    // leak checker sees it as still reachable.
    static const auto* const initialiser = new juce::ScopedJuceInitialiser_GUI();
    (void) done;
    (void) initialiser;
}
} // namespace fuzzsupport
