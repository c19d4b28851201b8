// Reading a version-2 .prbmsh box of 6 n^3 tetrahedra into a Voluna mesh as
// a run does: nodes, elements with their facet and edge references, the
// edge and facet lists with outer normals, the facet references and the
// element volumes. The file (about 100 bytes per tetrahedron) is written
// once per size into the temporary folder and removed at exit; the mesh is
// freed outside the timed region. Counters: tetrahedra, bytes of resident
// memory the mesh added per tetrahedron, and tetrahedra per second.
#include "box_mesh.h"

#include "Fem3d_Mesh.h"
#include "fem3d_ElementList.h"
#include "fem3d_Parser.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Files written so far, removed when the program ends.
struct GeneratedFiles {
    std::map<int, std::string> by_n;
    ~GeneratedFiles()
    {
        for (const auto& [n, path] : by_n)
            std::filesystem::remove(path);
    }
};

const std::string& box_file(int n)
{
    static GeneratedFiles files;
    auto [it, added] = files.by_n.try_emplace(n);
    if (added) {
        it->second = (std::filesystem::temp_directory_path() /
                      ("voluna_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".prbmsh"))
                         .string();
        voluna_test::write_box_prbmsh(it->second, n, 1.0);
    }
    return it->second;
}

// Resident set size in bytes (/proc/self/statm).
double resident_bytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// stdout of the reader's progress lines goes to /dev/null while timed.
class QuietStdout {
public:
    QuietStdout() : saved_(dup(fileno(stdout)))
    {
        std::fflush(stdout);
        FILE* null = std::fopen("/dev/null", "w");
        dup2(fileno(null), fileno(stdout));
        std::fclose(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved_, fileno(stdout));
        close(saved_);
    }

private:
    int saved_;
};

void BM_ReadBoxPrbmsh(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = box_file(n);
    double added_bytes = 0.0;
    for (auto _ : state) {
        auto mesh = std::make_unique<Fem3d_Mesh>();
        const double before = resident_bytes();
        {
            QuietStdout quiet;
            FILE* file = std::fopen(path.c_str(), "r");
            if (!file)
                throw std::runtime_error("cannot open " + path);
            fem3d_Parser parser(nullptr, mesh.get());
            parser.read_prbmsh(file, false);
            mesh->elements->calc_volume();
            std::fclose(file);
        }
        added_bytes = std::max(added_bytes, resident_bytes() - before);  // the first read maps the pools
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    const double tetrahedra = 6.0 * n * n * n;
    state.counters["tetrahedra"] = tetrahedra;
    state.counters["bytes_per_tetra"] = added_bytes / tetrahedra;
    state.counters["tetra_per_s"] = benchmark::Counter(tetrahedra, benchmark::Counter::kIsIterationInvariantRate);
}

// n = 26: 105 456 tetrahedra; n = 55: 998 250.
BENCHMARK(BM_ReadBoxPrbmsh)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
