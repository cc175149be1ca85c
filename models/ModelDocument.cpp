/*
 * Finds and parses embedded JSON documents and copies numbers, flags and tensors out of them.
 * Errors travel as return values: a failed parse becomes an empty object, and the readers test
 * each type before converting, so they fall back or return false.
 */
#include "models/ModelDocument.h"

#include <BinaryData.h>

#include <utility>

namespace modeldoc
{
Json parseDocument (const void* data, std::size_t size)
{
    if (data == nullptr || size <= 2)
        return Json::object();
    const auto* text = static_cast<const char*> (data);
    // The last argument turns exceptions off; malformed text then yields a discarded value, which
    // the next test replaces. Valid text may still be a bare number or array, hence the
    // is_object() tests in the readers.
    auto parsed = Json::parse (text, text + size, nullptr, false);
    if (parsed.is_discarded())
        return Json::object();
    return parsed;
}

Json loadDocument (const char* resourceName)
{
    int size = 0;
    const char* data = VeltraneBinary::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return Json::object();
    return parseDocument (data, static_cast<std::size_t> (size));
}

bool isEmptyDocument (const Json& doc) noexcept
{
    return doc.is_null() || ((doc.is_object() || doc.is_array()) && doc.empty());
}

namespace
{
// The pointer refers into `doc` and is valid only while that document lives unchanged.
const Json* metadataEntry (const Json& doc, const char* key) noexcept
{
    if (! doc.is_object())
        return nullptr;
    const auto meta = doc.find ("__metadata__");
    if (meta == doc.end() || ! meta->is_object())
        return nullptr;
    const auto entry = meta->find (key);
    return entry == meta->end() ? nullptr : &*entry;
}

// Checks one dimension per call. For shape {2, 3} the value must be an array of 2, each element an
// array of 3, and each of those a number at depth 0.
bool shapeMatches (const Json& value, const int* shape, std::size_t depth) noexcept
{
    if (depth == 0)
        return value.is_number();
    if (! value.is_array() || value.size() != static_cast<std::size_t> (shape[0]))
        return false;
    for (const auto& element : value)
        if (! shapeMatches (element, shape + 1, depth - 1))
            return false;
    return true;
}

// Depth first, so the last dimension runs fastest. It checks no sizes and relies on shapeMatches()
// having passed.
void copyValues (const Json& value, std::vector<float>& out)
{
    if (value.is_number())
    {
        out.push_back (value.get<float>());
        return;
    }
    for (const auto& element : value)
        copyValues (element, out);
}
} // namespace

float metadataNumber (const Json& doc, const char* key) noexcept
{
    const auto* entry = metadataEntry (doc, key);
    return entry != nullptr && entry->is_number() ? entry->get<float>() : 1.0f;
}

bool metadataFlag (const Json& doc, const char* key, bool fallback) noexcept
{
    const auto* entry = metadataEntry (doc, key);
    return entry != nullptr && entry->is_boolean() ? entry->get<bool>() : fallback;
}

bool readTensor (const Json& doc, const char* key, std::initializer_list<int> shape, std::vector<float>& out)
{
    if (! doc.is_object())
        return false;
    const auto it = doc.find (key);
    if (it == doc.end() || ! shapeMatches (*it, shape.begin(), shape.size()))
        return false;

    std::size_t count = 1;
    for (const int s : shape)
        count *= static_cast<std::size_t> (s);
    // A zero dimension matches an empty array, so it is refused here.
    if (count == 0)
        return false;

    // Filled separately and moved at the end, which leaves `out` as it was until the copy is
    // complete.
    std::vector<float> values;
    values.reserve (count);
    copyValues (*it, values);
    out = std::move (values);
    return true;
}
} // namespace modeldoc
