// The mesh binding decoder on arbitrary text: a decoded binding encodes
// into a document that decodes to an equal binding; scope resolution over
// it never faults.
#include "MeshBinding.h"
#include "ScopeResolution.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::solverinput;
    const auto b =
        decodeMeshBindingText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (b.err)
        return 0;
    const auto again = decodeMeshBindingText(encodeMeshBinding(b.value));
    if (again.err || !(again.value == b.value))
        std::abort();
    Scope all{"all", "", "domain", {}};
    Scope direct{"direct", b.value.MeshGenerationID, "boundary", {}};
    for (const MeshBindingEntry& e : b.value.Entries)
        direct.Members.push_back({e.PhysicalTag});
    const auto r1 = resolveScope(all, "domain", b.value, "scope");
    const auto r2 = resolveScope(direct, "boundary", b.value, "scope");
    if ((!r1.Tags.empty() && hasError(r1.Diagnostics)) ||
        (!r2.Tags.empty() && hasError(r2.Diagnostics)))
        std::abort();
    return 0;
}
