// Fuzz target: the UNV mesh reader on arbitrary bytes, written to a
// private temporary file (the reader takes a path). Its own refusals are
// expected; anything else is a finding.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"
#include "yException2D.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One file per process, removed at exit.
const std::string& scratch_path()
{
    static const std::string path = [] {
        std::string pattern = "/tmp/planix_fuzz_unv_XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::close(fd);
        std::atexit([] { std::remove(scratch_path().c_str()); });
        return pattern;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = scratch_path();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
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
