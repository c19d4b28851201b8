// Time per step of the Jacobi-scaled conjugate gradients (dpcg) against
// Eigen's ConjugateGradient with the diagonal preconditioner, on the same
// 2-D five-point Laplacian and right-hand side. Both run a fixed number of
// steps (tolerance 0), so the figure to compare is "s_per_step".
#include "Fem_Matrix.h"
#include "fem_MSolver.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kSteps = 100;

// Five-point Laplacian on an m x m grid in symmetric storage (diagonal 4,
// -1 to the right and upper neighbours), rhs 1.
void fill_laplacian(int m, Fem_Matrix& a)
{
    const int n = m * m;
    a.initiation(n, 2 * m * (m - 1));
    int k = 0;
    for (int i = 0; i < n; ++i) {
        a.row_start[i] = k;
        a.diagonal[i] = 4.0;
        a.rhs[i] = 1.0;
        if ((i + 1) % m != 0) {
            a.col_index[k] = i + 1;
            a.terms[k++] = -1.0;
        }
        if (i + m < n) {
            a.col_index[k] = i + m;
            a.terms[k++] = -1.0;
        }
    }
    a.row_start[n] = k;
}

Eigen::SparseMatrix<double, Eigen::RowMajor> eigen_laplacian(int m)
{
    const int n = m * m;
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(5 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        entries.emplace_back(i, i, 4.0);
        if ((i + 1) % m != 0) {
            entries.emplace_back(i, i + 1, -1.0);
            entries.emplace_back(i + 1, i, -1.0);
        }
        if (i + m < n) {
            entries.emplace_back(i, i + m, -1.0);
            entries.emplace_back(i + m, i, -1.0);
        }
    }
    Eigen::SparseMatrix<double, Eigen::RowMajor> a(n, n);
    a.setFromTriplets(entries.begin(), entries.end());
    return a;
}

void set_step_counter(benchmark::State& state, long steps)
{
    state.counters["s_per_step"] = benchmark::Counter(
        static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_dpcg(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    Fem_Matrix a;
    fill_laplacian(m, a);
    std::vector<double> x(static_cast<std::size_t>(m) * m);
    fem_MSolver solver;
    long steps = 0;
    // The first solve scales the matrix in place; later ones scale by 1.
    for (auto _ : state) {
        solver.dpcg(&a, x.data(), 0.0, kSteps - 1, nullptr, false, nullptr);
        steps += solver.iterations;
    }
    std::fflush(stdout);
    set_step_counter(state, steps);
    a.matrix_clear();
}

void BM_eigen_cg_diagonal(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    const Eigen::SparseMatrix<double, Eigen::RowMajor> a = eigen_laplacian(m);
    const Eigen::VectorXd b = Eigen::VectorXd::Ones(a.rows());
    Eigen::ConjugateGradient<Eigen::SparseMatrix<double, Eigen::RowMajor>,
                             Eigen::Lower | Eigen::Upper, Eigen::DiagonalPreconditioner<double>>
        cg;
    cg.setMaxIterations(kSteps);
    cg.setTolerance(0.0);
    cg.compute(a);
    Eigen::VectorXd x(a.rows());
    long steps = 0;
    for (auto _ : state) {
        x = cg.solve(b);
        benchmark::DoNotOptimize(x.data());
        steps += cg.iterations();
    }
    set_step_counter(state, steps);
}

} // namespace

BENCHMARK(BM_dpcg)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_eigen_cg_diagonal)->Arg(1000)->Unit(benchmark::kMillisecond);
