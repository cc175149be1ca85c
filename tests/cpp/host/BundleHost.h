// Hosting the built VST3 and LV2 bundles through the framework, as a host's plug-in list does:
// one scan per bundle, instances whose parameters are found by our IDs (through the names our
// layout gives them) and set and read in real units (through our layout's ranges).
#pragma once

#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace hosttest
{
// Blocks (of 512 samples or more) that cover the frame's silence and fade after preparation,
// a factor change or a switch, with room to spare.
inline constexpr int settleBlocks = 12;

struct Bundle
{
    const char* format;
    const char* path;
};

inline void PrintTo (const Bundle& b, std::ostream* os) { *os << b.format; }

inline const Bundle bundles[] = { { "VST3", VELTRANE_VST3_PATH }, { "LV2", VELTRANE_LV2_PATH } };

// Sanitizer trees build the tests without the bundles; everywhere else a missing bundle fails.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizerTree = true;
#elif defined(__has_feature)
inline constexpr bool sanitizerTree = __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer);
#else
inline constexpr bool sanitizerTree = false;
#endif

inline bool bundleBuilt (const Bundle& bundle)
{
    return testsupport::bundleBuilt (juce::File (bundle.path));
}

inline juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// Scans each bundle once (as a host's plug-in list does) and creates instances from what it found.
class BundleHost
{
public:
    BundleHost()
    {
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::LV2PluginFormat());
    }

    std::unique_ptr<juce::AudioPluginInstance> create (const Bundle& bundle, double rate, int block, juce::String& error)
    {
        auto& found = descriptions[bundle.format];
        if (found.isEmpty())
            scan (bundle, found);
        if (found.isEmpty())
        {
            error = "no plug-in found in " + juce::String (bundle.path);
            return nullptr;
        }
        return formats.createPluginInstance (*found.getFirst(), rate, block, error);
    }

private:
    void scan (const Bundle& bundle, juce::OwnedArray<juce::PluginDescription>& found)
    {
        const juce::File file (bundle.path);
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != bundle.format)
                continue;
            if (format->getName() == "VST3")
                format->findAllTypesForFile (found, file.getFullPathName());
            else
            {
                // LV2 plug-ins are known by URI: scan the bundle's folder, keep what its manifest names.
                const auto manifest = file.getChildFile ("manifest.ttl").loadFileAsString();
                for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false, true))
                    if (manifest.contains ("<" + uri + ">"))
                        format->findAllTypesForFile (found, uri);
            }
        }
    }

    juce::AudioPluginFormatManager formats;
    std::map<juce::String, juce::OwnedArray<juce::PluginDescription>> descriptions;
};

// One hosted instance with its parameters found by our IDs (through the names our layout gives
// them) and set in real units (through our layout's ranges).
class Hosted
{
public:
    Hosted (BundleHost& host, const Bundle& bundle, VeltraneProcessor& layoutReference, double rate = 48000.0, int block = 512)
        : reference (layoutReference)
    {
        juce::String error;
        plugin = host.create (bundle, rate, block, error);
        if (plugin == nullptr)
        {
            loadError = error.isEmpty() ? juce::String ("unknown error") : error;
            return;
        }
        std::map<juce::String, juce::AudioProcessorParameter*> byName;
        for (auto* p : plugin->getParameters())
            byName[p->getName (1024)] = p;
        for (auto* p : reference.getParameters().processor.getParameters())
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (auto it = byName.find (withId->getName (1024)); it != byName.end())
                    byId[withId->getParameterID()] = { it->second, withId };
    }

    bool loaded() const { return plugin != nullptr; }
    juce::AudioPluginInstance& operator*() { return *plugin; }
    juce::AudioPluginInstance* operator->() { return plugin.get(); }

    juce::AudioProcessorParameter* param (const juce::String& id) const
    {
        const auto it = byId.find (id);
        return it != byId.end() ? it->second.hosted : nullptr;
    }

    void set (const juce::String& id, float real)
    {
        const auto it = byId.find (id);
        ASSERT_NE (it, byId.end()) << "the bundle does not offer " << id;
        it->second.hosted->setValue (it->second.ours->convertTo0to1 (real));
    }

    const juce::NormalisableRange<float>& range (const juce::String& id) const
    {
        return byId.at (id).ours->getNormalisableRange();
    }

    float get (const juce::String& id) const
    {
        const auto it = byId.find (id);
        return it != byId.end() ? it->second.ours->convertFrom0to1 (it->second.hosted->getValue()) : 0.0f;
    }

    std::vector<juce::String> ids() const
    {
        std::vector<juce::String> v;
        for (const auto& [id, pair] : byId)
            v.push_back (id);
        return v;
    }

    bool prepare (double rate, int block, const juce::AudioProcessor::BusesLayout& layout = layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()))
    {
        plugin->releaseResources();
        if (! plugin->setBusesLayout (layout))
            return false;
        plugin->setRateAndBufferSizeDetails (rate, block);
        plugin->prepareToPlay (rate, block);
        return true;
    }

    // Processes `input` in blocks of `block` samples (the last one may be shorter) and returns
    // the output channels.
    template <typename Sample>
    juce::AudioBuffer<Sample> render (const juce::AudioBuffer<Sample>& input, int block)
    {
        const int inCh = plugin->getTotalNumInputChannels();
        const int outCh = plugin->getTotalNumOutputChannels();
        const int n = input.getNumSamples();
        juce::AudioBuffer<Sample> out (outCh, n);
        juce::AudioBuffer<Sample> work (juce::jmax (inCh, outCh), block);
        juce::MidiBuffer midi;
        for (int start = 0; start < n; start += block)
        {
            const int len = juce::jmin (block, n - start);
            work.setSize (work.getNumChannels(), len, false, false, true);
            work.clear();
            for (int ch = 0; ch < inCh; ++ch)
                work.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, len);
            plugin->processBlock (work, midi);
            for (int ch = 0; ch < outCh; ++ch)
                out.copyFrom (ch, start, work, ch, 0, len);
        }
        return out;
    }

    // Delivers parameter changes (they reach the plug-in with the next block) and lets the
    // frame's silent and fading blocks pass, in the precision the instance was prepared for.
    void settle (int block)
    {
        if (plugin->getProcessingPrecision() == juce::AudioProcessor::doublePrecision)
            settleIn<double> (block);
        else
            settleIn<float> (block);
        testsupport::pumpMessages (5);
    }

    juce::String loadError;

private:
    struct Pair
    {
        juce::AudioProcessorParameter* hosted;
        juce::RangedAudioParameter* ours;
    };
    template <typename Sample>
    void settleIn (int block)
    {
        juce::AudioBuffer<Sample> silence (2, block * settleBlocks);
        silence.clear();
        render (silence, block);
    }

    VeltraneProcessor& reference;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::map<juce::String, Pair> byId;
};

// What the plug-in itself holds, read from the state the host saves (the framework's VST3 host
// wraps it in its own XML, its LV2 host in the state's Turtle): parameter ID to real value.
// Host views can lag or lie; this cannot.
inline std::map<juce::String, float> pluginsOwnValues (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    juce::MemoryBlock chunk;
    if (auto wrapper = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())))
    {
        if (auto* component = wrapper->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText().trim());
    }
    else
    {
        const auto text = saved.toString();
        const auto at = text.indexOf (":StateString>");
        const auto open = text.indexOfChar (at, '"');
        const auto close = text.indexOfChar (open + 1, '"');
        if (at >= 0 && open > at && close > open)
            chunk.fromBase64Encoding (text.substring (open + 1, close));
    }
    std::map<juce::String, float> values;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize())))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = static_cast<float> (param->getDoubleAttribute ("value"));
    return values;
}

// One suite per bundle format: a host and a processor of our own for the layout, shared by
// the suite's tests.
class BundleTest : public ::testing::TestWithParam<Bundle>
{
protected:
    static void SetUpTestSuite()
    {
        testsupport::ignoreXErrors();
        host = std::make_unique<BundleHost>();
        layoutReference = std::make_unique<VeltraneProcessor>();
    }
    static void TearDownTestSuite()
    {
        layoutReference.reset();
        host.reset();
    }

    void SetUp() override
    {
        if (sanitizerTree && ! bundleBuilt (GetParam()))
            GTEST_SKIP() << "this sanitizer tree builds no " << GetParam().format << " bundle";
    }

    std::unique_ptr<Hosted> load (double rate = 48000.0, int block = 512)
    {
        auto h = std::make_unique<Hosted> (*host, GetParam(), *layoutReference, rate, block);
        EXPECT_TRUE (h->loaded()) << h->loadError;
        if (! h->loaded())
            return nullptr;
        return h;
    }

    static inline std::unique_ptr<BundleHost> host;
    static inline std::unique_ptr<VeltraneProcessor> layoutReference;
};

inline std::string bundleName (const ::testing::TestParamInfo<Bundle>& info) { return info.param.format; }
} // namespace hosttest
