#include "ProcessorFixture.h"

#include <cstddef>
#include <cstdint>

// The state a host hands back (a saved project, or anything else it holds).
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    ProcessorFixture::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& f = ProcessorFixture::get();
    f.restart();
    const auto before = f.save();
    f.processor.setStateInformation (data, static_cast<int> (size));
    const auto after = f.save();

    // A chunk the framework cannot read, or another plug-in's state, changes nothing at all.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, static_cast<int> (size));
    if (xml == nullptr || ! xml->hasTagName (f.processor.getParameters().state.getType()))
        FUZZ_CHECK (after == before, "a rejected state changed the instance");

    // What it took is a whole state: loading it again gives it back unchanged.
    f.load (after);
    FUZZ_CHECK (f.save() == after, "a loaded state does not reload to itself");
    FUZZ_CHECK (f.processesFinite(), "the output is not finite after loading a state");
    return 0;
}
