// The selection catalog reader ("selections.json") on arbitrary bytes: it
// must refuse or accept without fault, and what it accepts must be written
// in the written form that reads back to the same catalog.
#include "SelectionCatalog.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto catalog = kor::solverinput::decodeSelectionCatalog(text);
    if (catalog.err) {
        if (catalog.err.text().rfind("decode selections: ", 0) != 0)
            std::abort(); // every refusal names the document
        return 0;
    }
    const std::string once = kor::solverinput::encodeSelectionCatalog(catalog.value);
    const auto again = kor::solverinput::decodeSelectionCatalog(once);
    if (again.err || kor::solverinput::encodeSelectionCatalog(again.value) != once)
        std::abort();
    return 0;
}
