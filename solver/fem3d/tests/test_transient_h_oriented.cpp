// The h-oriented steps of the transient magnetics against the e-oriented
// ones on a ring of rectangular section in a shell of air, driven by a
// constant 1 A "Current" source through its cross-section (1 S/m: the
// field settles within far less than a step). The two forms bound the
// field energy from both sides: the e-oriented (vector-potential) energy
// lies below the h-oriented (field-strength) one, both approach each other
// when the mesh is refined, and every step keeps the settled field.
#include "ring_mesh.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kSteps = 3;

std::string ring_json(const char* formulation, const char* unit = "m",
                      const std::string& mu = "1.0")
{
    std::string bc;
    for (int side = 1; side <= 4; ++side)
        bc += std::string(side > 1 ? ",\n" : "") +
              R"(      {"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
              R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    return std::string(R"({"title": "ring", "Unit": ")") + unit +
           R"(", "ProblemType": "qmst", "Frequency": 50,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, "mu_r": )" +
           mu + R"(, "sigma": 1.0},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  "qmst": {"Problem Description": {"Formulation": ")" +
           formulation + R"(", "Solver": {"type": "direct",
      "time": {"apply": true, "dt": 0.1, "steps": )" +
           std::to_string(kSteps) + R"(, "initial value": 0}}},
    "Boundary Condition": {"num": 4, "items": [
)" + bc + R"(]},
    "Source": {"num": 1, "items": [{"Current": {"name": "ring", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}}})";
}

struct RingRun {
    double conductor = 0.0, air = 0.0; // J, the last step's domain energies
    std::vector<double> step_energies; // the printed conductor energy of every step
    std::vector<double> losses;        // the printed conductor losses of the steady-current passes
    std::vector<double> fields;        // the last step's H (x, y, z) at every element's centre
    int records = 0;
    int status = -1;
    std::string printed;
};

// The mesh file's coordinates are millimetres: `size` 1 writes a ring of
// 1 <= r <= 2 mm, 1000 one of 1 <= r <= 2 m.
RingRun run_ring(const char* formulation, int nr, int nphi, int nz, double size = 1.0,
                 const char* unit = "m", const std::string& mu = "1.0")
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_ring_prbmsh(base + ".prbmsh", size, 2.0 * size, size, nr, nphi, nz, false,
                                   0.5 * size);
    std::ofstream(base + ".json") << ring_json(formulation, unit, mu);
    RingRun r;
    CFem3dRunWrapper wrapper;
    testing::internal::CaptureStdout();
    try {
        r.status = wrapper.runFem3d(base.c_str(), "qmst", nullptr, nullptr, nullptr, -1);
    } catch (const yException3D& e) {
        std::printf("exception (%d, %d): %s\n", e.type, e.code, e.message.c_str());
    }
    r.printed = testing::internal::GetCapturedStdout();
    if (wrapper.mesh == nullptr || wrapper.system == nullptr)
        return r;
    for (const fem3d_Domain* d = wrapper.mesh->domains->head; d; d = d->next)
        (d->id == 3 ? r.air : r.conductor) += d->energy;
    for (const fem3d_Solution* s = wrapper.system->solution_list->head; s; s = s->next)
        ++r.records;
    for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
        double h[3] = {};
        if (el->tetra && wrapper.mesh->points->solution && wrapper.mesh->edges->solution)
            el->tetra->one_form_field(h, 0.25, 0.25, 0.25, wrapper.mesh->points->solution, nullptr,
                                      wrapper.mesh->edges->solution);
        r.fields.insert(r.fields.end(), h, h + 3);
    }
    const std::string key = "   a carbon: energy = ";
    for (std::size_t at = r.printed.find(key); at != std::string::npos;
         at = r.printed.find(key, at + 1))
        r.step_energies.push_back(std::stod(r.printed.substr(at + key.size())));
    const std::string loss_key = " carbon: losses = ";
    for (std::size_t at = r.printed.find(loss_key); at != std::string::npos;
         at = r.printed.find(loss_key, at + 1))
        r.losses.push_back(std::stod(r.printed.substr(at + loss_key.size())));
    return r;
}

} // namespace

// The ring of this test is 1 <= r <= 2 mm (the mesh file is in millimetres).
// Conductor energies (J, measured): e-oriented 1.58e-10 on the coarse ring
// and 1.95e-10 on the fine one, h-oriented 2.40e-10 and 2.23e-10: the gap
// falls from 52 % to 14 % of the e-oriented value, while the air's single
// cell layer keeps its part (4.9e-10 and 5.6e-10) apart.
TEST(TransientMagneticsHOriented, BoundsTheEOrientedEnergyFromAboveAndMeetsItUnderRefinement)
{
    const RingRun e_coarse = run_ring("primal", 2, 24, 2);
    const RingRun h_coarse = run_ring("dual", 2, 24, 2);
    const RingRun e_fine = run_ring("primal", 4, 48, 4);
    const RingRun h_fine = run_ring("dual", 4, 48, 4);
    for (const RingRun* r : {&e_coarse, &h_coarse, &e_fine, &h_fine}) {
        ASSERT_EQ(r->status, 0) << r->printed;
        EXPECT_EQ(r->printed.find("Error: "), std::string::npos);
        EXPECT_GT(r->conductor, 0.0);
        EXPECT_GT(r->air, 0.0);
    }
    EXPECT_NE(h_fine.printed.find(" h oriented formulation to be developed.\n"), std::string::npos);
    EXPECT_LT(e_coarse.conductor, h_coarse.conductor);
    EXPECT_LT(e_fine.conductor, h_fine.conductor);
    EXPECT_LT(e_coarse.conductor + e_coarse.air, h_coarse.conductor + h_coarse.air);
    EXPECT_LT(e_fine.conductor + e_fine.air, h_fine.conductor + h_fine.air);
    // Refinement raises the lower bound and lowers the upper one.
    EXPECT_GT(e_fine.conductor, e_coarse.conductor);
    EXPECT_LT(h_fine.conductor, h_coarse.conductor);
    const double coarse_gap = h_coarse.conductor / e_coarse.conductor - 1.0;
    const double fine_gap = h_fine.conductor / e_fine.conductor - 1.0;
    EXPECT_LT(fine_gap, 0.5 * coarse_gap);
    EXPECT_LT(fine_gap, 0.2);
    // The static start and one record per step; every step the settled field.
    EXPECT_EQ(h_fine.records, kSteps + 1);
    ASSERT_EQ(h_fine.step_energies.size(), static_cast<std::size_t>(kSteps));
    for (double w : h_fine.step_energies)
        EXPECT_NEAR(w, h_fine.step_energies.back(), 1e-5 * h_fine.step_energies.back());
}

// The steady-current stage that spreads the 1 A "Current" source, on the
// 1 <= r <= 2 m ring (1 m high, 1 S/m): its solve dissipates I^2 R with
// R = 2 pi / (sigma h ln(b/a)) (the printed losses are the power, and the
// edge solve bounds R from above). Given in millimetres ("Unit": "mm")
// the same ring gives the same losses and field energies in both forms;
// drawn 1000 times smaller (the mesh file's millimetres read for metres),
// the losses grow 1000 times (R ~ 1 / size) and the energies fall 1000
// times (L ~ size).
TEST(TransientMagneticsHOriented, SpreadsTheCurrentSourceInSiUnitsWhateverTheMeshUnit)
{
    const double I = 1.0, sigma = 1.0, a = 1.0, b = 2.0, h = 1.0;
    const double R = 2.0 * std::numbers::pi / (sigma * h * std::log(b / a));
    for (const char* formulation : {"primal", "dual"}) {
        SCOPED_TRACE(formulation);
        const RingRun metres = run_ring(formulation, 2, 24, 2, 1000.0, "m");
        const RingRun millimetres = run_ring(formulation, 2, 24, 2, 1000.0, "mm");
        const RingRun small = run_ring(formulation, 2, 24, 2, 1.0, "m");
        for (const RingRun* r : {&metres, &millimetres, &small}) {
            ASSERT_EQ(r->status, 0) << r->printed;
            ASSERT_EQ(r->losses.size(), 2u) << r->printed;
        }
        const double first = metres.losses[0] + metres.losses[1];
        EXPECT_GE(first, I * I * R);
        EXPECT_NEAR(first, I * I * R, 0.02 * I * I * R);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(millimetres.losses[k], metres.losses[k], 1e-6 * metres.losses[k]) << k;
            EXPECT_NEAR(small.losses[k], 1000.0 * metres.losses[k],
                        1e-6 * 1000.0 * metres.losses[k])
                << k;
        }
        ASSERT_GT(metres.conductor, 0.0);
        ASSERT_GT(metres.air, 0.0);
        EXPECT_NEAR(millimetres.conductor, metres.conductor, 1e-6 * metres.conductor);
        EXPECT_NEAR(millimetres.air, metres.air, 1e-6 * metres.air);
        EXPECT_NEAR(small.conductor, 1e-3 * metres.conductor, 1e-9 * metres.conductor);
        EXPECT_NEAR(small.air, 1e-3 * metres.air, 1e-9 * metres.air);
    }
}

// The nonlinear (fixed-point) steps with a straight B-H line of 2 mu0 in
// the ring are the linear steps of mu_r 2: the last step's field at every
// element's centre within 1e-6 of the largest, the air's energy within
// 1e-6, every step converged (no warning) within a few iterations. The
// first pass takes B / H at the stored field (the curve's B there gave a
// permeability H times too large). (The conductors' printed energies are
// the curve's right-end sums, not the linear form.)
TEST(TransientMagneticsHOriented, StraightCurveStepsAreTheLinearSteps)
{
    constexpr double kMu0 = 4e-7 * 3.14159265358979323846;
    std::string h, b;
    for (const double x : {0.0, 1e-2, 1.0, 1e2, 1e4, 1e6}) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%.17g", h.empty() ? "" : ", ", x);
        h += text;
        std::snprintf(text, sizeof text, "%s%.17g", b.empty() ? "" : ", ", 2.0 * kMu0 * x);
        b += text;
    }
    const std::string curve = R"({"bh_curve": {"num": 6, "H": [)" + h + R"(], "B": [)" + b + "]}}";
    const RingRun linear = run_ring("dual", 2, 24, 2, 1000.0, "m", "2.0");
    const RingRun nonlinear = run_ring("dual", 2, 24, 2, 1000.0, "m", curve);
    ASSERT_EQ(linear.status, 0) << linear.printed;
    ASSERT_EQ(nonlinear.status, 0) << nonlinear.printed;
    EXPECT_NE(nonlinear.printed.find("Here use fixed-point iteration"), std::string::npos);
    EXPECT_EQ(nonlinear.printed.find("Warning:"), std::string::npos);
    EXPECT_EQ(nonlinear.printed.find("iteration 6,"), std::string::npos);
    EXPECT_EQ(nonlinear.records, linear.records);
    ASSERT_EQ(nonlinear.step_energies.size(), static_cast<std::size_t>(kSteps));
    EXPECT_NEAR(nonlinear.air, linear.air, 1e-6 * linear.air);
    ASSERT_EQ(nonlinear.fields.size(), linear.fields.size());
    double largest = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < linear.fields.size(); ++i) {
        largest = std::max(largest, std::fabs(linear.fields[i]));
        worst = std::max(worst, std::fabs(nonlinear.fields[i] - linear.fields[i]));
    }
    ASSERT_GT(largest, 0.0);
    EXPECT_LT(worst, 1e-6 * largest);
}
