// Fuzz target: Gridova's 3-D solver mesh text parser on arbitrary bytes,
// read from a memory stream. Its refusals (status 2) are expected; anything
// else is a finding.
#include "UniMesh.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    bytes.push_back(0); // fmemopen needs a buffer of at least one byte
    FILE* file = ::fmemopen(bytes.data(), size, "r");
    if (!file)
        return 0;
    std::FILE* silent = std::freopen("/dev/null", "w", stdout);
    (void)silent;
    UniMesh mesh;
    if (mesh.parse_prbmsh_file(file) == 0)
        mesh.Count();
    std::fclose(file);
    return 0;
}
