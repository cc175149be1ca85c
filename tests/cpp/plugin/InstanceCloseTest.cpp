// Closing instances of the built bundle where nothing dispatches the plug-in's messages (as in
// a headless host): the bundle's own message thread is not the host's, so the processor is
// destroyed off it, and nothing may wait for a message thread that never comes.
#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <vector>

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerTree = true;
#elif defined(__has_feature)
constexpr bool sanitizerTree = __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer);
#else
constexpr bool sanitizerTree = false;
#endif

constexpr int instances = 16;
} // namespace

TEST (InstanceClose, SixteenVst3InstancesCloseWithoutWaiting)
{
    if (sanitizerTree && ! testsupport::bundleBuilt (juce::File (VELTRANE_VST3_PATH)))
        GTEST_SKIP() << "this sanitizer tree builds no VST3 bundle";
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, VELTRANE_VST3_PATH);
    ASSERT_FALSE (found.isEmpty());

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < instances; ++i)
    {
        juce::String error;
        plugins.push_back (formats.createPluginInstance (*found.getFirst(), 48000.0, 512, error));
        ASSERT_NE (plugins.back(), nullptr) << error;
        plugins.back()->prepareToPlay (48000.0, 512);
    }
    testsupport::pumpMessages (50);

    // The host's hosting code closes them on its message thread.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (auto& p : plugins)
    {
        p->releaseResources();
        p.reset();
    }
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    std::cout << "[ close    ] " << instances << " VST3 instances closed in " << seconds << " s\n";
    EXPECT_LT (seconds, 0.1 * instances);
}
