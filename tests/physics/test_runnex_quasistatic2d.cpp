// runnex 2d on the time-harmonic electro-quasistatics ("qes") of a 10 x 2
// mm strip of a lossy dielectric between two electrodes: the left end
// grounded, the right one at V of phase p, V e^(jp) under the time factor
// e^(j omega t). The strip is uniform, so the potential V e^(jp) x / L is
// exact in P1. Every case also runs under `mpirun -n 2` with the one-rank
// answer.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kVolts = 10.0, kPhase = 60.0; // the right electrode, V and degrees
constexpr double kLength = 10e-3;              // m
constexpr int kColumns = 10;

std::string strip_json()
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "lossy strip", "version": "v1.1", "Unit": "mm", "ProblemType": "qes",
  "Frequency": 1e6,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "strip", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "lossy", "id": 1, "sigma": 1e-3, "eps_r": 4.0}]},
  "qes": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "electrode", "v_type": "scalar const", "value": )"
      << kVolts << R"(, "phase": )" << kPhase << "}}]}}}\n";
    return s.str();
}

// The strip run alone in one and on two ranks in two, with its requests.
void run_strip(const RunFolder& one, const RunFolder& two, const std::string& requests)
{
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh", grid_prbmsh(kColumns, 2, 10.0, 2.0));
        write_file(run->path() / "output/Kor.json", strip_json());
        write_file(run->path() / "output/postprocessing.json", requests);
    }
    const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "qes"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "qes"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
}

std::vector<double> field(const RunFolder& run, const char* name, int entry)
{
    return vtk_point_scalars(read_file(run.path() / ("output/Kor_" + std::string(name) + "_POST" +
                                                     std::to_string(entry) + "_0.vtk")),
                             name);
}

} // namespace

// The electrode of phase 60 degrees stands at its phasor: the potential at
// omega t = 0 is V cos p x / L, at omega t = -90 degrees (its imaginary
// part) V sin p x / L, and |E| is V / L. The electrode's real part was its
// amplitude V (the solve wrote it over the phasor), so the strip stood at
// 10 + 8.66j V, |E| 1323 V/m for 1000. The VTK file's 7 digits bound it.
TEST(RunnexQuasistatic2d, ElectrodeOfAPhaseStandsAtItsPhasorOnOneAndTwoRanks)
{
    RunFolder one, two;
    run_strip(one, two, R"({
  "postprocessing_1": {"type": "Field", "Field": {"name": "Potential"}},
  "postprocessing_2": {"type": "Field", "phase": -90, "Field": {"name": "Potential"}},
  "postprocessing_3": {"type": "Field", "Field": {"name": "ComplexMag_E"}}})");
    const double p = kPhase * std::numbers::pi / 180.0;
    for (const RunFolder* run : {&one, &two}) {
        SCOPED_TRACE(run == &one ? "alone" : "two ranks");
        const std::vector<double> re = field(*run, "Potential", 1),
                                  im = field(*run, "Potential", 2);
        const std::vector<double> e = field(*run, "ComplexMag_E", 3);
        ASSERT_EQ(re.size(), static_cast<std::size_t>((kColumns + 1) * 3));
        ASSERT_EQ(im.size(), re.size());
        ASSERT_EQ(e.size(), re.size());
        for (std::size_t id = 0; id < re.size(); ++id) {
            const double x = static_cast<double>(id % (kColumns + 1)) / kColumns;
            EXPECT_NEAR(re[id], kVolts * std::cos(p) * x, 1e-6 * kVolts) << "node " << id;
            EXPECT_NEAR(im[id], kVolts * std::sin(p) * x, 1e-6 * kVolts) << "node " << id;
            EXPECT_NEAR(e[id], kVolts / kLength, 1e-6 * kVolts / kLength) << "node " << id;
        }
    }
}

// The strip's time-averaged loss density is sigma |E|^2 / 2 = sigma V^2 /
// (2 L^2), real and imaginary parts of E together, and its loss P = V^2 G
// / 2 with G = sigma w t / L (t the 1 mm depth), the same at every
// "phase". The density took the real part alone (a quarter of it at 60
// degrees), and "qes" answered neither name. The tables' and the VTK
// file's 7 digits bound it.
TEST(RunnexQuasistatic2d, LossIsHalfSigmaTimesTheSquaredPhasorOnOneAndTwoRanks)
{
    RunFolder one, two;
    run_strip(one, two, R"({
  "postprocessing_1": {"type": "Field", "Field": {"name": "Ohmic_Loss"}},
  "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}},
  "postprocessing_3": {"type": "GlobalQuantity", "phase": 45, "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
    const double sigma = 1e-3, width = 2e-3, depth = 1e-3; // S/m, m, m
    const double density = sigma * kVolts * kVolts / (2.0 * kLength * kLength);
    const double loss = kVolts * kVolts * sigma * width * depth / (2.0 * kLength);
    for (const RunFolder* run : {&one, &two}) {
        SCOPED_TRACE(run == &one ? "alone" : "two ranks");
        const std::vector<double> q = field(*run, "Ohmic_Loss", 1);
        ASSERT_EQ(q.size(), static_cast<std::size_t>((kColumns + 1) * 3));
        for (std::size_t id = 0; id < q.size(); ++id)
            EXPECT_NEAR(q[id], density, 1e-6 * density) << "node " << id;
        for (const char* table : {"table_Total_OhmLoss_POST2.txt", "table_Total_OhmLoss_POST3.txt"})
            EXPECT_NEAR(last_number(read_file(run->path() / "output" / table)), loss, 1e-6 * loss)
                << table;
    }
}

// The strip's "energy" is the time average of its field's, eps |E|^2 / 4
// over the strip (|E| = V / L of the phasor) times the 1 mm depth, the same
// at every "phase". It was the energy of the field at omega t = theta,
// eps |E|^2 / 2 cos^2(theta + p): 1/2, 0 and 3/2 of the average at 0, 30
// and 90 degrees. The tables' 7 digits bound it.
TEST(RunnexQuasistatic2d, EnergyIsTheTimeAverageAtEveryPhaseOnOneAndTwoRanks)
{
    RunFolder one, two;
    run_strip(one, two, R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
  "postprocessing_2": {"type": "GlobalQuantity", "phase": 30, "GlobalQuantity": {"name": "energy"}},
  "postprocessing_3": {"type": "GlobalQuantity", "phase": 90, "GlobalQuantity": {"name": "energy"}}})");
    const double eps = 4.0 * 8.8541878176e-12; // F/m, the materials' eps0
    const double width = 2e-3, depth = 1e-3;   // m
    const double field = kVolts / kLength;
    const double energy = eps * field * field / 4.0 * kLength * width * depth;
    for (const RunFolder* run : {&one, &two}) {
        SCOPED_TRACE(run == &one ? "alone" : "two ranks");
        for (int entry = 1; entry <= 3; ++entry) {
            const std::string table = "table_energy_POST" + std::to_string(entry) + ".txt";
            EXPECT_NEAR(last_number(read_file(run->path() / "output" / table)), energy,
                        1e-6 * energy)
                << table;
        }
    }
}
