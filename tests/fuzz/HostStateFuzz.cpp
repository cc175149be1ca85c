#include "ProcessorFixture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

    // Only a chunk in the framework's layout (magic number, length, text) that holds this
    // plug-in's root element may change anything. (The framework's own reader cannot serve as
    // the judge: it reads past its buffer on broken UTF-8.)
    if (after != before)
    {
        const std::string root = "<" + f.processor.getParameters().state.getType().toString().toStdString();
        const std::string_view text (reinterpret_cast<const char*> (data), size);
        FUZZ_CHECK (size > 8 && juce::ByteOrder::littleEndianInt (data) == 0x21324356u, "a chunk without the header changed the instance");
        FUZZ_CHECK (text.substr (8).find (root) != std::string_view::npos, "another plug-in's state changed the instance");
    }

    // What it took is a whole state: loading it again gives it back unchanged.
    f.load (after);
    FUZZ_CHECK (f.save() == after, "a loaded state does not reload to itself");
    FUZZ_CHECK (f.processesFinite(), "the output is not finite after loading a state");
    return 0;
}
