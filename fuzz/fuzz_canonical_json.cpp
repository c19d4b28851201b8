// The canonical form of revision documents: any input either is refused or
// gives text that parses back and is its own canonical form.
#include "CanonicalJSON.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::projectrevision;
    auto canonical = canonicalJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    if (canonical.err)
        return 0;
    auto again = canonicalJSON(canonical.value);
    if (again.err || again.value != canonical.value)
        std::abort();
    return 0;
}
