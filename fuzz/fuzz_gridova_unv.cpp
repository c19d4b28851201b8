// Fuzz target: Gridova's UNV reader on arbitrary bytes, written to a private
// temporary file (the reader takes a path), as a 3-D and as a 2-D mesh.
// Its refusals are expected; anything else is a finding.
#include "UniMesh.h"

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
        std::string pattern = "/tmp/gridova_fuzz_unv_XXXXXX";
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
    std::FILE* silent = std::freopen("/dev/null", "w", stdout);
    (void)silent;
    for (int dim : {3, 2}) {
        UniMesh mesh;
        mesh.readUnvFile(path, dim);
    }
    return 0;
}
