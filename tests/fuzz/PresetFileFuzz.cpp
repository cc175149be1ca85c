#include "ProcessorFixture.h"

#include <cstddef>
#include <cstdint>

// A preset file as the preset menu or "Load..." reads it from disk.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    ProcessorFixture::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& f = ProcessorFixture::get();
    static const auto file = PresetManager::getPresetFolder().getParentDirectory().getChildFile ("fuzz-input.vrpd");
    FUZZ_CHECK (file.replaceWithData (data, size), "cannot write the scratch preset file");

    f.restart();
    const auto before = f.save();
    const bool loaded = f.processor.getPresetManager().loadPresetFromFile (file);
    const auto after = f.save();
    if (! loaded)
        FUZZ_CHECK (after == before, "a refused preset file changed the instance");
    else
    {
        // The same file loaded once more lands on the same state.
        FUZZ_CHECK (f.processor.getPresetManager().loadPresetFromFile (file), "a preset file loads only once");
        FUZZ_CHECK (f.save() == after, "loading the same preset file twice gives different states");
    }
    FUZZ_CHECK (f.processesFinite(), "the output is not finite after loading a preset");
    return 0;
}
