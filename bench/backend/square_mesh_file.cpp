// Writes the benchmarks' square solver mesh (square_mesh.h) to a file, for
// the scripts that import it through the backend:
//   square_mesh_file N PATH      (2 N^2 triangles)
#include "square_mesh.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    const int n = argc == 3 ? std::atoi(argv[1]) : 0;
    if (n < 1) {
        std::fprintf(stderr, "usage: square_mesh_file N PATH\n");
        return 2;
    }
    const std::string written = kor::bench::write_square_mesh(n, "file");
    std::error_code ec;
    std::filesystem::rename(written, argv[2], ec);
    if (ec) {
        std::filesystem::copy_file(written, argv[2],
                                   std::filesystem::copy_options::overwrite_existing, ec);
        std::filesystem::remove(written);
    }
    if (ec) {
        std::fprintf(stderr, "square_mesh_file: %s\n", ec.message().c_str());
        return 1;
    }
    return 0;
}
