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

void StateReader::legaliseValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier param ("PARAM"), id ("id"), value ("value");
    // The framework binds a parameter to the first child carrying its id, whatever the child's
    // type: one PARAM child per parameter, the first, and nothing else under its id.
    juce::StringArray seen;
    for (int i = 0; i < tree.getNumChildren();)
    {
        const auto child = tree.getChild (i);
        const auto key = child.getProperty (id).toString();
        const bool known = child.hasProperty (id) && parameters.getParameter (key) != nullptr;
        if (known && (! child.hasType (param) || seen.contains (key)))
        {
            tree.removeChild (i, nullptr);
            continue;
        }
        if (known)
            seen.add (key);
        ++i;
    }
    for (auto* p : parameters.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        auto child = tree.getChildWithProperty (id, parameter->getParameterID());
        if (! child.isValid())
        {
            child = juce::ValueTree (param);
            child.setProperty (id, parameter->getParameterID(), nullptr);
            tree.appendChild (child, nullptr);
        }
        const auto v = child.hasProperty (value) ? static_cast<double> (child.getProperty (value)) : std::nan ("");
        const float legal = std::isfinite (v) ? parameter->convertFrom0to1 (parameter->convertTo0to1 (static_cast<float> (v)))
                                              : parameter->convertFrom0to1 (parameter->getDefaultValue());
        if (static_cast<double> (legal) != v)
            child.setProperty (value, legal, nullptr);
    }
}
