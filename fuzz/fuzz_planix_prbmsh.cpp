// Fuzz target: the .prbmsh mesh reader on arbitrary bytes. The reader's
// own refusals (yException2D and its parse subclass) are expected; any
// other exception, crash, hang or leak is a finding.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"
#include "yException2D.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::tmpfile();
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::rewind(file);
    Fem2d_Sys system(0, "fuzz");
    system.verbose = false;
    Fem2d_Mesh mesh;
    fem2d_Parser parser;
    parser.system = &system;
    parser.mesh = &mesh;
    try {
        parser.read_prbmsh(file);
    } catch (const yException2D&) {
    }
    std::fclose(file);
    return 0;
}
