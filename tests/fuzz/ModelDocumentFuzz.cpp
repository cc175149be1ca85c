#include "FuzzSupport.h"
#include "models/ModelDocument.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The document reader every model loader starts from: parsing, metadata and tensor reads.
namespace
{
// A refused read leaves the destination as it was; an accepted one fills exactly the shape.
void checkTensorRead (const modeldoc::Json& doc, std::initializer_list<int> shape)
{
    const std::vector<float> marker { 7.0f };
    std::vector<float> out = marker;
    std::size_t count = 1;
    for (const int s : shape)
        count *= static_cast<std::size_t> (s);
    if (modeldoc::readTensor (doc, "t", shape, out))
        FUZZ_CHECK (out.size() == count, "an accepted tensor has another size than its shape");
    else
        FUZZ_CHECK (out == marker, "a refused tensor read changed its destination");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto doc = modeldoc::parseDocument (data, size);
    (void) modeldoc::isEmptyDocument (doc);
    (void) modeldoc::metadataFlag (doc, "residual", false);
    (void) modeldoc::metadataNumber (doc, "norm_factor");
    checkTensorRead (doc, { 4 });
    checkTensorRead (doc, { 2, 3 });
    checkTensorRead (doc, { 2, 1, 2 });
    return 0;
}
