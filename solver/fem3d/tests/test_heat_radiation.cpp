// The steady heat with radiating panels: Newton passes of sigma r (T^4 -
// T_amb^4) from the ambient temperature. A thin copper plate receiving a
// flux on one face and radiating from the other settles there at T^4 = q /
// (eps sigma) + T_amb^4; a bar held at 400 K on one end and radiating from the
// other is linear in x, its end temperature balancing the conduction
// against the radiation. Without a radiating panel the solve is the one
// linear solve it was.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kStefan = 5.669e-8; // the solver's constant, W/(m^2 K^4)

struct RadiatingRun {
    int status = -1;
    std::vector<double> T, x, z; // by point id; x and z in m
    std::string out;
};

// A bar of nx x ny x nz bricks of lx x ly x lz mm, k = 400 W/(m K), with the
// problem's conditions and sources.
RadiatingRun run_steady(int nx, int ny, int nz, double lx, double ly, double lz,
                        const std::string& conditions, int n_conditions, const std::string& sources,
                        int n_sources)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_bar_prbmsh(base + ".prbmsh", nx, ny, nz, lx, ly, lz);
    std::ofstream(base + ".json") << R"({"title": "radiating", "Unit": "mm", "ProblemType": "hcs",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "k": 400, "rho": 8900, "Cp": 385}]},
  "hcs": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": )"
                                  << n_conditions << R"(, "items": [)" << conditions << R"(]},
    "Source": {"num": )" << n_sources
                                  << R"(, "items": [)" << sources << "]}}}";
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    RadiatingRun r;
    testing::internal::CaptureStdout();
    voluna_test::read_problem(base, sys, mesh);
    r.status = fem3d_HeatConductionSteady().fem3d_heatsteady(&sys, &mesh);
    r.out = testing::internal::GetCapturedStdout();
    const fem3d_PointList& points = *mesh.points;
    if (points.solution)
        r.T.assign(points.solution, points.solution + points.count);
    r.x.assign(static_cast<std::size_t>(points.count), 0.0);
    r.z = r.x;
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        r.x.at(static_cast<std::size_t>(p->id)) = p->x * mesh.scaling_factor;
        r.z.at(static_cast<std::size_t>(p->id)) = p->z * mesh.scaling_factor;
    }
    return r;
}

std::string radiating(int face, double emissivity, double ambient)
{
    std::ostringstream s;
    s << R"({"Radiation": {"geo_type": "p", "geo_id": )" << face
      << R"(, "name": "r", "v_type": "scalar const",
        "Radiation:Neumann": )"
      << emissivity << R"(, "Radiation:Dirichlet": )" << ambient << "}}";
    return s.str();
}

} // namespace

TEST(HeatConductionSteady, RadiatingPlateBalancesItsFlux)
{
    constexpr double q = 1000.0, eps = 0.8, ambient = 300.0;
    const double expected = std::pow(q / (eps * kStefan) + std::pow(ambient, 4), 0.25);
    const RadiatingRun r = run_steady(
        2, 2, 1, 100.0, 100.0, 5.0, radiating(6, eps, ambient), 1,
        R"({"HeatFlux": {"name": "q", "value": 1000, "v_type": "scalar const", "geo_type": "p", "geo_id": 5}})",
        1);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_FALSE(r.T.empty());
    // The radiating face at the balance, the plate's conduction linear
    // below it: q (t - z) / k, 0.0125 K across its 5 mm.
    for (std::size_t id = 0; id < r.T.size(); ++id)
        EXPECT_NEAR(r.T[id], expected + q * (0.005 - r.z[id]) / 400.0, 1e-9 * expected) << id;
    EXPECT_NE(r.out.find("iteration 2, error = "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Warning:"), std::string::npos) << r.out;
}

// 400 K on x = 0 of a 100 mm bar, its end x = L radiating (eps 1) into
// 300 K: k (400 - T_L) / L = sigma (T_L^4 - 300^4), T linear, exact at the
// nodes. The same bar without the radiation (insulated) stays at 400 K
// through one linear solve.
TEST(HeatConductionSteady, RadiatingEndOfAHeldBarFollowsItsBalance)
{
    constexpr double k = 400.0, L = 0.1, ambient = 300.0;
    const auto balance = [&](double t) {
        return k * (400.0 - t) / L - kStefan * (std::pow(t, 4) - std::pow(ambient, 4));
    };
    double low = ambient, high = 400.0;
    for (int i = 0; i < 200; ++i)
        (balance(0.5 * (low + high)) > 0.0 ? low : high) = 0.5 * (low + high);
    const double end = 0.5 * (low + high);
    const std::string held =
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "h", "v_type": "scalar const",
        "value": 400}})";
    const RadiatingRun r =
        run_steady(6, 2, 2, 100.0, 20.0, 20.0, held + ", " + radiating(2, 1.0, ambient), 2, "", 0);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_FALSE(r.T.empty());
    EXPECT_LT(end, 400.0 - 1e-3); // the radiation draws heat
    for (std::size_t id = 0; id < r.T.size(); ++id)
        EXPECT_NEAR(r.T[id], 400.0 + (end - 400.0) * r.x[id] / L, 1e-9 * 400.0) << id;
    EXPECT_EQ(r.out.find("Warning:"), std::string::npos) << r.out;

    const RadiatingRun insulated = run_steady(6, 2, 2, 100.0, 20.0, 20.0, held, 1, "", 0);
    ASSERT_EQ(insulated.status, 0) << insulated.out;
    for (double t : insulated.T)
        EXPECT_NEAR(t, 400.0, 1e-9);
    EXPECT_EQ(insulated.out.find("iteration 1, error"), std::string::npos) << insulated.out;
}
