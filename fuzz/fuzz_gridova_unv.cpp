// Fuzz target: Gridova's UNV reader on arbitrary bytes, written to a private
// temporary file (the reader takes a path), as a 3-D and as a 2-D mesh.
// Its refusals are expected; anything else is a finding.
#include "UniMesh.h"
#include "scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_support::scratch_path("gridova_fuzz_unv");
    if (!fuzz_support::write_scratch(path, data, size))
        return 0;
    std::FILE* silent = std::freopen("/dev/null", "w", stdout);
    (void)silent;
    for (int dim : {3, 2}) {
        UniMesh mesh;
        mesh.readUnvFile(path, dim);
    }
    return 0;
}
