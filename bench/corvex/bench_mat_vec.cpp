// Fem_Matrix::mat_vec on the 2-D five-point Laplacian (1000 x 1000 grid,
// 10^6 unknowns, symmetric storage), against a STREAM-style triad over
// arrays of the same order of size measured in the same run. Bytes moved
// count each array once: row starts, columns, values, diagonal, x and y.
#include "Fem_Matrix.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace {

constexpr int kGrid = 1000;           // unknowns per side
constexpr int kTriadLength = 1 << 23; // 3 x 64 MiB: far beyond the caches

// Upper triangle of the five-point stencil: 4 on the diagonal, -1 to the
// right and upper neighbours.
void build_laplacian(Fem_Matrix& m, int side)
{
    const int n = side * side;
    const int upper = 2 * n - 2 * side; // (side - 1) * side pairs in each direction
    m.initiation(n, upper);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        m.row_start[i] = k;
        m.diagonal[i] = 4.0;
        if ((i + 1) % side != 0) {
            m.col_index[k] = i + 1;
            m.terms[k++] = -1.0;
        }
        if (i + side < n) {
            m.col_index[k] = i + side;
            m.terms[k++] = -1.0;
        }
    }
    m.row_start[n] = k;
}

long peak_rss_bytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L; // kilobytes on Linux
}

// Shortest wall time of a few repetitions of f, in seconds.
template <class F> double best_seconds(int repetitions, F f)
{
    double best = 1e30;
    for (int rep = 0; rep < repetitions; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        f();
        benchmark::ClobberMemory();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

void triad(std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c)
{
    double* __restrict pa = a.data();
    const double* __restrict pb = b.data();
    const double* __restrict pc = c.data();
    const double s = 3.0;
    const std::size_t count = a.size();
    for (std::size_t i = 0; i < count; ++i)
        pa[i] = pb[i] + s * pc[i];
    benchmark::DoNotOptimize(pa);
}

void BM_MatVecLaplacian2D(benchmark::State& state)
{
    // Google Benchmark calls this function several times: the memory figures
    // come from the first call, before any triad array existed.
    static const long baseline = peak_rss_bytes();
    Fem_Matrix m;
    build_laplacian(m, kGrid);
    const int n = m.dim;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i)
        x[i] = 1.0 + 1e-6 * i;
    static const long peak = peak_rss_bytes();

    for (auto _ : state) {
        m.mat_vec(n, x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }

    const double bytes = sizeof(int) * (n + 1.0) + (sizeof(int) + sizeof(double)) * m.size +
                         3.0 * sizeof(double) * n; // diagonal, x, y
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    // Both rates are the best of rounds that alternate the two kernels, so
    // that load from other processes hits both alike.
    std::vector<double> a(kTriadLength, 0.0), b(kTriadLength, 1.0), c(kTriadLength, 2.0);
    double mat_vec_bw = 0.0, triad_bw = 0.0;
    for (int round = 0; round < 5; ++round) {
        const double t_mv = best_seconds(10, [&] { m.mat_vec(n, x.data(), y.data()); });
        const double t_triad = best_seconds(3, [&] { triad(a, b, c); });
        mat_vec_bw = std::max(mat_vec_bw, bytes / t_mv);
        triad_bw = std::max(triad_bw, 3.0 * sizeof(double) * kTriadLength / t_triad);
    }
    state.counters["best_GB/s"] = mat_vec_bw * 1e-9;
    state.counters["triad_GB/s"] = triad_bw * 1e-9;
    state.counters["ratio_to_triad"] = mat_vec_bw / triad_bw;
    // Peak resident memory before the triad arrays exist, per non-zero of
    // the full matrix (diagonal plus both triangles): of the whole process,
    // and the growth from building the matrix and its two vectors.
    const double nonzeros = n + 2.0 * m.size;
    state.counters["peak_B_per_nnz"] = peak / nonzeros;
    state.counters["matrix_B_per_nnz"] = (peak - baseline) / nonzeros;
    m.matrix_clear();
}
BENCHMARK(BM_MatVecLaplacian2D)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Triad(benchmark::State& state)
{
    std::vector<double> a(kTriadLength, 0.0), b(kTriadLength, 1.0), c(kTriadLength, 2.0);
    for (auto _ : state) {
        triad(a, b, c);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(3 * sizeof(double)) * kTriadLength *
                            state.iterations());
}
BENCHMARK(BM_Triad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
