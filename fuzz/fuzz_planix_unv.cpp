// Fuzz target: the UNV mesh reader on arbitrary bytes, written to a
// private temporary file (the reader takes a path). Its own refusals are
// expected; anything else is a finding.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"
#include "scratch_file.h"
#include "yException2D.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_support::scratch_path("planix_fuzz_unv");
    if (!fuzz_support::write_scratch(path, data, size))
        return 0;
    Fem2d_Sys system(0, "fuzz");
    system.verbose = false;
    Fem2d_Mesh mesh;
    fem2d_Parser parser;
    parser.system = &system;
    parser.mesh = &mesh;
    try {
        parser.read_unvmsh(path.c_str());
    } catch (const yException2D&) {
    }
    return 0;
}
