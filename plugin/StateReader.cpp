#include "plugin/StateReader.h"

#include <cmath>
#include <limits>

namespace
{
// Larger than any state or preset this plug-in writes by orders of magnitude.
constexpr juce::int64 largestFile = 16 * 1024 * 1024;
} // namespace

std::unique_ptr<juce::XmlElement> StateReader::parse (const void* text, std::size_t bytes)
{
    if (text == nullptr || bytes == 0 || bytes > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return {};
    const auto* chars = static_cast<const char*> (text);
    const auto length = static_cast<int> (bytes);
    if (! juce::CharPointer_UTF8::isValidString (chars, length))
        return {};
    juce::XmlDocument document (juce::String::fromUTF8 (chars, length));
    auto xml = document.getDocumentElement();
    if (document.getLastParseError().isNotEmpty())
        return {};
    return xml;
}

std::unique_ptr<juce::XmlElement> StateReader::parse (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > largestFile)
        return {};
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    return parse (data.getData(), data.getSize());
}

void StateReader::removeNonFiniteValues (juce::ValueTree& tree)
{
    static const juce::Identifier value ("value");
    for (auto child : tree)
        if (child.hasType ("PARAM") && child.hasProperty (value)
            && ! std::isfinite (static_cast<double> (child.getProperty (value))))
            child.removeProperty (value, nullptr);
}
