// Writes the slip-sweep benchmark's magnetised rotor as a case, for the
// benchmark scripts:
//   voluna_slip_rotor_case <base> <n_r> <n_z> <steps>
// (<base>.prbmsh and <base>.json, the motion of <steps> steps of 10 degrees).
#include "slip_rotor_case.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: voluna_slip_rotor_case <base> <n_r> <n_z> <steps>\n");
        return 2;
    }
    const int n_r = std::atoi(argv[2]), n_z = std::atoi(argv[3]), steps = std::atoi(argv[4]);
    if (n_r < 2 || n_z < 1 || steps < 0) {
        std::fprintf(stderr, "voluna_slip_rotor_case: need n_r >= 2, n_z >= 1, steps >= 0\n");
        return 2;
    }
    try {
        bench_support::write_slip_rotor_case(argv[1], n_r, n_z, steps);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voluna_slip_rotor_case: %s\n", e.what());
        return 1;
    }
    return 0;
}
