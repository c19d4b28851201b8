// Kriging fit and prediction for 200 sites in 3 dimensions, against a plain
// dense Cholesky solve of the same correlation matrix (the floor of one
// objective evaluation).
#include "Kriging.h"
#include "quiet_stdout.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Both sizes are used as loop bounds and strides below, so the flat arrays depend on them.
constexpr int kSites = 200;
constexpr int kDim = 3;

// S is flat, site after site: the coordinates of site j are at S[3 * j] to S[3 * j + 2], and Y[j]
// is the value there.
struct Samples {
    std::vector<double> S, Y;
};

Samples make_samples()
{
    // The fixed seed gives every benchmark in a run the same sites, so the fits and solves work on
    // equal data.
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Samples s;
    for (int j = 0; j < kSites; ++j) {
        const double x = unit(gen), y = unit(gen), z = unit(gen);
        s.S.insert(s.S.end(), {x, y, z});
        s.Y.push_back(std::sin(3.0 * x) + std::cos(2.0 * y) + z * z);
    }
    return s;
}

using ombrelix_bench::QuietStdout;

Kriging fitted_model()
{
    const Samples s = make_samples();
    Kriging model;
    model.setInput(kDim, kSites, s.S, s.Y);
    // One start value and one pair of bounds per dimension, the same as in BM_KrigingFit, so the
    // other benchmarks use the model that the timed fit produces.
    std::vector<double> theta0(kDim, 10.0), lo(kDim, 0.1), up(kDim, 20.0);
    QuietStdout quiet;
    model.dacefit(CorrGauss, RegPoly1, &theta0, &lo, &up);
    return model;
}

// The fit's data, built as dacefit builds it from the normalised sites.
Kriging::Para fit_para(Kriging& model)
{
    Kriging::Para para;
    para.correlationType = CorrGauss;
    para.regressionType = RegPoly1;
    para.Y = model.Y;
    para.F = model.regpoly1(model.S);
    for (int i = 0; i < kSites; ++i)
        for (int j = i + 1; j < kSites; ++j) {
            // Pair q takes 3 entries in differences and 2 in pairs, in the order (0,1), (0,2) and
            // so on. Both must grow together, as correlation_matrix finds the sites of r[q] at
            // pairs[2 * q] and pairs[2 * q + 1].
            for (int k = 0; k < kDim; ++k)
                para.differences.push_back(model.S[i * kDim + k] - model.S[j * kDim + k]);
            para.pairs.insert(para.pairs.end(), {i, j});
        }
    // 200 * 199 / 2 = 19900, the number of times the inner loop body above runs.
    para.pairCount = kSites * (kSites - 1) / 2;
    return para;
}

Eigen::MatrixXd correlation_matrix(Kriging& model, const Kriging::Para& para)
{
    const std::vector<double> r = model.corrgauss(para.pairCount, model.theta, para.differences);
    // The diagonal is raised by 210 times the double epsilon, about 4.7e-14, which keeps the
    // factorisation away from a pivot lost to rounding when sites correlate strongly.
    Eigen::MatrixXd R = Eigen::MatrixXd::Identity(kSites, kSites) * (1.0 + (kSites + 10) * 0x1p-52);
    for (int q = 0; q < para.pairCount; ++q) {
        // Each pair is stored once with i < j, so it is written to both triangles to make R
        // symmetric.
        R(para.pairs[2 * q], para.pairs[2 * q + 1]) = r[q];
        R(para.pairs[2 * q + 1], para.pairs[2 * q]) = r[q];
    }
    return R;
}

void BM_KrigingFit(benchmark::State& state)
{
    const Samples s = make_samples();
    for (auto _ : state) {
        // A new model per iteration makes each fit start from theta0 instead of an earlier result.
        // Setting the input is part of the measured time.
        Kriging model;
        model.setInput(kDim, kSites, s.S, s.Y);
        std::vector<double> theta0(kDim, 10.0), lo(kDim, 0.1), up(kDim, 20.0);
        QuietStdout quiet;
        model.dacefit(CorrGauss, RegPoly1, &theta0, &lo, &up);
        benchmark::DoNotOptimize(model.gamma.data());
    }
}
BENCHMARK(BM_KrigingFit)->Unit(benchmark::kMillisecond);

void BM_KrigingObjective(benchmark::State& state)
{
    // The fit and its data are prepared outside the loop, so only one evaluation at the fitted
    // theta is timed per iteration.
    Kriging model = fitted_model();
    const Kriging::Para para = fit_para(model);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.objFunc(model.theta, para));
}
BENCHMARK(BM_KrigingObjective)->Unit(benchmark::kMicrosecond);

void BM_KrigingPredict(benchmark::State& state)
{
    Kriging model = fitted_model();
    // The point lies inside the unit cube the sites were drawn from, so this is interpolation.
    const std::vector<double> x = {0.3, 0.6, 0.2};
    for (auto _ : state)
        benchmark::DoNotOptimize(model.predict(x));
}
BENCHMARK(BM_KrigingPredict)->Unit(benchmark::kMicrosecond);

void BM_DenseCholeskySolve(benchmark::State& state)
{
    Kriging model = fitted_model();
    const Eigen::MatrixXd R = correlation_matrix(model, fit_para(model));
    const Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(model.Y.data(), kSites);
    for (auto _ : state) {
        // The factorisation is repeated in each iteration and timed together with the solve;
        // building R is not.
        const Eigen::LLT<Eigen::MatrixXd> llt(R);
        Eigen::VectorXd x = llt.solve(y);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_DenseCholeskySolve)->Unit(benchmark::kMicrosecond);

// For reference: the simplicial sparse factorisation of the same (full) R.
void BM_SparseCholeskySolve(benchmark::State& state)
{
    Kriging model = fitted_model();
    const Eigen::SparseMatrix<double> R = correlation_matrix(model, fit_para(model)).sparseView();
    const Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(model.Y.data(), kSites);
    for (auto _ : state) {
        // Only the upper triangle is read, and the natural ordering leaves rows and columns in
        // place. A full matrix has no zeros for a reordering to exploit.
        const Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Upper,
                                   Eigen::NaturalOrdering<int>>
            llt(R);
        Eigen::VectorXd x = llt.solve(y);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_SparseCholeskySolve)->Unit(benchmark::kMicrosecond);

} // namespace
