// The JSON reader on arbitrary bytes: it must refuse or accept without
// fault, and what it accepts must write back to a fixed point (writing,
// reading and writing again gives the same bytes).
#include "JsonText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = kor::json::parse(text);
    if (parsed.err)
        return 0;
    std::string once;
    if (kor::json::write(parsed.value, once))
        std::abort(); // every parsed number is finite
    const auto again = kor::json::parse(once);
    if (again.err)
        std::abort();
    std::string twice;
    kor::json::write(again.value, twice);
    if (once != twice)
        std::abort();
    return 0;
}
