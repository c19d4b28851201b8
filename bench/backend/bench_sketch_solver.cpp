// The 2-D sketch solver on a closed rectilinear profile of 200 points with
// 400 constraints (an orientation and a length per side), the points
// displaced from the solution by up to 0.2.
#include "SketchSolver.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace kor::cadedit;

void SketchSolve200Points400Constraints(benchmark::State& state)
{
    // A square wave along x between y = 0 and y = 10, closed along y = 0.
    std::vector<Point> exact;
    for (int i = 0; i < 50; ++i) {
        const double x = 20.0 * i;
        exact.push_back({x, 0});
        exact.push_back({x, 10});
        exact.push_back({x + 10, 10});
        exact.push_back({x + 10, 0});
    }
    const std::size_t n = exact.size();
    std::vector<Constraint> constraints;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        Constraint orient;
        orient.Kind = exact[i].X == exact[j].X ? "vertical" : "horizontal";
        orient.Points = {static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)};
        constraints.push_back(orient);
        Constraint length;
        length.Kind = "distance";
        length.Points = orient.Points;
        length.Value = std::hypot(exact[j].X - exact[i].X, exact[j].Y - exact[i].Y);
        constraints.push_back(length);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-0.2, 0.2);
    std::vector<Point> start = exact;
    for (Point& p : start) {
        p.X += noise(rng);
        p.Y += noise(rng);
    }
    for (auto _ : state) {
        auto solved = SolveSketch({}, start, constraints);
        if (solved.err) {
            state.SkipWithError(solved.err.text().c_str());
            break;
        }
        benchmark::DoNotOptimize(solved.value.Points.data());
    }
}
BENCHMARK(SketchSolve200Points400Constraints)->Unit(benchmark::kMillisecond);

} // namespace
