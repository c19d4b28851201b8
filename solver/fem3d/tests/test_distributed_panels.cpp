// The nodal 3-D solves every rank assembles with loads and convection on
// their boundary panels: rank 0 forms the panels' loads (a surface charge,
// a Neumann value, a current inflow, a heat flux) and the ranks' kernel the
// convection's facet terms. A 100 mm bar of 6 x 2 x 2 bricks grounded (or
// held at 400 K) on x = 0 and loaded on x = 100 mm has a potential linear
// in x with its closed-form end value; a box of two conductivities with
// convection on two faces, one meeting the fixed face, and a flux on a
// third checks the convection's lift of fixed corners. Each case agrees
// with rank 0's road to 1e-10. Run under mpirun by CTest.
#include "box_mesh.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem_MpiTeam.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <cmath>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kPanelAgreement = 1e-10;
constexpr double kBarLength = 0.1; // m
constexpr double kEpsilon0 = 8.854187817e-12;

struct PanelCase {
    const char* name;
    const char* code;      // the run's problem code
    const char* material;  // the material's item
    const char* condition; // the load's or the second condition's item
    const char* source;    // a source item ("" : none)
    bool box;              // the two-conductivity box rather than the bar
    double end;            // the closed-form value at x = 100 mm (NaN: none)
};

std::string panel_document(const PanelCase& c)
{
    const std::string fixed = std::string(c.code) == "hcs" ? "400" : "0";
    const std::string sources = *c.source ? std::string(R"(, "Source": {"num": 1, "items": [)") + c.source + "]}" : "";
    const std::string materials =
        c.box ? R"({"name": "m", "id": 1, "k": 20}, {"name": "n", "id": 2, "k": 200})" : c.material;
    const std::string domains =
        c.box ? R"({"id": 1, "name": "low", "materialID": 1, "is_force": false, "is_eddycurrent": false},
                 {"id": 2, "name": "high", "materialID": 2, "is_force": false, "is_eddycurrent": false})"
              : R"({"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false})";
    return std::string(R"({"title": "panels", "Unit": "mm", "ProblemType": ")") + c.code + R"(",
  "Domain": {"num": )" + (c.box ? "2" : "1") + R"(, "items": [)" + domains + R"(]},
  "Material": {"num": )" + (c.box ? "2" : "1") + R"(, "items": [)" + materials + R"(]},
  ")" + c.code + R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "fixed", "v_type": "scalar const", "value": )" +
           fixed + "}}, " + c.condition + "]}" + sources + "}}";
}

struct PanelRun {
    int status = -1;
    std::vector<double> potential, x; // by point id; x in m
    std::string out;
};

PanelRun run_panels(const PanelCase& c)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    if (c.box)
        voluna_test::write_box_domains_prbmsh(base + ".prbmsh", 4, 100.0,
                                              [](int, int, int k) { return k < 2 ? 1 : 2; });
    else
        voluna_test::write_bar_prbmsh(base + ".prbmsh", 6, 2, 2, 100.0, 20.0, 20.0);
    std::ofstream(base + ".json") << panel_document(c);
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    PanelRun r;
    testing::internal::CaptureStdout();
    sys.initiation_sys(base.c_str());
    fem3d_Parser parser;
    parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
    const std::string code = c.code;
    if (code == "es")
        r.status = fem3d_ElectroStatic().fem3d_electrostatic(&sys, &mesh);
    else if (code == "sc")
        r.status = fem3d_DirectCurrent().fem3d_direct_current(&sys, &mesh);
    else
        r.status = fem3d_HeatConductionSteady().fem3d_heatsteady(&sys, &mesh);
    r.out = testing::internal::GetCapturedStdout();
    const fem3d_PointList& points = *mesh.points;
    if (points.solution)
        r.potential.assign(points.solution, points.solution + points.count);
    r.x.assign(static_cast<std::size_t>(points.count), 0.0);
    for (const fem3d_Point* p = points.head; p; p = p->next)
        r.x.at(static_cast<std::size_t>(p->id)) = p->x * mesh.scaling_factor;
    return r;
}

} // namespace

TEST(DistributedSolves, PanelLoadsAndConvectionOfEveryRankGiveRankZerosAnswer)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const char* permittivity = R"({"name": "m", "id": 1, "eps_r": 2})";
    const char* conductivity = R"({"name": "m", "id": 1, "sigma": 5.8e7})";
    const char* heat = R"({"name": "m", "id": 1, "k": 20})";
    // Convection at the end: the flux h (T_a - T(L)) = k (T(L) - T0) / L.
    const double h = 50.0, k = 20.0;
    const double convected = (400.0 * k / kBarLength + h * 300.0) / (k / kBarLength + h);
    const PanelCase cases[] = {
        {"a Neumann value", "es", permittivity,
         R"({"Neumann": {"geo_type": "p", "geo_id": 2, "name": "d", "v_type": "scalar const", "value": 1e-9}})", "",
         false, 1e-9 * kBarLength / (2.0 * kEpsilon0)},
        {"a surface charge", "es", permittivity,
         R"({"Neumann": {"geo_type": "p", "geo_id": 3, "name": "side", "v_type": "scalar const", "value": 0}})",
         R"({"ChargeDensity": {"name": "s", "value": 1e-9, "v_type": "scalar const", "geo_type": "p", "geo_id": 2}})",
         false, 1e-9 * kBarLength / (2.0 * kEpsilon0)},
        {"a current inflow", "sc", conductivity,
         R"({"Neumann": {"geo_type": "p", "geo_id": 3, "name": "side", "v_type": "scalar const", "value": 0}})",
         R"({"CurrentDensity": {"name": "j", "value": 1e6, "v_type": "scalar const", "geo_type": "p", "geo_id": 2}})",
         false, 1e6 * kBarLength / 5.8e7},
        {"a heat flux", "hcs", heat,
         R"({"Neumann": {"geo_type": "p", "geo_id": 3, "name": "side", "v_type": "scalar const", "value": 0}})",
         R"({"HeatFlux": {"name": "f", "value": 1e4, "v_type": "scalar const", "geo_type": "p", "geo_id": 2}})",
         false, 400.0 + 1e4 * kBarLength / k},
        {"convection at the end", "hcs", heat,
         R"({"Mixed": {"geo_type": "p", "geo_id": 2, "name": "c", "v_type": "scalar const", "Mix:Neumann": 50,
             "Mix:Dirichlet": 300}})",
         "", false, convected},
        // Convection on the bottom meets the fixed face: its fixed corners
        // are lifted; a flux into the top and a source in the lower half.
        {"convection meeting the fixed face", "hcs", "",
         R"({"Mixed": {"geo_type": "p", "geo_id": 5, "name": "c", "v_type": "scalar const", "Mix:Neumann": 50,
             "Mix:Dirichlet": 300}}, {"Mixed": {"geo_type": "p", "geo_id": 2, "name": "e", "v_type": "scalar const",
             "Mix:Neumann": 10, "Mix:Dirichlet": 350}})",
         R"({"HeatFlux": {"name": "f", "value": 2e3, "v_type": "scalar const", "geo_type": "p", "geo_id": 6}},
            {"Heat_Source": {"name": "q", "value": 1e5, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})",
         true, nan},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        PanelRun spread, alone;
        if (!test_support::both_roads(1, [&] { return run_panels(c); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(test_support::relative_difference(spread.potential, alone.potential), kPanelAgreement);
        if (std::isnan(c.end))
            continue;
        // Linear in x, exact at the nodes.
        const double start = std::string(c.code) == "hcs" ? 400.0 : 0.0;
        for (std::size_t i = 0; i < spread.x.size(); ++i)
            EXPECT_NEAR(spread.potential[i], start + (c.end - start) * spread.x[i] / kBarLength,
                        1e-9 * std::fabs(c.end))
                << i;
    }
}
