#include "ProcessorFixture.h"
#include "cli/ParameterAssignment.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// Typed values: every parameter's own text-to-value rule (the editor's value box and hosts'
// text entry), and the render tool's "ID=VALUE" reading of --set.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    ProcessorFixture::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto* text = reinterpret_cast<const char*> (data + 1);
    const auto length = static_cast<int> (size - 1);
    // Text reaches these from the UI toolkit and the command line, always as valid UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return 0;
    const auto typed = juce::String::fromUTF8 (text, length);

    auto& f = ProcessorFixture::get();
    const auto& params = static_cast<juce::AudioProcessor&> (f.processor).getParameters();
    auto* param = params[static_cast<int> (data[0]) % params.size()];

    const float value = param->getValueForText (typed);
    FUZZ_CHECK (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "a typed text gives a value outside 0..1");

    // The first byte picks the parameter whose ID the assignment names, or none (raw text).
    const auto before = f.save();
    const auto assignment = data[0] < 128 ? ParameterAssignment::idOf (*param) + "=" + typed : typed;
    const auto result = ParameterAssignment::parse (f.processor, assignment);
    if (result.error.isEmpty())
    {
        FUZZ_CHECK (ParameterAssignment::findById (f.processor, result.id) != nullptr, "an accepted assignment names no parameter");
        FUZZ_CHECK (std::isfinite (result.normalised) && result.normalised >= 0.0f && result.normalised <= 1.0f,
                    "an accepted assignment gives a value outside 0..1");
    }
    FUZZ_CHECK (f.save() == before, "reading an assignment changed the instance");
    return 0;
}
