/*
 * Turns a bundle path into a plug-in instance. The constructor registers the VST3 and LV2 formats,
 * and load() lets the file extension choose which one scans the bundle, then creates an instance
 * from the first description found. Each failure returns null and leaves its reason in error.
 */
#include "cli/BundleLoader.h"

BundleLoader::BundleLoader()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

std::unique_ptr<juce::AudioPluginInstance> BundleLoader::load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "plug-in bundle not found: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    const auto extension = bundle.getFileExtension().toLowerCase();
    for (auto* format : formats.getFormats())
    {
        if (extension == ".vst3" && format->getName() == "VST3")
            format->findAllTypesForFile (found, bundle.getFullPathName());

        if (extension == ".lv2" && format->getName() == "LV2")
        {
            // LV2 plug-ins are found by URI; scan the bundle's folder and keep what its manifest names.
            const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
            // The angle brackets make the match exact: a manifest naming <urn:ab> does not also
            // claim a neighbour whose URI is urn:a.
            for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, true))
                if (manifest.contains ("<" + uri + ">"))
                    format->findAllTypesForFile (found, uri);
        }
    }

    if (found.isEmpty())
    {
        error = "no VST3 or LV2 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String message;
    // A bundle that holds several plug-ins yields the first one scanned. On success error is left
    // as the caller passed it.
    auto instance = formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, message);
    if (instance == nullptr)
        error = "cannot load " + bundle.getFullPathName() + ": " + (message.isEmpty() ? juce::String ("unknown error") : message);
    return instance;
}
