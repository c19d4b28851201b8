// Reading an uploaded 2-D solver mesh of about 10^6 triangles as the mesh
// import does: parsed from its spooled file (never held whole), with the
// domain view, the boundary lines and the counts built in memory. The mesh
// is a square of n x n cells split along their diagonals (2 n^2 triangles,
// two domains, four boundary references), written once by the backend's
// own writer. Reports the time and the growth of the peak resident memory
// over the level before the read (the kernel's peak is reset first).
#include "Read.h"
#include "square_mesh.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace kor::msh2prbmsh;

long status_kb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0)
            return std::stol(line.substr(want.size()));
    return 0;
}

void BM_ReadMillionTriangles(benchmark::State& state)
{
    const int n = 708; // 2 n^2 = 1 002 528 triangles
    const std::string path = kor::bench::write_square_mesh(n, "mesh");
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kb("VmRSS");
        const auto r = ReadFile(path);
        const long peak = status_kb("VmHWM");
        if (r.err || r.value.TriangleCount != 2 * n * n || r.value.BoundaryCellCount != 4 * n)
            state.SkipWithError("read failed");
        state.counters["rss_growth_MB"] = double(peak - before) / 1024.0;
        state.counters["triangles"] = double(r.value.TriangleCount);
        state.counters["file_MB"] = double(std::filesystem::file_size(path)) / (1 << 20);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadMillionTriangles)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
