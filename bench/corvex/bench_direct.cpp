// Direct solvers on the 2-D five-point Laplacian (m x m grid, Dirichlet
// rows folded in): fem_MSolver::Mumpsolver against the same solve through
// dmumps_c directly, and the PARDISO layer against UMFPACK called directly.
// Each pair solves the same system with the same settings, so the ratio of
// their times is the cost of the Corvex path. Peak resident memory per
// non-zero of the full matrix is reported as a counter; it is process-wide,
// so run one benchmark per process (--benchmark_filter) to read it. UMFPACK
// and MUMPS call BLAS: set OPENBLAS_NUM_THREADS=1 for stable figures.
#include "Fem_Matrix.h"
#include "fem_MSolver.h"
#include "quiet_stdout.h"

#include <mkl_pardiso.h>

#include <benchmark/benchmark.h>
#include <dmumps_c.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <umfpack.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Upper triangle with diagonal (1-based coordinates) of the five-point
// Laplacian: 4 on the diagonal, -1 to the right and upper neighbours.
struct Laplacian {
    explicit Laplacian(int m) : n(m * m)
    {
        for (int i = 0; i < n; ++i) {
            add(i, i, 4.0);
            if ((i + 1) % m != 0)
                add(i, i + 1, -1.0);
            if (i + m < n)
                add(i, i + m, -1.0);
        }
    }
    void add(int i, int j, double v)
    {
        irn.push_back(i + 1);
        jcn.push_back(j + 1);
        a.push_back(v);
    }
    // Symmetric storage: strict upper triangle in the rows, diagonal apart.
    void store(Fem_Matrix& matrix) const
    {
        const int upper = static_cast<int>(a.size()) - n;
        matrix.initiation(n, upper);
        int k = 0, row = -1;
        for (std::size_t e = 0; e < a.size(); ++e) {
            const int i = irn[e] - 1, j = jcn[e] - 1;
            while (row < i)
                matrix.row_start[++row] = k;
            if (i == j) {
                matrix.diagonal[i] = a[e];
            } else {
                matrix.col_index[k] = j;
                matrix.terms[k++] = a[e];
            }
        }
        matrix.row_start[n] = k;
        for (int i = 0; i < n; ++i)
            matrix.rhs[i] = 1.0;
    }
    // Full matrix in 1-based compressed rows (it equals its columns).
    void full_rows(std::vector<int>& ia, std::vector<int>& ja, std::vector<double>& va) const
    {
        std::vector<std::vector<std::pair<int, double>>> rows(n);
        for (std::size_t e = 0; e < a.size(); ++e) {
            rows[irn[e] - 1].emplace_back(jcn[e], a[e]);
            if (irn[e] != jcn[e])
                rows[jcn[e] - 1].emplace_back(irn[e], a[e]);
        }
        ia.assign(1, 1);
        ja.clear();
        va.clear();
        for (auto& row : rows) {
            std::sort(row.begin(), row.end());
            for (const auto& [col, value] : row) {
                ja.push_back(col);
                va.push_back(value);
            }
            ia.push_back(static_cast<int>(ja.size()) + 1);
        }
    }
    // Non-zeros of the full matrix: the denominator of every memory figure.
    long full_nonzeros() const { return 2 * static_cast<long>(a.size()) - n; }
    int n;
    std::vector<int> irn, jcn;
    std::vector<double> a;
};

using ombrelix_bench::QuietStdout;

void report(benchmark::State& state, long nonzeros, int n)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["n"] = n;
    state.counters["peak_bytes_per_nnz"] = usage.ru_maxrss * 1024.0 / nonzeros;
}

void BM_Mumpsolver(benchmark::State& state)
{
    const Laplacian lap(static_cast<int>(state.range(0)));
    Fem_Matrix matrix;
    lap.store(matrix);
    const std::vector<double> b(matrix.rhs, matrix.rhs + lap.n);
    std::vector<double> x(lap.n);
    fem_MSolver solver;
    for (auto _ : state) {
        QuietStdout quiet;
        if (solver.Mumpsolver(&matrix, x.data(), 0, nullptr) != 0)
            state.SkipWithError("MUMPS failed");
    }
    report(state, lap.full_nonzeros(), lap.n);
    matrix.matrix_clear();
}

// The same solve as Mumpsolver with its coordinate input prepared once.
void BM_DmumpsDirect(benchmark::State& state)
{
    Laplacian lap(static_cast<int>(state.range(0)));
    std::vector<double> rhs(lap.n);
    for (auto _ : state) {
        DMUMPS_STRUC_C s{};
        s.sym = 2;
        s.par = 1;
        s.comm_fortran = -987654;
        s.job = -1;
        dmumps_c(&s);
        rhs.assign(lap.n, 1.0);
        s.n = lap.n;
        s.nz = static_cast<int>(lap.a.size());
        s.nnz = s.nz;
        s.irn = lap.irn.data();
        s.jcn = lap.jcn.data();
        s.a = lap.a.data();
        s.rhs = rhs.data();
        s.icntl[0] = s.icntl[1] = s.icntl[2] = -1;
        s.icntl[3] = 0;
        s.job = 6;
        dmumps_c(&s);
        if (s.infog[0] < 0)
            state.SkipWithError("MUMPS failed");
        s.job = -2;
        dmumps_c(&s);
    }
    report(state, lap.full_nonzeros(), lap.n);
}

void BM_PardisoLayer(benchmark::State& state)
{
    const Laplacian lap(static_cast<int>(state.range(0)));
    std::vector<int> ia, ja;
    std::vector<double> a;
    lap.full_rows(ia, ja, a);
    std::vector<double> b(lap.n, 1.0), x(lap.n);
    const int one = 1, mtype = 11, zero = 0;
    for (auto _ : state) {
        void* pt[64] = {};
        int iparm[64] = {1, 2};
        iparm[7] = 2;
        int error = 0;
        for (int phase : {11, 22, 33, -1}) {
            pardiso(pt, &one, &one, &mtype, &phase, &lap.n, a.data(), ia.data(), ja.data(), nullptr,
                    &one, iparm, &zero, b.data(), x.data(), &error);
            if (error != 0)
                state.SkipWithError("PARDISO failed");
        }
    }
    report(state, lap.full_nonzeros(), lap.n);
}

// UMFPACK on the same full matrix (0-based; symmetric, so rows = columns).
void BM_UmfpackDirect(benchmark::State& state)
{
    const Laplacian lap(static_cast<int>(state.range(0)));
    std::vector<int> ia, ja;
    std::vector<double> a;
    lap.full_rows(ia, ja, a);
    for (int& v : ia)
        --v;
    for (int& v : ja)
        --v;
    std::vector<double> b(lap.n, 1.0), x(lap.n);
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    for (auto _ : state) {
        void *symbolic = nullptr, *numeric = nullptr;
        if (umfpack_di_symbolic(lap.n, lap.n, ia.data(), ja.data(), nullptr, &symbolic, control,
                                info) != UMFPACK_OK ||
            umfpack_di_numeric(ia.data(), ja.data(), a.data(), symbolic, &numeric, control, info) !=
                UMFPACK_OK ||
            umfpack_di_solve(UMFPACK_A, ia.data(), ja.data(), a.data(), x.data(), b.data(), numeric,
                             control, info) != UMFPACK_OK)
            state.SkipWithError("UMFPACK failed");
        umfpack_di_free_numeric(&numeric);
        umfpack_di_free_symbolic(&symbolic);
    }
    report(state, lap.full_nonzeros(), lap.n);
}

// The whole Corvex path on symmetric storage: sorted upper-triangle copy,
// the layer's expansion to the full matrix, UMFPACK.
void BM_Pardisosolver(benchmark::State& state)
{
    const Laplacian lap(static_cast<int>(state.range(0)));
    Fem_Matrix matrix;
    lap.store(matrix);
    std::vector<double> x(lap.n);
    fem_MSolver solver;
    for (auto _ : state) {
        QuietStdout quiet;
        solver.Pardisosolver_symmetric(&matrix, x.data(), 0, nullptr);
    }
    report(state, lap.full_nonzeros(), lap.n);
    matrix.matrix_clear();
}

// 316^2 ~ 1e5 and 500^2 = 2.5e5 unknowns.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(316)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_Mumpsolver)->Apply(sizes);
BENCHMARK(BM_DmumpsDirect)->Apply(sizes);
BENCHMARK(BM_PardisoLayer)->Apply(sizes);
BENCHMARK(BM_UmfpackDirect)->Apply(sizes);
BENCHMARK(BM_Pardisosolver)->Apply(sizes);

} // namespace
