// The 3-D transient magnetics ("qmst") run by the built runnex: the slab of
// transient_slab.h under a step of surface field, of copper and of
// saturable iron (the Newton steps), saves every time point and its step
// table, and under mpirun -n 2 writes the same table and .korres as alone;
// the h-oriented steps of a current-driven ring in air likewise, linear
// and with a saturating B-H curve, and of a voltage-driven one above the
// shared size, its blocks assembled by the two ranks, and the e-oriented
// steps of a voltage-driven ring and of a magnet in tetrahedra among
// prisms (the magnet in magnetostatics too), shared likewise; Planix's
// transient slab extruded into 3-D stores the 2-D run's energy per unit
// depth; a stranded coil (no conductivity) stores the magnetostatic energy
// of its density at every step, alone and on two ranks. The slab's eddy
// current density at every step follows the diffusion series, and the
// ring's J carries its current in the magnetic dual formulations; the
// static state of a saturable sphere beside a coil by Newton passes
// against the fixed point; the h-oriented steps refuse an imposed field.
#include "box_mesh.h"
#include "replace_once.h"
#include "ring_mesh.h"
#include "runnex_runs.h"
#include "transient_slab.h"
#include "vtk_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace runnex_test;

namespace {

voluna_test::TransientSlab small_slab()
{
    voluna_test::TransientSlab c;
    c.layers = 8;
    c.steps = 5;
    c.dt = voluna_test::slab_time_constant() / 10.0;
    return c;
}

void write_slab(const RunFolder& run, const voluna_test::TransientSlab& c)
{
    voluna_test::write_transient_slab_prbmsh((run.path() / "output/Kor.prbmsh").string(), c);
    write_file(run.path() / "output/Kor.json", voluna_test::transient_slab_json(c));
}

// B = mu0 H + 1.5 T (2 / pi) atan(H / 150 A/m) as a B-H table.
std::string iron_curve()
{
    const double h[] = {0, 50, 100, 200, 400, 800, 1500, 3000, 6000, 12000, 50000, 2e5, 1e6, 4e6};
    std::string hs, bs;
    char v[64];
    for (std::size_t i = 0; i < std::size(h); ++i) {
        std::snprintf(v, sizeof v, "%s%.17g", i ? ", " : "", h[i]);
        hs += v;
        std::snprintf(v, sizeof v, "%s%.17g", i ? ", " : "",
                      1.2566370614359e-6 * h[i] +
                          3.0 / 3.141592653589793 * std::atan(h[i] / 150.0));
        bs += v;
    }
    return R"({"bh_curve": {"num": 14, "H": [)" + hs + R"(], "B": [)" + bs + "]}}";
}

// A block per time point in the .korres; the rank table and file are the
// one-rank ones.
TEST(RunnexTransient3d, SlabStepsAloneAndOnTwoRanks)
{
    for (const bool saturable : {false, true}) {
        SCOPED_TRACE(saturable ? "saturable iron" : "copper");
        voluna_test::TransientSlab c = small_slab();
        if (saturable) {
            c.mu_r = iron_curve();
            c.field = "2e4*(t>1e-12)";
        }
        RunFolder one, two;
        write_slab(one, c);
        write_slab(two, c);
        const Outcome alone = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "qmst"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const std::string korres = read_file(one.path() / "output/Kor1.korres");
        ASSERT_FALSE(korres.empty());
        EXPECT_EQ(count_of(korres, "\nLABEL "), 6u);
        const std::string table = read_file(one.path() / "output/table_Circuit_Current.txt");
        EXPECT_EQ(table.substr(0, 4), "6 0\n");
        EXPECT_EQ(count_of(table, "\n"), 6u);
        const Outcome ranks =
            run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "qmst"}, 300);
        ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
        EXPECT_EQ(read_file(two.path() / "output/Kor1.korres"), korres);
        EXPECT_EQ(read_file(two.path() / "output/table_Circuit_Current.txt"), table);
    }
}

} // namespace

namespace {

constexpr double kSlabField = 1000.0; // A/m, the surface field the slab's steps hold

// The diffusion series of the slab's step of surface field H0 (z across
// the slab, 0 <= z <= d):
//   H_x(z, t) = H0 (1 - sum_(n odd) 4 / (n pi) sin(n pi z / d) a_n(t)),
//   J_y = dH_x / dz = -(4 H0 / d) sum_(n odd) cos(n pi z / d) a_n(t),
// a_n = exp(-n^2 t / tau). Backward Euler steps each mode by 1 / (1 + n^2
// dt / tau): after k steps of dt, a_n = (1 + n^2 dt / tau)^-k.
struct SlabSeries {
    double dt = 0.0;             // s, the step
    bool backward_euler = false; // the steps' decay, else the exponential
    double decay(int n, int k) const
    {
        const double rate = n * n / voluna_test::slab_time_constant();
        return backward_euler ? std::pow(1.0 + rate * dt, -k) : std::exp(-rate * k * dt);
    }
    // H_x (A/m) at z (m) after k steps.
    double field(double z, int k) const
    {
        double sum = 0.0;
        for (int n = 1; n < 4000; n += 2)
            sum += 4.0 / (n * std::numbers::pi) *
                   std::sin(n * std::numbers::pi * z / voluna_test::kSlabThickness) * decay(n, k);
        return kSlabField * (1.0 - sum);
    }
    // J_y (A/m^2) at z (m) after k steps.
    double current(double z, int k) const
    {
        double sum = 0.0;
        for (int n = 1; n < 4000; n += 2)
            sum += std::cos(n * std::numbers::pi * z / voluna_test::kSlabThickness) * decay(n, k);
        return -4.0 * kSlabField / voluna_test::kSlabThickness * sum;
    }
};

// The volume means of J_y (A/m^2) over the slab's layers of cells.
std::vector<double> layer_means(const Cells& J, int layers)
{
    const double h = 1e3 * voluna_test::kSlabThickness / layers; // mm
    std::vector<double> sum(static_cast<std::size_t>(layers), 0.0), volume(sum);
    for (std::size_t c = 0; c < J.value.size(); ++c) {
        const auto layer = static_cast<std::size_t>(
            std::clamp(static_cast<int>(J.centre[c][2] / h), 0, layers - 1));
        sum[layer] += J.value[c][1] * J.volume[c];
        volume[layer] += J.volume[c];
    }
    for (std::size_t l = 0; l < sum.size(); ++l)
        sum[l] /= volume[l];
    return sum;
}

// The largest |J - (0, J_y(z), 0)| over the cells after k steps, J_y of
// the series at each cell's centre.
double largest_cell_error(const Cells& J, const SlabSeries& series, int k)
{
    double worst = 0.0;
    for (std::size_t c = 0; c < J.value.size(); ++c) {
        const Vector exact{0.0, series.current(1e-3 * J.centre[c][2], k), 0.0};
        worst = std::max(worst, std::sqrt(norm2({J.value[c][0] - exact[0], J.value[c][1] - exact[1],
                                                 J.value[c][2] - exact[2]})));
    }
    return worst;
}

std::string field_file(const RunFolder& run, const char* name, int entry, int step)
{
    return (run.path() / ("output/Kor_" + std::string(name) + "_POST" + std::to_string(entry) +
                          "_" + std::to_string(step) + ".vtk"))
        .string();
}

} // namespace

// The slab's step of surface field in 80 steps of tau / 80 on 20 layers
// (h = 0.5 mm): J of every step is sigma E, E the rate (previous - current)
// / dt of the step's a + grad v, and follows the diffusion series.
// - At rest (the first record, without a step before it) J is 0.
// - At t = tau / 8, tau / 4, tau / 2 and tau the layers' mean J_y are those
//   of the series of the backward-Euler decay within 0.5 % of the surface's
//   J_y (0.20 % measured: the spatial error, second order in h; 0.78 % on
//   10 layers, 0.05 % on 40), and those of the exponential within the
//   first-order error of the steps (3.6 %, 1.9 %, 0.77 % and 0.64 %
//   measured; halved by half the step).
// - Every cell's J is the series' (0, J_y, 0) at its centre within 7 % of
//   the surface's J_y (5.8 % measured: the centre value of first-order edge
//   elements, first order in h).
// - E is J / sigma and D is eps0 E, cell by cell, to the files' seven
//   digits.
// E, D and J were refused ("not available in this build"). Under mpirun -n
// 2 rank 0 solves and post-processes, says so, and writes the same J files.
TEST(RunnexTransient3d, SlabCurrentDensityFollowsTheDiffusionSeries)
{
    constexpr int kLayers = 20, kSteps = 80;
    voluna_test::TransientSlab c;
    c.layers = kLayers;
    c.steps = kSteps;
    c.dt = voluna_test::slab_time_constant() / kSteps;
    const std::string every_step = R"("sequence": true, "Parameters": {"num": 1, "items": [
      {"name": "time", "sample_id": [1, )" +
                                   std::to_string(kSteps + 1) + R"(], "every_k_slice": 1}]})";
    const std::string twentieth =
        R"("Parameters": {"num": 1, "items": [{"name": "time", "sample_id": 21}]})";
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_slab(*run, c);
        write_file(run->path() / "output/postprocessing.json",
                   R"({"postprocessing_1": {"type": "Field", "Field": {"name": "J_Field"}, )" +
                       every_step + R"(},
  "postprocessing_2": {"type": "Field", "Field": {"name": "E_Field"}, )" +
                       twentieth + R"(},
  "postprocessing_3": {"type": "Field", "Field": {"name": "D_Field"}, )" +
                       twentieth + "}}");
    }
    const std::vector<std::string> args{"--quiet", "3d", "output/Kor", "qmst"};
    const Outcome alone = run_runnex(one.path(), args);
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;

    const Cells rest = read_cells(field_file(one, "J_Field", 1, 0), "J_Field");
    ASSERT_FALSE(rest.value.empty());
    for (const Vector& J : rest.value)
        EXPECT_EQ(J, (Vector{0.0, 0.0, 0.0}));
    const SlabSeries stepped{c.dt, true}, exact{c.dt, false};
    const double h = voluna_test::kSlabThickness / kLayers;
    const struct {
        int step;
        double tolerance; // against the exponential decay
    } samples[] = {{10, 0.05}, {20, 0.025}, {40, 0.01}, {80, 0.01}};
    for (const auto& sample : samples) {
        const int k = sample.step;
        SCOPED_TRACE(testing::Message() << "t = " << k << " dt");
        const Cells J = read_cells(field_file(one, "J_Field", 1, k), "J_Field");
        const std::vector<double> means = layer_means(J, kLayers);
        const double surface = std::fabs(stepped.current(0.0, k));
        double worst = 0.0, worst_exact = 0.0;
        for (int l = 0; l < kLayers; ++l) {
            const auto layer_mean = [&](const SlabSeries& s) {
                return (s.field((l + 1) * h, k) - s.field(l * h, k)) / h;
            };
            worst = std::max(worst,
                             std::fabs(means[static_cast<std::size_t>(l)] - layer_mean(stepped)));
            worst_exact = std::max(
                worst_exact, std::fabs(means[static_cast<std::size_t>(l)] - layer_mean(exact)));
        }
        EXPECT_LT(worst, 5e-3 * surface);
        EXPECT_LT(worst_exact, sample.tolerance * surface);
        EXPECT_LT(largest_cell_error(J, stepped, k), 0.07 * surface);
    }

    const Cells J = read_cells(field_file(one, "J_Field", 1, 20), "J_Field");
    const Cells E = read_cells(field_file(one, "E_Field", 2, 20), "E_Field");
    const Cells D = read_cells(field_file(one, "D_Field", 3, 20), "D_Field");
    // The spreads over the largest |J| and |E|, scaled to the largest |E| and |D|.
    constexpr double kEps0 = 8.8541878176e-12;
    EXPECT_LT(cells_spread(E, J, 1.0 / voluna_test::kSlabSigma) * voluna_test::kSlabSigma, 1e-6);
    EXPECT_LT(cells_spread(D, E, kEps0) / kEps0, 1e-6);

    const Outcome shared = run_runnex_ranks(two.path(), 2, args, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    EXPECT_NE(shared.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos)
        << shared.out;
    for (const auto& sample : samples)
        EXPECT_EQ(read_file(field_file(two, "J_Field", 1, sample.step)),
                  read_file(field_file(one, "J_Field", 1, sample.step)))
            << "t = " << sample.step << " dt";
}

namespace {

// The h-oriented ("dual") steps of a ring (1 <= r <= 2 m, 1 m high, 1 S/m)
// in a shell of air, 1 A through its cross-section (or, of the source kind
// "Voltage", the ring's unit source field scaled by 1), the ring's
// permeability `mu` ("mu_r": a number or a B-H curve).
std::string h_ring_json(const std::string& mu, const std::string& source = "Current")
{
    std::string walls;
    for (int side = 1; side <= 4; ++side)
        walls += std::string(side > 1 ? ", " : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    return R"({"title": "ring", "Unit": "m", "ProblemType": "qmst", "Frequency": 50,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, "mu_r": )" +
           mu + R"(, "sigma": 1.0},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  "qmst": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct",
      "time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0}}},
    "Boundary Condition": {"num": 4, "items": [)" +
           walls + R"(]},
    "Source": {"num": 1, "items": [{")" +
           source + R"(": {"name": "ring", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}}})";
}

} // namespace

// Every time point saved, and the same .korres on two ranks: the linear
// steps, and the fixed-point steps of a saturating B-H curve.
TEST(RunnexTransient3d, HOrientedRingStepsAloneAndOnTwoRanks)
{
    const std::string curve =
        R"({"bh_curve": {"num": 6, "H": [0, 0.1, 0.3, 1, 10, 1000], "B": [0, 1e-4, 2e-4, 3e-4, 1e-3, 0.01]}})";
    for (const std::string& mu : {std::string("1.0"), curve}) {
        SCOPED_TRACE(mu);
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            voluna_test::write_ring_prbmsh((run->path() / "output/Kor.prbmsh").string(), 1.0, 2.0,
                                           1.0, 2, 24, 2, false, 0.5);
            write_file(run->path() / "output/Kor.json", h_ring_json(mu));
        }
        const Outcome alone = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "qmst"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const std::string korres = read_file(one.path() / "output/Kor0.korres");
        ASSERT_FALSE(korres.empty()) << alone.out;
        EXPECT_EQ(count_of(korres, "\nLABEL "), 4u);
        const Outcome ranks =
            run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "qmst"}, 300);
        ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
        EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), korres);
    }
}

namespace {

// The current (A) through the ring's section and its loss (W) of the J
// cells of the ring's two domains (1 and 2): the volume form sum J_phi V /
// (2 pi r) of the section's current and sum |J|^2 V / sigma; the largest
// |J| in the air (domain 3).
struct RingCurrent {
    double current = 0.0, loss = 0.0, in_air = 0.0;
};

RingCurrent ring_current(const Cells& J, double sigma)
{
    RingCurrent r;
    for (std::size_t c = 0; c < J.value.size(); ++c) {
        if (J.domain[c] == 3) {
            r.in_air = std::max(r.in_air, std::sqrt(norm2(J.value[c])));
            continue;
        }
        const double x = J.centre[c][0], y = J.centre[c][1], radius = std::hypot(x, y);
        const double phi = (x * J.value[c][1] - y * J.value[c][0]) / radius;
        r.current += phi * J.volume[c] / (2.0 * std::numbers::pi * radius);
        r.loss += norm2(J.value[c]) * J.volume[c] / sigma;
    }
    return r;
}

} // namespace

// The ring of h_ring_json at 2 S/m (the mesh in millimetres: 1 <= r <= 2
// mm, 1 mm high) carrying 1 A in the magnetic dual formulations, H = grad
// phi + h: the magnetostatic scalar potential ("ms", the steady-current
// pre-solve's field), the eddy currents at 1 mHz ("qms") and the settled
// steps ("qmst", three of 0.1 s). Its J = curl h carries the 1 A through the
// section within 0.5 % (0.25 % measured: the centre values of 24 sectors)
// and loses at least the direct current's I^2 2 pi / (sigma h ln 2) and
// within 2 % of it (1.2 % measured in ms and qms, 1.35 % in the steps: the
// field-strength form bounds the loss from above); the air carries none;
// at 90 degrees the slow eddy currents carry nothing; E = J / sigma (to the
// files' digits). E and J were refused ("not available in this build").
// Under mpirun -n 2 rank 0 solves and post-processes, says so, and writes
// the same J files.
TEST(RunnexTransient3d, HOrientedRingCarriesItsCurrentInTheMagneticDuals)
{
    constexpr double kSigma = 2.0;
    const double dc_loss = 2.0 * std::numbers::pi / (kSigma * 1e-3 * std::log(2.0));
    for (const std::string code : {"ms", "qms", "qmst"}) {
        SCOPED_TRACE(code);
        const bool steps = code == "qmst";
        std::string json = h_ring_json("1.0");
        test_support::replace_once(json, R"("sigma": 1.0})", R"("sigma": 2.0})", "the ring");
        std::string requests;
        if (steps) {
            requests = R"({"postprocessing_1": {"type": "Field", "Field": {"name": "J_Field"},
    "sequence": true, "Parameters": {"num": 1, "items": [
      {"name": "time", "sample_id": [1, 4], "every_k_slice": 1}]}},
  "postprocessing_2": {"type": "Field", "Field": {"name": "E_Field"},
    "Parameters": {"num": 1, "items": [{"name": "time", "sample_id": 4}]}}})";
        } else {
            test_support::replace_once(json, R"("ProblemType": "qmst", "Frequency": 50)",
                                       R"("ProblemType": ")" + code + R"(", "Frequency": 0.001)",
                                       "the ring");
            test_support::replace_once(json, R"("qmst": {)", "\"" + code + "\": {", "the ring");
            test_support::replace_once(json, R"(,
      "time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})",
                                       "", "the ring");
            requests = R"({"postprocessing_1": {"type": "Field", "Field": {"name": "J_Field"}},
  "postprocessing_2": {"type": "Field", "phase": 90, "Field": {"name": "J_Field"}})";
            requests += code == "qms" ? R"(,
  "postprocessing_3": {"type": "Field", "Field": {"name": "E_Field"}}})"
                                      : "}";
        }
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            voluna_test::write_ring_prbmsh((run->path() / "output/Kor.prbmsh").string(), 1.0, 2.0,
                                           1.0, 2, 24, 2, false, 0.5);
            write_file(run->path() / "output/Kor.json", json);
            write_file(run->path() / "output/postprocessing.json", requests);
        }
        const std::vector<std::string> args{"--quiet", "3d", "output/Kor", code};
        const Outcome alone = run_runnex(one.path(), args);
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        // The steps' records after the first (below); the others' one record.
        std::vector<std::string> files;
        for (int k = 1; k <= 3 && steps; ++k)
            files.push_back(field_file(one, "J_Field", 1, k));
        if (!steps)
            files.push_back(field_file(one, "J_Field", 1, 0));
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const RingCurrent r = ring_current(read_cells(file, "J_Field"), kSigma);
            EXPECT_NEAR(r.current, 1.0, 5e-3);
            EXPECT_GE(r.loss, dc_loss);
            EXPECT_LT(r.loss, 1.02 * dc_loss);
            EXPECT_EQ(r.in_air, 0.0);
        }
        // The steps' first record holds the state at t = 0+, its current at
        // the surface: the same 1 A (it read 2 A: the post-processing added
        // its source part a second time).
        if (steps) {
            const RingCurrent rest =
                ring_current(read_cells(field_file(one, "J_Field", 1, 0), "J_Field"), kSigma);
            EXPECT_NEAR(rest.current, 1.0, 5e-3);
        }
        if (!steps) {
            const RingCurrent quadrature =
                ring_current(read_cells(field_file(one, "J_Field", 2, 0), "J_Field"), kSigma);
            EXPECT_LT(std::fabs(quadrature.current), 1e-6);
        }
        if (code != "ms") {
            const Cells J = read_cells(files.back(), "J_Field");
            const Cells E =
                read_cells(field_file(one, "E_Field", steps ? 2 : 3, steps ? 3 : 0), "E_Field");
            // Over the largest |J|, scaled to the largest |E|.
            EXPECT_LT(cells_spread(E, J, 1.0 / kSigma) * kSigma, 1e-6);
        }
        const Outcome shared = run_runnex_ranks(two.path(), 2, args, 300);
        ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
        EXPECT_NE(shared.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos)
            << shared.out;
        for (const std::string& file : files) {
            const std::string name = fs::path(file).filename().string();
            EXPECT_EQ(read_file(two.path() / "output" / name), read_file(file)) << name;
        }
    }
}

namespace {

// The ring as a winding (no eddy currents of its own) driven through its
// cross-section by 1e5 V ("Voltage", with its circuit row) or by 1e4 A
// ("Current"), in a shell of `around` ("mu_r": a number or a B-H curve),
// stepped by the e-oriented form.
std::string coil_ring_json(const std::string& around, const std::string& source)
{
    std::string walls;
    for (int side = 1; side <= 4; ++side)
        walls += std::string(side > 1 ? ", " : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    return R"({"title": "ring", "Unit": "m", "ProblemType": "qmst", "Frequency": 50,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, "mu_r": 1.0, "sigma": 1.0},
     {"name": "iron", "id": 2, "mu_r": )" +
           around + R"(, "sigma": 0.0}]},
  "qmst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct",
      "time": {"apply": true, "dt": 2e-4, "steps": 4, "initial value": 0}}},
    "Boundary Condition": {"num": 4, "items": [)" +
           walls + R"(]},
    "Source": {"num": 1, "items": [{")" +
           source + R"(": {"name": "ring", "value": )" + (source == "Voltage" ? "1e5" : "1e4") +
           R"(, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}}})";
}

} // namespace

// A voltage- and a current-driven winding, linear and through the Newton
// steps (a straight B-H curve): every time point saved (the e-oriented
// form's Kor1.korres), and two ranks write the one-rank .korres and
// circuit-current table.
TEST(RunnexTransient3d, CoilDrivenRingStepsAloneAndOnTwoRanks)
{
    const std::string straight =
        R"({"bh_curve": {"num": 3, "H": [0, 1e2, 1e4], "B": [0, 1.2566370614359e-1, 1.2566370614359e1]}})";
    for (const auto& [around, source] :
         {std::pair{std::string("1000.0"), std::string("Voltage")},
          std::pair{straight, std::string("Voltage")},
          std::pair{std::string("1000.0"), std::string("Current")}}) {
        SCOPED_TRACE(around + " " + source);
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            voluna_test::write_ring_prbmsh((run->path() / "output/Kor.prbmsh").string(), 1000.0,
                                           2000.0, 1000.0, 2, 24, 2, false, 500.0);
            write_file(run->path() / "output/Kor.json", coil_ring_json(around, source));
        }
        const Outcome alone = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "qmst"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const std::string korres = read_file(one.path() / "output/Kor1.korres");
        ASSERT_FALSE(korres.empty()) << alone.out;
        EXPECT_EQ(count_of(korres, "\nLABEL "), 5u);
        const std::string table = read_file(one.path() / "output/table_Circuit_Current.txt");
        // Voltage: the head line, the count line, time 0 and four steps;
        // Current: the count line and four steps.
        EXPECT_EQ(count_of(table, "\n"), source == "Voltage" ? 4u + 3u : 4u + 1u) << table;
        const Outcome ranks =
            run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "qmst"}, 300);
        ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
        EXPECT_EQ(read_file(two.path() / "output/Kor1.korres"), korres);
        EXPECT_EQ(read_file(two.path() / "output/table_Circuit_Current.txt"), table);
    }
}

namespace {

// The last "<what>: <key> = <value>" of out (0 when there is none).
double last_value(const std::string& out, const std::string& key)
{
    const std::size_t at = out.rfind(key);
    return at == std::string::npos ? 0.0 : std::stod(out.substr(at + key.size()));
}

} // namespace

// Planix's transient example (examples/eddy_slab: the half slab 0 < x <
// 10 mm of 1e7 S/m with A = 0 on x = 0, beside a current sheet switched on
// at t > 0, one row of 32 + 8 cells, 200 steps of tau / 50) extruded by two
// cells (0.625 mm) in z: n x A = 0 on x = 0 and on the two end faces, the
// slab's potential grounded there (its currents cross them as in 2-D). The
// magnetic energy of the slab and of the sheet at the last step, per unit
// depth, are the 2-D run's within 1 % (the edge elements of the split bricks
// against the nodal triangles of the same grid).
TEST(RunnexTransient3d, ExtrudedPlanixSlabStoresTheTwoDimensionalEnergyPerDepth)
{
    RunFolder planar, extruded;
    const std::filesystem::path example =
        std::filesystem::path(OMBRELIX_EXAMPLES) / "eddy_slab" / "output";
    for (const char* name : {"Kor.json", "Kor.prbmsh"})
        std::filesystem::copy_file(example / name, planar.path() / "output" / name);
    const Outcome flat = run_runnex(planar.path(), {"2d", "output/Kor", "qmst"});
    ASSERT_EQ(flat.exit_code, 0) << flat.out << flat.err;
    const double depth = 0.625e-3; // m
    voluna_test::write_bar_domains_prbmsh((extruded.path() / "output/Kor.prbmsh").string(), 40, 1,
                                          2, 12.5, 0.3125, 1e3 * depth,
                                          [](int i, int, int) { return i < 32 ? 1 : 2; });
    write_file(extruded.path() / "output/Kor.json",
               R"({"title": "extruded slab", "Unit": "mm", "ProblemType": "qmst",
 "Frequency": 50,
 "Domain": {"num": 2, "items": [
   {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
   {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 2, "items": [{"name": "metal", "id": 1, "mu_r": 1.0, "sigma": 1e7},
                                  {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 1.0}]},
 "qmst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct",
     "time": {"apply": true, "dt": 1.0185916357881304e-05, "steps": 200, "initial value": 0}}},
   "Boundary Condition": {"num": 5, "items": [
     {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "symmetry", "v_type": "scalar const", "value": 0.0}},
     {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "z0", "v_type": "scalar const", "value": 0.0}},
     {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "z1", "v_type": "scalar const", "value": 0.0}},
     {"floating": {"geo_type": "p", "geo_id": 5, "name": "f0", "v_type": "scalar const", "value": 0.0}},
     {"floating": {"geo_type": "p", "geo_id": 6, "name": "f1", "v_type": "scalar const", "value": 0.0}}]},
   "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": ["0", "0", "(t>0)*1000000"],
     "v_type": "vector expression", "geo_type": "d", "geo_id": 2}}]}}})");
    const Outcome solid = run_runnex(extruded.path(), {"3d", "output/Kor", "qmst"});
    ASSERT_EQ(solid.exit_code, 0) << solid.out << solid.err;
    EXPECT_EQ(count_of(read_file(extruded.path() / "output/Kor1.korres"), "\nLABEL "), 201u);
    // The sheet carries its current as a conductor of 1 S/m without eddy
    // currents.
    struct Domain {
        const char* planar;
        const char* solid;
    };
    for (const Domain& d : {Domain{" energy in metal (id:1) = ", "slab metal: energy = "},
                            Domain{" energy in air (id:2) = ", "sheet air: energy = "}}) {
        SCOPED_TRACE(d.solid);
        const double per_depth = last_value(flat.out, d.planar);
        ASSERT_GT(per_depth, 0.0) << flat.out;
        EXPECT_NEAR(last_value(solid.out, d.solid) / depth, per_depth, 0.01 * per_depth);
    }
}

namespace {

// The numbers after each ": energy = " of out, in order.
std::vector<double> printed_energies(const std::string& out)
{
    constexpr const char* kKey = ": energy = ";
    std::vector<double> values;
    for (std::size_t at = out.find(kKey); at != std::string::npos; at = out.find(kKey, at + 1))
        values.push_back(std::stod(out.substr(at + std::string(kKey).size())));
    return values;
}

// The shared run printed the lone run's energies, as many, each to its
// seven digits; the lone run's.
std::vector<double> expect_same_energies(const std::string& alone, const std::string& shared)
{
    const std::vector<double> expected = printed_energies(alone);
    const std::vector<double> found = printed_energies(shared);
    EXPECT_FALSE(expected.empty()) << alone;
    EXPECT_EQ(found.size(), expected.size()) << shared;
    for (std::size_t k = 0; k < expected.size() && k < found.size(); ++k)
        EXPECT_NEAR(found[k], expected[k], 2e-6 * std::abs(expected[k])) << "energy " << k;
    return expected;
}

} // namespace

// The ring's h-oriented steps driven by a "Voltage" source, on a grid above
// the shared size: two ranks assemble their own blocks of the steps'
// system, say so once and never that rank 0 assembles the whole matrix,
// and print the lone run's domain energies at every step (to their seven
// digits) in as many time points.
TEST(RunnexTransient3d, VoltageDrivenHOrientedRingStepsAreSharedOnTwoRanks)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        voluna_test::write_ring_prbmsh((run->path() / "output/Kor.prbmsh").string(), 1.0, 2.0, 1.0,
                                       6, 120, 8, false, 0.5);
        write_file(run->path() / "output/Kor.json", h_ring_json("1.0", "Voltage"));
    }
    const auto [alone, shared] = expect_alone_and_shared(
        one.path(), two.path(), {"--quiet", "3d", "output/Kor", "qmst"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    expect_same_energies(alone.out, shared.out);
    const std::string korres = read_file(one.path() / "output/Kor0.korres");
    EXPECT_EQ(count_of(korres, "\nLABEL "), 4u);
    EXPECT_EQ(count_of(read_file(two.path() / "output/Kor0.korres"), "\nLABEL "), 4u);
}

namespace {

// The run's "qmst" is refused with `message`, exit 3 and no result file,
// alone and on two ranks.
void expect_steps_refused(const RunFolder& run, const std::string& message)
{
    const std::vector<std::string> args{"--quiet", "3d", "output/Kor", "qmst"};
    for (const int ranks : {1, 2}) {
        SCOPED_TRACE(ranks);
        const Outcome o = ranks == 1 ? run_runnex(run.path(), args)
                                     : run_runnex_ranks(run.path(), ranks, args, 300);
        EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
        EXPECT_NE((o.out + o.err).find(message), std::string::npos) << o.out << o.err;
        EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
    }
}

} // namespace

// The ring's h-oriented steps with a magnet in its air, which the h-oriented
// form leaves out: refused before the first step, naming the magnet and its
// domain, with exit 3 and no result file, alone and on two ranks (it ran the
// steps without the magnet and exit 0).
TEST(RunnexTransient3d, HOrientedRingStepsRefuseAPermanentMagnet)
{
    std::string json = h_ring_json("1.0");
    const std::string items = R"("Source": {"num": 1, "items": [)";
    const std::size_t at = json.find(items);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, items.size(),
                 R"("Source": {"num": 2, "items": [{"PermanentMagnet": {"name": "m",
      "value": [0, 0, 8e5], "v_type": "vector const", "geo_type": "d", "geo_id": 3}}, )");
    RunFolder run;
    voluna_test::write_ring_prbmsh((run.path() / "output/Kor.prbmsh").string(), 1.0, 2.0, 1.0, 2,
                                   24, 2, false, 0.5);
    write_file(run.path() / "output/Kor.json", json);
    expect_steps_refused(run, "the h-oriented formulation: the permanent magnet m of domain air: "
                              "not available in this build");
}

// A permeable sphere (mu_r 10, permeable_sphere.prbmsh, phi = 0 on the
// planes z = 0 and z = 5) in a uniform imposed field on both its domains,
// stepped by the h-oriented form, whose steps load only the conductors'
// currents: refused before the first step, naming the source, with exit 3
// and no result file, alone and on two ranks (both kinds ran to exit 0
// with a zero field).
TEST(RunnexTransient3d, HOrientedStepsRefuseAnImposedField)
{
    for (const std::string kind : {"MagneticFieldIntensity", "FluxDensity"}) {
        SCOPED_TRACE(kind);
        const std::string value = kind == "FluxDensity" ? "1.2566370614359e-3" : "1000";
        std::string sources;
        for (const int domain : {1, 2})
            sources += std::string(domain > 1 ? ", " : "") + R"({")" + kind + R"(": {"name": "h)" +
                       std::to_string(domain) + R"(", "value": [0, 0, )" + value +
                       R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )" +
                       std::to_string(domain) + "}}";
        std::string walls;
        for (const int side : {5, 6})
            walls += std::string(side > 5 ? ", " : "") +
                     R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                     R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
        RunFolder run;
        fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "permeable_sphere.prbmsh",
                      run.path() / "output/Kor.prbmsh");
        write_file(run.path() / "output/Kor.json",
                   R"({"title": "sphere", "Unit": "mm", "ProblemType": "qmst", "Frequency": 50,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
     {"name": "iron", "id": 2, "mu_r": 10.0, "sigma": 0.0}]},
  "qmst": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct",
      "time": {"apply": true, "dt": 0.1, "steps": 1, "initial value": 0}}},
    "Boundary Condition": {"num": 2, "items": [)" +
                       walls + R"(]},
    "Source": {"num": 2, "items": [)" +
                       sources + "]}}}");
        expect_steps_refused(run,
                             "the h-oriented transient magnetics: the imposed field of the \"" +
                                 kind + "\" source h1: not available in this build");
    }
}

// The e-oriented steps of the voltage-driven ring in tetrahedra whose
// shell's layers below and above it are prisms, on a grid above the shared
// size: two ranks assemble their own blocks of the elements (the ring's
// tetrahedra with their circuit row), say so once and never that rank 0
// assembles the whole matrix, and print the lone run's domain energies at
// every step and its circuit currents (to their printed digits).
TEST(RunnexTransient3d, VoltageDrivenRingAmongPrismsIsSharedOnTwoRanks)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        voluna_test::write_ring_prbmsh((run->path() / "output/Kor.prbmsh").string(), 1000.0, 2000.0,
                                       1000.0, 6, 120, 8, false, 500.0, false, false, true);
        write_file(run->path() / "output/Kor.json", coil_ring_json("1000.0", "Voltage"));
    }
    const auto [alone, shared] = expect_alone_and_shared(
        one.path(), two.path(), {"--quiet", "3d", "output/Kor", "qmst"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    expect_same_energies(alone.out, shared.out);
    const auto currents = table_rows(one.path() / "output/table_Circuit_Current.txt");
    const auto shared_currents = table_rows(two.path() / "output/table_Circuit_Current.txt");
    ASSERT_GE(currents.size(), 4u);
    ASSERT_EQ(shared_currents.size(), currents.size());
    for (std::size_t r = 0; r < currents.size(); ++r) {
        ASSERT_EQ(shared_currents[r].size(), currents[r].size()) << "row " << r;
        for (std::size_t c = 0; c < currents[r].size(); ++c)
            EXPECT_NEAR(shared_currents[r][c], currents[r][c], 2e-6 * std::abs(currents[r][c]))
                << "row " << r << ", column " << c;
    }
}

// A permanent magnet in the ring's tetrahedra (its iron shell's layers
// below and above it prisms), on a grid above the shared size, in the
// steps, in magnetostatics and in the time-harmonic eddy currents (the
// ring conducting): two ranks assemble their own blocks of the elements,
// rank 0 adding the magnet's load, say so once and never that rank 0
// assembles the whole matrix, and print the lone run's domain energies
// (at every step; to their digits).
TEST(RunnexTransient3d, MagnetAmongPrismsIsSharedOnTwoRanks)
{
    for (const std::string code : {"qmst", "ms", "qms"}) {
        SCOPED_TRACE(code);
        std::string json = coil_ring_json("1000.0", "Current");
        test_support::replace_once(
            json,
            R"({"Current": {"name": "ring", "value": 1e4, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5,)",
            R"({"PermanentMagnet": {"name": "ring", "value": [0, 0, 8e5],)"
            R"( "v_type": "vector const", "geo_type": "d", "geo_id": 1,)",
            "the ring's source");
        if (code != "qmst") {
            test_support::replace_once(json, R"("ProblemType": "qmst")",
                                       R"("ProblemType": ")" + code + R"(")", "the ring");
            test_support::replace_once(json, R"("qmst": {)", R"(")" + code + R"(": {)", "the ring");
            test_support::replace_once(json, R"(,
      "time": {"apply": true, "dt": 2e-4, "steps": 4, "initial value": 0})",
                                       "", "the ring");
        }
        if (code == "qms") {
            for (const char* domain : {R"("id": 1, "name": "a")", R"("id": 2, "name": "b")"})
                test_support::replace_once(
                    json,
                    std::string(domain) +
                        R"(, "materialID": 1, "is_force": false, "is_eddycurrent": false)",
                    std::string(domain) +
                        R"(, "materialID": 1, "is_force": false, "is_eddycurrent": true)",
                    "the ring");
            test_support::replace_once(json, R"("mu_r": 1.0, "sigma": 1.0})",
                                       R"("mu_r": 1.0, "sigma": 1e6})", "the ring");
        }
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            voluna_test::write_ring_prbmsh((run->path() / "output/Kor.prbmsh").string(), 1000.0,
                                           2000.0, 1000.0, 6, 120, 8, false, 500.0, false, false,
                                           true);
            write_file(run->path() / "output/Kor.json", json);
            if (code == "qms")
                write_file(
                    run->path() / "output/postprocessing.json",
                    R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
        }
        const auto [alone, shared] = expect_alone_and_shared(
            one.path(), two.path(), {"--quiet", "3d", "output/Kor", code}, 600);
        EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
        if (code == "qms") {
            // The phasor's energies are not printed: the ring's loss is compared.
            const double loss =
                last_number(read_file(one.path() / "output/table_Total_OhmLoss_POST1.txt"));
            EXPECT_GT(loss, 0.0);
            EXPECT_NEAR(last_number(read_file(two.path() / "output/table_Total_OhmLoss_POST1.txt")),
                        loss, 2e-6 * loss);
            continue;
        }
        const std::vector<double> expected = expect_same_energies(alone.out, shared.out);
        if (!expected.empty()) {
            EXPECT_GT(expected.back(), 0.0);
        }
    }
}

namespace {

// A stranded coil: a sheet of current density along z (10 mm wide, no
// conductivity, domain 2) between two 15 mm layers of air (domains 1 and
// 3), one row of 1.25 mm cells along x, n along y and 2 n along z; n x A =
// 0 on both x walls (references 1, 2) and on the z faces (5, 6), the y faces
// natural. As "ms" of J0 and as "qmst" of J0 t / 0.3 s stepped at t = 0.1,
// 0.2 and 0.3 s. Its energy per area of the yz section is mu0 / 2 (J0^2 c^2
// a / 2 + J0^2 c^3 / 12) (c the sheet's width, a the air's).
constexpr double kSheetJ = 1e6; // A/m^2

void write_sheet(const RunFolder& run, const std::string& code, int n)
{
    voluna_test::write_bar_domains_prbmsh((run.path() / "output/Kor.prbmsh").string(), 32, n, 2 * n,
                                          40.0, 1.25 * n, 2.5 * n, [](int i, int, int) {
                                              return i < 12 ? 1 : i < 20 ? 2 : 3;
                                          });
    const bool stepped = code == "qmst";
    std::string walls;
    for (const int side : {1, 2, 5, 6})
        walls += std::string(walls.empty() ? "" : ", ") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "walls", "v_type": "scalar const", "value": 0.0}})";
    const std::string density =
        stepped ? R"("value": ["0", "0", "1e6 * t / 0.3"], "v_type": "vector expression")"
                : R"("value": [0, 0, 1e6], "v_type": "vector const")";
    const std::string time =
        stepped ? R"(, "time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})" : "";
    write_file(run.path() / "output/Kor.json",
               R"({"title": "sheet", "Unit": "mm", "ProblemType": ")" + code + R"(",
 "Domain": {"num": 3, "items": [
   {"id": 1, "name": "left", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "coil", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 3, "name": "right", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0}]},
 ")" + code + R"(": {"Problem Description": {"Formulation": "primal",
     "Solver": {"type": "direct")" +
                   time + R"(}},
   "Boundary Condition": {"num": 4, "items": [)" +
                   walls + R"(]},
   "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", )" +
                   density + R"(, "geo_type": "d", "geo_id": 2}}]}}})");
}

double sheet_energy(int n)
{
    const double a = 15e-3, c = 10e-3, area = 1.25e-3 * n * 2.5e-3 * n;
    return 1.2566370614359e-6 / 2 * kSheetJ * kSheetJ * (c * c * a / 2 + c * c * c / 12) * area;
}

// The sums of every three printed domain energies (one per solve or step).
std::vector<double> step_energies(const std::vector<double>& lines)
{
    std::vector<double> sums;
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3)
        sums.push_back(lines[k] + lines[k + 1] + lines[k + 2]);
    return sums;
}

// Step k's energy (from 1) is W (k / 3)^2, to the printed seven digits.
void expect_stepped_energies(const std::vector<double>& steps, double W)
{
    ASSERT_EQ(steps.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const double share = (k + 1) / 3.0;
        EXPECT_NEAR(steps[k], share * share * W, 2e-6 * W) << "step " << k + 1;
    }
}

} // namespace

// Nothing conducts, so every step holds the static field of its density:
// the "ms" energy at J0 (within 0.5 % of the closed form; 0.10 % measured:
// the sheet's linear H on first-order elements) times (t / 0.3)^2. The
// steps dropped the density ("domain 2 is not a conductor: its current
// density is not loaded") and stored no energy. Two ranks (rank 0 alone,
// below the shared size) print the lone run's.
TEST(RunnexTransient3d, StrandedCoilStepsHoldTheMagnetostaticEnergy)
{
    RunFolder statics, one, two;
    write_sheet(statics, "ms", 1);
    write_sheet(one, "qmst", 1);
    write_sheet(two, "qmst", 1);
    const Outcome ms = run_runnex(statics.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(ms.exit_code, 0) << ms.out << ms.err;
    const std::vector<double> W = step_energies(printed_energies(ms.out));
    ASSERT_EQ(W.size(), 1u) << ms.out;
    EXPECT_NEAR(W[0], sheet_energy(1), 5e-3 * sheet_energy(1));

    const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "qmst"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    EXPECT_EQ(alone.out.find("is not a conductor"), std::string::npos) << alone.out;
    expect_stepped_energies(step_energies(printed_energies(alone.out)), W[0]);
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "qmst"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    expect_same_energies(alone.out, shared.out);
}

// The sheet on a grid above the shared size (12 x 24 cells of its section):
// the two ranks assemble their own blocks of the steps and print the lone
// run's energies, the closed form's times (t / 0.3)^2 (0.5 %, as above).
TEST(RunnexTransient3d, StrandedCoilStepsAreSharedOnTwoRanks)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two})
        write_sheet(*run, "qmst", 12);
    const auto [alone, shared] =
        expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "qmst"}, 600);
    const std::vector<double> steps = step_energies(expect_same_energies(alone.out, shared.out));
    ASSERT_EQ(steps.size(), 3u) << alone.out;
    EXPECT_NEAR(steps[2], sheet_energy(12), 5e-3 * sheet_energy(12));
    expect_stepped_energies(steps, steps[2]);
}

// The stranded sheet's steps carry the density of their time, J0 t / 0.3
// s along z in the coil and none around it, at t = 0, 0.1, 0.2 and 0.3 s
// (the source's value, to the file's seven digits); it has no
// conductivity, so E = sigma^-1 J is 0.
TEST(RunnexTransient3d, StrandedCoilStepsCarryTheDensityOfTheirTime)
{
    RunFolder run;
    write_sheet(run, "qmst", 1);
    write_file(run.path() / "output/postprocessing.json", R"({
  "postprocessing_1": {"type": "Field", "Field": {"name": "J_Field"}, "sequence": true,
    "Parameters": {"num": 1, "items": [{"name": "time", "sample_id": [1, 4], "every_k_slice": 1}]}},
  "postprocessing_2": {"type": "Field", "Field": {"name": "E_Field"},
    "Parameters": {"num": 1, "items": [{"name": "time", "sample_id": 4}]}}})");
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "qmst"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    for (int k = 0; k <= 3; ++k) {
        SCOPED_TRACE(testing::Message() << "step " << k);
        const Cells J = read_cells(field_file(run, "J_Field", 1, k), "J_Field");
        ASSERT_FALSE(J.value.empty());
        for (std::size_t c = 0; c < J.value.size(); ++c) {
            const Vector expected{0.0, 0.0, J.domain[c] == 2 ? kSheetJ * k / 3.0 : 0.0};
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR(J.value[c][d], expected[d], 1e-6 * kSheetJ)
                    << "cell " << c << " of domain " << J.domain[c];
        }
    }
    for (const Vector& E : read_cells(field_file(run, "E_Field", 2, 3), "E_Field").value)
        EXPECT_EQ(E, (Vector{0.0, 0.0, 0.0}));
}

namespace {

// tests/data/saturable_sphere_coil.prbmsh: the ring coil (a winding, no eddy
// currents) carrying 500 kA through panel 5 beside the iron sphere of
// iron_curve() (domain 4) in its sphere of air, held at 0 on its outer
// surface; one step of the h-oriented transient, whose static state takes
// the fixed-point passes or the Newton passes ("nonlinear": `scheme`). The
// formulation, the iron's "mu_r" and the winding's current (A) may differ.
std::string saturable_sphere_json(const std::string& scheme,
                                  const std::string& formulation = "dual",
                                  const std::string& iron = iron_curve(),
                                  const std::string& current = "5e5")
{
    const std::string nonlinear = scheme.empty() ? "" : R"("nonlinear": ")" + scheme + R"(", )";
    return R"({"title": "sphere", "Unit": "mm", "ProblemType": "qmst", "Frequency": 50,
  "Domain": {"num": 4, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "iron", "materialID": 3, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 3, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1.0},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0},
     {"name": "iron", "id": 3, "mu_r": )" +
           iron + R"(, "sigma": 0.0}]},
  "qmst": {"Problem Description": {"Formulation": ")" +
           formulation + R"(", "Solver": {"type": "direct", )" + nonlinear +
           R"("time": {"apply": true, "dt": 0.1, "steps": 1, "initial value": 0}}},
    "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 1,
      "name": "w", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"Current": {"name": "coil", "value": )" +
           current + R"(,
      "v_type": "scalar const", "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}}})";
}

void write_saturable_sphere(const RunFolder& run, const std::string& scheme)
{
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "saturable_sphere_coil.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", saturable_sphere_json(scheme));
}

// The errors the static state's passes print ("iteration k, error = e").
std::vector<double> static_errors(const std::string& out)
{
    const std::size_t from = out.find("solve_first_step_nl_equation.");
    const std::size_t to = out.find(" Start time iteration.");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return {};
    return printed_after(out.substr(from, to - from), ", error = ");
}

// How many of the errors from the first below 1e-4 on exceed 1e3 times the
// square of the one before, and how many were compared.
std::pair<int, int> beyond_quadratic(const std::vector<double>& e)
{
    std::size_t k = 0;
    while (k < e.size() && !(e[k] < 1e-4))
        ++k;
    int beyond = 0, compared = 0;
    for (++k; k < e.size(); ++k, ++compared)
        beyond += e[k] > 1e3 * e[k - 1] * e[k - 1];
    return {beyond, compared};
}

// The potentials of a .korres record less its first point's (the steps
// leave the potential's constant free: MUMPS's pivots set it).
std::vector<double> potentials_less_first(const std::string& korres, int record)
{
    std::vector<double> phi = korres_nodal_values(korres, record);
    const double first = phi.empty() ? 0.0 : phi[0];
    for (double& v : phi)
        v -= first;
    return phi;
}

// The largest |a - b| over the largest |a| (1 when the sizes differ).
double spread(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.empty() || a.size() != b.size())
        return 1.0;
    double diff = 0.0, size = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff = std::max(diff, std::fabs(a[i] - b[i]));
        size = std::max(size, std::fabs(a[i]));
    }
    return diff / size;
}

} // namespace

// The saturable sphere's static state (the iron at about 2 MA/m, the curve's
// knee at 150 A/m): the Newton passes' errors are quadratic from 1e-4
// down, each within 1e3 times the square of the one before (1, 1.5e-4,
// 6.5e-4, 8.3e-7, 6.0e-11 measured: 86 times at the last), where the fixed
// point's shrink by a fraction of the one before (9 passes, its last 1.3e-8
// after 1.8e-7); both end below their tolerance 1e-7, and the static
// potentials agree within the fixed point's last change, sqrt(1e-7) of the
// largest (1.5e-4 measured: the fixed point stops about that short). Two
// ranks say at the start of the passes that rank 0 runs them alone and
// write the lone run's records to the nine digits of the file's potentials
// (2e-9 and 1e-8 measured, after the constant is taken off).
TEST(RunnexTransient3d, SaturableSphereStaticStateByNewtonPasses)
{
    RunFolder fixed, newton, ranks;
    write_saturable_sphere(fixed, "");
    write_saturable_sphere(newton, "newton");
    write_saturable_sphere(ranks, "newton");
    const std::vector<std::string> args{"3d", "output/Kor", "qmst"};
    const Outcome f = run_runnex(fixed.path(), args);
    ASSERT_EQ(f.exit_code, 0) << f.out << f.err;
    const Outcome n = run_runnex(newton.path(), args);
    ASSERT_EQ(n.exit_code, 0) << n.out << n.err;
    EXPECT_EQ(n.out.find("Warning:"), std::string::npos) << n.out;
    EXPECT_EQ(n.out.find("rank 0 alone"), std::string::npos) << n.out;

    const std::vector<double> en = static_errors(n.out), ef = static_errors(f.out);
    ASSERT_GE(en.size(), 3u) << n.out;
    ASSERT_GE(ef.size(), 3u) << f.out;
    EXPECT_LT(en.back(), 1e-7);
    EXPECT_LT(ef.back(), 1e-7);
    const auto [newton_beyond, newton_compared] = beyond_quadratic(en);
    EXPECT_GE(newton_compared, 1) << testing::PrintToString(en);
    EXPECT_EQ(newton_beyond, 0) << testing::PrintToString(en);
    const auto [fixed_beyond, fixed_compared] = beyond_quadratic(ef);
    EXPECT_GE(fixed_compared, 1) << testing::PrintToString(ef);
    EXPECT_EQ(fixed_beyond, fixed_compared) << testing::PrintToString(ef);
    EXPECT_LT(en.size(), ef.size());

    const std::string korres = read_file(newton.path() / "output/Kor0.korres");
    const std::vector<double> phi = potentials_less_first(korres, 0);
    ASSERT_FALSE(phi.empty());
    EXPECT_LT(spread(phi, potentials_less_first(read_file(fixed.path() / "output/Kor0.korres"), 0)),
              std::sqrt(1e-7));

    const Outcome r = run_runnex_ranks(ranks.path(), 2, args, 300);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::size_t note =
        r.out.find("Note: the Newton passes of the h-oriented static state are "
                   "assembled and solved on rank 0 alone (2 ranks).");
    EXPECT_LT(note, r.out.find("iteration 1, error")) << r.out;
    const std::string shared = read_file(ranks.path() / "output/Kor0.korres");
    for (const int record : {0, 1})
        EXPECT_LT(
            spread(potentials_less_first(korres, record), potentials_less_first(shared, record)),
            1e-7)
            << record;
}

namespace {

// tests/data/saturable_core_coil.prbmsh: the winding of
// saturable_sphere_json around an iron sphere (radius 6 mm, domain 4) in
// its hole, which the coil's cut field crosses; a static state at 150 kA,
// whose B_Field is written.
void write_core_coil(const RunFolder& run, const std::string& json)
{
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "saturable_core_coil.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", json);
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"},
  "Parameters": {"num": 1, "items": [{"name": "time", "sample_id": 1}]}}})");
}

// The volume mean of B_z (T) over the iron of a run's B_Field file: the
// core's flux over its volume.
double core_flux_density(const RunFolder& run)
{
    const Cells B = read_cells(field_file(run, "B_Field", 1, 0), "B_Field");
    double flux = 0.0, volume = 0.0;
    for (std::size_t c = 0; c < B.value.size(); ++c)
        if (B.domain[c] == 4) {
            flux += B.value[c][2] * B.volume[c];
            volume += B.volume[c];
        }
    EXPECT_GT(volume, 0.0);
    return volume > 0.0 ? flux / volume : 0.0;
}

} // namespace

// The saturable core inside the coil's hole at 150 kA, where the core runs
// at about 7.3 T (a secant mu_r near 1.26). The h-oriented static state
// loads the coil's cut field through the iron at the permeability of the
// pass's matrix: the fixed point (7 passes) and the Newton passes (5,
// quadratic at the end) agree on the core's flux within 1e-4 (5e-5
// measured) and on each domain's energy within 2e-4 (1e-4 measured, the
// iron's), and both are within
// the h- and a-oriented forms' gap on the same mesh with a linear core of
// mu_r 1.26 (4.6 %: 7.282 T against 6.963 T; 52 % at mu_r 100) of the
// vector potential's saturable steps (3.9 %: 7.278 T against 7.008 T).
// Two ranks (rank 0 solving, as they say) write the fixed point's core
// flux. (At
// the material's own permeability the load drove the core to -2.95e4 T
// and 5e9 J, exit 0.)
TEST(RunnexTransient3d, SaturableCoreInTheCoilsHoleMatchesTheVectorPotential)
{
    const std::vector<std::string> args{"3d", "output/Kor", "qmst"};
    RunFolder linear_dual, linear_primal, fixed, newton, primal, ranks;
    write_core_coil(linear_dual, saturable_sphere_json("", "dual", "1.26", "1.5e5"));
    write_core_coil(linear_primal, saturable_sphere_json("", "primal", "1.26", "1.5e5"));
    write_core_coil(fixed, saturable_sphere_json("", "dual", iron_curve(), "1.5e5"));
    write_core_coil(newton, saturable_sphere_json("newton", "dual", iron_curve(), "1.5e5"));
    write_core_coil(primal, saturable_sphere_json("", "primal", iron_curve(), "1.5e5"));
    write_core_coil(ranks, saturable_sphere_json("", "dual", iron_curve(), "1.5e5"));
    std::vector<Outcome> runs;
    for (const RunFolder* run : {&linear_dual, &linear_primal, &fixed, &newton, &primal}) {
        runs.push_back(run_runnex(run->path(), args));
        ASSERT_EQ(runs.back().exit_code, 0) << runs.back().out << runs.back().err;
    }
    const double linear_gap =
        std::fabs(core_flux_density(linear_dual) / core_flux_density(linear_primal) - 1.0);
    EXPECT_LT(linear_gap, 0.06);

    const Outcome& f = runs[2];
    const Outcome& n = runs[3];
    EXPECT_EQ(f.out.find("Warning:"), std::string::npos) << f.out;
    EXPECT_EQ(n.out.find("Warning:"), std::string::npos) << n.out;
    const std::vector<double> en = static_errors(n.out);
    const auto [newton_beyond, newton_compared] = beyond_quadratic(en);
    EXPECT_GE(newton_compared, 1) << testing::PrintToString(en);
    EXPECT_EQ(newton_beyond, 0) << testing::PrintToString(en);
    const double B_fixed = core_flux_density(fixed), B_newton = core_flux_density(newton);
    const double B_primal = core_flux_density(primal);
    EXPECT_GT(B_primal, 5.0);
    EXPECT_NEAR(B_newton, B_fixed, 1e-4 * B_primal);
    const std::vector<double> Wn = printed_energies(n.out), Wf = printed_energies(f.out);
    ASSERT_EQ(Wn.size(), 4u) << n.out;
    ASSERT_EQ(Wf.size(), Wn.size()) << f.out;
    for (std::size_t d = 0; d < Wn.size(); ++d)
        EXPECT_NEAR(Wn[d], Wf[d], 2e-4 * Wn[d]) << "domain " << d + 1;
    EXPECT_LT(std::fabs(B_fixed / B_primal - 1.0), linear_gap);

    const Outcome r = run_runnex_ranks(ranks.path(), 2, args, 300);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos) << r.out;
    EXPECT_NEAR(core_flux_density(ranks), B_fixed, 1e-6 * B_fixed);
}

// A "nonlinear" scheme other than "newton" and "fixed-point" is refused at
// read, naming it (exit 3, no result file).
TEST(RunnexTransient3d, UnknownNonlinearSchemeIsRefused)
{
    RunFolder run;
    write_saturable_sphere(run, "secant");
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "qmst"});
    EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
    EXPECT_NE((o.out + o.err)
                  .find(R"("Solver" "nonlinear" is "secant": it takes "newton" or "fixed-point")"),
              std::string::npos)
        << o.out << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
}
