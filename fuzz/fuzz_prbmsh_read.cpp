// Read of a ".prbmsh" solver mesh on arbitrary bytes, from memory and from
// a file: either an error or a result whose counts agree with its views,
// never a fault; both roads must give the same answer.
#include "Read.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto r = kor::msh2prbmsh::Read(text);
    if (!r.err) {
        const auto& m = r.value;
        if (m.Dimension != 2 && m.Dimension != 3)
            std::abort();
        if (m.NodeCount <= 0 || (m.TetrahedronCount <= 0 && m.TriangleCount <= 0))
            std::abort();
        if (m.Prbmsh != text)
            std::abort();
    }
    static const std::string path = "/tmp/fuzz_prbmsh_read." + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        const auto fromFile = kor::msh2prbmsh::ReadFile(path);
        if (fromFile.err.text() != r.err.text() || fromFile.value.ResultVTK != r.value.ResultVTK)
            std::abort();
    }
    return 0;
}
