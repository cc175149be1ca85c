/*
 * Runs the GoogleTest suite with JUCE initialised, between creating a temporary home folder and
 * deleting it, and hands the suite's result back as the exit status.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Tests never see the real user folders: HOME points at a fresh temporary folder.
int main (int argc, char** argv)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("veltrane-test-home-" + juce::String (juce::Time::currentTimeMillis()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);

    // Comes after the environment is set, so folders JUCE looks up from here on are the temporary
    // ones.
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
