// planix_coax_case <folder> [rings per mm]: writes the coax benchmark case
// into <folder>/output (Kor.prbmsh, Kor.json) for `runnex 2d
// <folder>/output/Kor ms`, and the same mesh as <folder>/output/coax.msh
// for the peer solvers (bench/planix/peers). 43 rings per mm give about
// 146 000 nodes, 86 (the default) about 583 000.
#include "coax_case.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <folder> [rings per mm, default 86]\n", argv[0]);
        return 1;
    }
    const int rings = argc == 3 ? std::atoi(argv[2]) : 86;
    if (rings < 1 || rings > 1000) {
        std::fprintf(stderr, "rings per mm must be 1 to 1000\n");
        return 1;
    }
    try {
        const std::string base = coax_case::write(argv[1], rings);
        coax_case::write_msh((std::filesystem::path(base).parent_path() / "coax.msh").string(),
                             coax_case::mesh(rings));
        std::printf("%s\n", base.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
