// The round wire's skin resistance at delta = a / 10 (25.3 Hz; the Bessel
// ratio R_ac / R_dc = 5.259, a / (2 delta) = 5 its leading term) by the
// eddy-current extraction, too slow at the needed resolution for a unit
// test. The wire of the extraction tests (radius 1 m, 1e6 S/m) with a
// graded skin layer (steps of delta / 8 at the surface to delta / 2.5
// four skin depths in), six axial cells of delta / n each, on a section of
// the given sides; each iteration is the extraction at 1e-4 Hz (R_dc) and
// at 25.3 Hz (R_ac). Arguments: sides, n. Counters: the ratio, the Bessel
// ratio, the relative error against it and the tetrahedra.
// Run with OMP_NUM_THREADS=1 on a quiet machine.
#include "round_wire.h"

#include "Fem3d_Mesh.h"
#include "fem3d_ElementList.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const std::vector<double> kGradedNodes = {0.0,  0.3,  0.5,  0.6,  0.67, 0.73,  0.78,   0.82, 0.86,
                                          0.89, 0.92, 0.94, 0.96, 0.975, 0.9875, 1.0, 1.5};

void BM_ThinSkinWireResistance(benchmark::State& state)
{
    const int sides = static_cast<int>(state.range(0));
    const double cells_per_delta = static_cast<double>(state.range(1));
    const double delta = voluna_test::kWireRadius / 10.0;
    const double frequencies[2] = {1e-4, voluna_test::wire_frequency(delta)};
    double ratio = 0.0;
    long elements = 0;
    for (auto _ : state) {
        double r[2] = {};
        for (int k = 0; k < 2; ++k) {
            voluna_test::Wire w =
                voluna_test::round_wire(6.0 * delta / cells_per_delta, 6, frequencies[k], kGradedNodes, sides);
            if (voluna_test::run_extraction(*w.ports) != 0) {
                state.SkipWithError("the extraction failed");
                return;
            }
            r[k] = w.ports->complex_entry(0, 0).imag();
            elements = w.ports->mesh->elements->count;
        }
        ratio = r[1] / r[0];
    }
    const double expected = voluna_test::bessel_ratio(voluna_test::kWireRadius, delta);
    state.counters["ratio"] = ratio;
    state.counters["bessel"] = expected;
    state.counters["error"] = ratio / expected - 1.0;
    state.counters["tetrahedra"] = static_cast<double>(elements);
}

BENCHMARK(BM_ThinSkinWireResistance)
    ->Args({24, 7})
    ->Args({48, 7})
    ->Args({48, 14})
    ->Args({48, 28})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
