// Writes the spherical shell of the Voluna and runnex tests as a .prbmsh
// file, for the benchmark scripts:
//   voluna_shell_mesh <path> <k> <m> <a> <b>
#include "shell_mesh.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: voluna_shell_mesh <path> <k> <m> <a> <b>\n");
        return 2;
    }
    const int k = std::atoi(argv[2]), m = std::atoi(argv[3]);
    if (k < 1 || m <= k) {
        std::fprintf(stderr, "voluna_shell_mesh: need 1 <= k < m\n");
        return 2;
    }
    try {
        voluna_test::write_shell_prbmsh(argv[1], k, m, std::atof(argv[4]), std::atof(argv[5]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voluna_shell_mesh: %s\n", e.what());
        return 1;
    }
    return 0;
}
