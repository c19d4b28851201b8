// MUMPS orderings on the coax case's matrix (coax_case.h) at about 146 000
// and 583 000 nodes: AMF (ICNTL(7) = 2, the order runnex uses) against
// MUMPS's AMD (0), PORD (4) and QAMD (6) and a METIS nested-dissection order
// computed here and handed in as PERM_IN (1). Debian's MUMPS has neither
// METIS nor SCOTCH built in.
// Per run: order_s (METIS), analysis_s (MUMPS's analysis), factor_s (the
// numerical factorisation), factor_entries (INFOG(29)), operations
// (RINFOG(3)) and MB_used (INFOG(22)). Run with OMP_NUM_THREADS=1
// OPENBLAS_NUM_THREADS=1 for the single-thread figures.
#include "coax_case.h"
#include "coax_run_steps.h"
#include "quiet_stdout.h"

#include "Fem_Matrix.h"

#include <benchmark/benchmark.h>
#include <dmumps_c.h>
#include <metis.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCommWorld = -987654; // MUMPS's code for MPI_COMM_WORLD
constexpr int kGeneralSymmetric = 2;

// The assembled coax matrix as MUMPS's 1-based coordinates: the strict
// upper triangle of the symmetric storage, then the diagonal.
struct Coordinates {
    int n = 0;
    std::vector<MUMPS_INT> irn, jcn;
    std::vector<double> a;
};

Coordinates coax_matrix(int rings)
{
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("planix_bench_ordering_" + std::to_string(::getpid()) + "_" + std::to_string(rings));
    const std::string base = coax_case::write(folder, rings);
    ombrelix_bench::QuietStdout quiet;
    const planix_bench::CoaxCase run = planix_bench::read_coax_case(base);
    std::filesystem::remove_all(folder);
    fem2d_MagnetoStatic m;
    fem2d_DofList list(run.sys.get(), run.mesh.get());
    planix_bench::number_coax_case(run, m, list);
    Fem_Matrix matrix;
    m.vector_potential_equation_setup(&matrix, list, 1, true);

    Coordinates c;
    c.n = matrix.dim;
    for (int i = 0; i < matrix.dim; ++i)
        for (int k = matrix.row_start[i]; k < matrix.row_start[i + 1]; ++k) {
            c.irn.push_back(i + 1);
            c.jcn.push_back(matrix.col_index[k] + 1);
            c.a.push_back(matrix.terms[k]);
        }
    for (int i = 0; i < matrix.dim; ++i) {
        c.irn.push_back(i + 1);
        c.jcn.push_back(i + 1);
        c.a.push_back(matrix.diagonal[i]);
    }
    matrix.matrix_clear();
    return c;
}

const Coordinates& coax_matrix_cached(int rings)
{
    static std::vector<std::pair<int, Coordinates>> cache;
    for (const auto& [r, c] : cache)
        if (r == rings)
            return c;
    cache.emplace_back(rings, coax_matrix(rings));
    return cache.back().second;
}

// METIS_NodeND on the pattern's symmetric graph; PERM_IN (1-based pivot
// position of each unknown).
std::vector<MUMPS_INT> metis_order(const Coordinates& c)
{
    std::vector<std::vector<idx_t>> neighbours(static_cast<std::size_t>(c.n));
    for (std::size_t k = 0; k < c.irn.size(); ++k)
        if (c.irn[k] != c.jcn[k]) {
            neighbours[c.irn[k] - 1].push_back(c.jcn[k] - 1);
            neighbours[c.jcn[k] - 1].push_back(c.irn[k] - 1);
        }
    std::vector<idx_t> xadj{0}, adjncy;
    for (auto& row : neighbours) {
        std::sort(row.begin(), row.end());
        row.erase(std::unique(row.begin(), row.end()), row.end());
        adjncy.insert(adjncy.end(), row.begin(), row.end());
        xadj.push_back(static_cast<idx_t>(adjncy.size()));
    }
    idx_t n = c.n;
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    std::vector<idx_t> order(c.n), position(c.n);
    if (METIS_NodeND(&n, xadj.data(), adjncy.data(), nullptr, options, order.data(),
                     position.data()) != METIS_OK)
        return {};
    std::vector<MUMPS_INT> perm_in(c.n);
    for (int i = 0; i < c.n; ++i)
        perm_in[i] = position[i] + 1;
    return perm_in;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kGivenOrder = 1; // ICNTL(7) of an order in PERM_IN

// Range 0: rings per mm; range 1: ICNTL(7), the METIS order for 1.
void BM_CoaxMumpsOrdering(benchmark::State& state)
{
    Coordinates c = coax_matrix_cached(static_cast<int>(state.range(0)));
    const int ordering = static_cast<int>(state.range(1));
    const bool metis = ordering == kGivenOrder;
    double order_s = 0.0, analysis_s = 0.0, factor_s = 0.0;
    double entries = 0.0, operations = 0.0, mb_used = 0.0;
    for (auto _ : state) {
        std::vector<MUMPS_INT> perm_in;
        auto t = Clock::now();
        if (metis)
            perm_in = metis_order(c);
        order_s += seconds_since(t);

        DMUMPS_STRUC_C s{};
        s.sym = kGeneralSymmetric;
        s.par = 1;
        s.comm_fortran = kCommWorld;
        s.job = -1;
        dmumps_c(&s);
        s.icntl[0] = s.icntl[1] = s.icntl[2] = -1; // ICNTL(1..3): no output streams
        s.icntl[3] = 0;                            // ICNTL(4): print nothing
        s.icntl[6] = ordering;                     // ICNTL(7): the order
        s.perm_in = perm_in.empty() ? nullptr : perm_in.data();
        s.n = c.n;
        s.nnz = static_cast<MUMPS_INT8>(c.a.size());
        s.irn = c.irn.data();
        s.jcn = c.jcn.data();
        s.a = c.a.data();
        t = Clock::now();
        s.job = 1;
        dmumps_c(&s);
        analysis_s += seconds_since(t);
        t = Clock::now();
        s.job = 2;
        dmumps_c(&s);
        factor_s += seconds_since(t);
        if (s.infog[0] < 0)
            state.SkipWithError(
                ("MUMPS failed with INFOG(1) = " + std::to_string(s.infog[0])).c_str());
        entries = s.infog[28];
        operations = s.rinfog[2];
        mb_used = s.infog[21];
        s.job = -2;
        dmumps_c(&s);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["order_s"] = order_s / runs;
    state.counters["analysis_s"] = analysis_s / runs;
    state.counters["factor_s"] = factor_s / runs;
    state.counters["factor_entries"] = entries;
    state.counters["operations"] = operations;
    state.counters["MB_used"] = mb_used;
    state.counters["unknowns"] = c.n;
}

BENCHMARK(BM_CoaxMumpsOrdering)
    ->ArgsProduct({{43, 86}, {2, 1, 0, 4, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
