// Fuzz target: Gridova's UNV reader on arbitrary bytes, written to a private
// temporary file (the reader takes a path), as a 3-D and as a 2-D mesh.
// Its refusals are expected; anything else is a finding.
//
// The mesh's id maps are sized by the largest label (8 bytes a label, up to
// the reader's bound of 10^8): an input with a label of millions costs
// hundreds of megabytes by design and ran past the time limit of an input on
// a loaded machine. Inputs with an integer of seven digits or more are left
// out; the label bound itself has its unit test.
#include "UniMesh.h"
#include "scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

bool has_large_integer(const std::uint8_t* data, std::size_t size)
{
    std::size_t digits = 0;
    bool integer = true;
    for (std::size_t i = 0; i <= size; ++i) {
        const char c = i < size ? static_cast<char>(data[i]) : ' ';
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (integer && digits >= 7)
                return true;
            digits = 0;
            integer = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else if (!(c == '-' && digits == 0)) {
            integer = false;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (has_large_integer(data, size))
        return 0;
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
