#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <vector>

// Reading the embedded model documents. Nothing here throws: a missing or broken document
// reads as an empty object, and every tensor read checks the whole shape before it copies,
// so a document sized for another engine is refused instead of read past its end.
namespace modeldoc
{
using Json = nlohmann::json;

// Parses exactly `size` bytes; anything of 2 bytes or less, or malformed, gives {}.
Json parseDocument (const void* data, std::size_t size);

// The named binary resource ("film_trans_A_10L8ch_json"), parsed; {} when it is absent.
Json loadDocument (const char* resourceName);

// null, an empty object or an empty array.
bool isEmptyDocument (const Json& doc) noexcept;

// The number under `key` in the document's __metadata__ object, 1.0 when any of it is missing.
float metadataNumber (const Json& doc, const char* key) noexcept;

// The boolean under `key` in __metadata__, `fallback` when missing or not a boolean.
bool metadataFlag (const Json& doc, const char* key, bool fallback) noexcept;

// Copies a nested array of exactly `shape` (outermost first) into `out`, row-major.
// False, with `out` untouched, when the key is missing or any level has another size or type.
bool readTensor (const Json& doc, const char* key, std::initializer_list<int> shape, std::vector<float>& out);
} // namespace modeldoc
