// The nodal 3-D solves every rank assembles with loads and facet terms on
// their boundary panels: rank 0 forms the panels' loads (a surface charge,
// a Neumann value, a current inflow, a heat flux) and the ranks' kernels
// the convection's, the radiation's and the impedances' (the heat's too) facet terms. A
// 100 mm bar of 6 x 2 x 2 bricks grounded (or held at 400 K) on x = 0 and
// loaded on x = 100 mm has a potential linear in x with its closed-form
// end value; a box of two conductivities with convection on two faces, one
// meeting the fixed face, a radiating side and a flux on a third checks
// the lift of fixed corners. The transient heat's steps run on the same
// bar and box. Each case agrees with rank 0's road to 1e-10. Run under
// mpirun by CTest.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "support/distributed_cases.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Material.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using voluna_test::kStefan;

constexpr double kPanelAgreement = 1e-10;
constexpr double kBarLength = 0.1; // m
constexpr double kEpsilon0 = 8.854187817e-12;

struct PanelCase {
    const char* name;
    const char* code;       // the run's problem code
    const char* material;   // the material's item
    const char* condition;  // the load's or the second condition's item
    const char* source;     // a source item ("" : none)
    bool box;               // the two-conductivity box rather than the bar
    double end;             // the closed-form value at x = 100 mm (NaN: none)
    bool insulated = false; // no fixed face
    int solid = 0; // a box of 4^3 cubes of prisms (1), bricks (2) or tetrahedra below z = 50 mm and
                   // prisms above (3), fixed on z = 0 (reference 5); with box its cubes of x > 50
                   // mm in the second domain
};

// The transient heat's steps: dt (s), steps; from 300 K.
struct HeatTime {
    double dt = 0.0;
    int steps = 0;
};

// The items of a section's text: one "geo_type" each.
int items_in(const std::string& text)
{
    int n = 0;
    for (std::size_t at = text.find("\"geo_type\""); at != std::string::npos;
         at = text.find("\"geo_type\"", at + 1))
        ++n;
    return n;
}

std::string panel_document(const PanelCase& c, const HeatTime& time = {})
{
    const std::string code = c.code;
    const std::string fixed = code == "hcs" || code == "hct" ? "400" : "0";
    std::ostringstream timing;
    timing.precision(17);
    if (code == "hct")
        timing << R"(, "time": {"apply": true, "dt": )" << time.dt << R"(, "steps": )" << time.steps
               << R"(, "initial value": 300})";
    const std::string sources = *c.source ? R"(, "Source": {"num": )" +
                                                std::to_string(items_in(c.source)) +
                                                R"(, "items": [)" + c.source + "]}"
                                          : "";
    const std::string materials = c.box
                                      ? R"({"name": "m", "id": 1, "k": 20, "rho": 1000, "Cp": 1000},
                   {"name": "n", "id": 2, "k": 200, "rho": 8000, "Cp": 500})"
                                      : c.material;
    const std::string domains =
        c.box
            ? R"({"id": 1, "name": "low", "materialID": 1, "is_force": false, "is_eddycurrent": false},
                 {"id": 2, "name": "high", "materialID": 2, "is_force": false, "is_eddycurrent": false})"
            : R"({"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false})";
    return std::string(R"({"title": "panels", "Unit": "mm", "ProblemType": ")") + c.code + R"(",)" +
           (code == "hct" ? R"("TimeDependent": true,)" : "") + R"(
  "Domain": {"num": )" +
           (c.box ? "2" : "1") + R"(, "items": [)" + domains + R"(]},
  "Material": {"num": )" +
           (c.box ? "2" : "1") + R"(, "items": [)" + materials + R"(]},
  ")" + c.code +
           R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"})" +
           timing.str() + R"(}},
    "Boundary Condition": {"num": )" +
           std::to_string(items_in(c.condition) + (c.insulated ? 0 : 1)) + R"(, "items": [)" +
           (c.insulated ? ""
                        : R"({"Dirichlet": {"geo_type": "p", "geo_id": )" +
                              std::string(c.solid ? "5" : "1") +
                              R"(, "name": "fixed", "v_type": "scalar const", "value": )" + fixed +
                              "}}, ") +
           c.condition + "]}" + sources + "}}";
}

// The box's convection on its bottom (meeting the fixed face) and its end,
// a flux into its top and a source in its lower half.
constexpr const char* kBoxConvection = R"({"Mixed": {"geo_type": "p", "geo_id": 5, "name": "c",
    "v_type": "scalar const", "Mix:Neumann": 50, "Mix:Dirichlet": 300}}, {"Mixed": {"geo_type": "p", "geo_id": 2,
    "name": "e", "v_type": "scalar const", "Mix:Neumann": 10, "Mix:Dirichlet": 350}})";
// With a side meeting the fixed face radiating too (emissivity 0.7 into
// 280 K).
const std::string kBoxRadiation =
    std::string(kBoxConvection) + R"(, {"Radiation": {"geo_type": "p", "geo_id": 4,
    "name": "r", "v_type": "scalar const", "Radiation:Neumann": 0.7, "Radiation:Dirichlet": 280}})";
// The bar's end radiating (emissivity 0.9) into 300 K.
constexpr const char* kEndRadiation = R"({"Radiation": {"geo_type": "p", "geo_id": 2, "name": "r",
    "v_type": "scalar const", "Radiation:Neumann": 0.9, "Radiation:Dirichlet": 300}})";
// A solid box's top radiating as the bar's end.
constexpr const char* kTopRadiation = R"({"Radiation": {"geo_type": "p", "geo_id": 6, "name": "r",
    "v_type": "scalar const", "Radiation:Neumann": 0.9, "Radiation:Dirichlet": 300}})";
// The bar's end of heat impedance z = 5000: its facet terms (A / z) / 12,
// A in mm^2 as the assembly takes it, are k s^2 / L (s the unit, 1 mm), so
// that k (400 - T) / L = T / (z s^2) puts the end at 200 K.
constexpr const char* kEndImpedance = R"({"impedence": {"geo_type": "p", "geo_id": 2, "name": "z",
    "v_type": "scalar const", "value": 5000}})";
// The box's convection with an impedance on a side meeting the fixed face.
const std::string kBoxImpedance =
    std::string(kBoxConvection) + R"(, {"impedence": {"geo_type": "p", "geo_id": 4,
    "name": "z", "v_type": "scalar const", "value": 2e4}})";

// The end temperature of the bar held at 400 K whose end radiates as
// kEndRadiation: k (400 - T) / L = eps sigma (T^4 - 300^4).
double radiated_end(double k)
{
    const auto balance = [k](double t) {
        return k * (400.0 - t) / kBarLength - 0.9 * kStefan * (std::pow(t, 4) - std::pow(300.0, 4));
    };
    double low = 300.0, high = 400.0;
    for (int i = 0; i < 200; ++i)
        (balance(0.5 * (low + high)) > 0.0 ? low : high) = 0.5 * (low + high);
    return 0.5 * (low + high);
}
constexpr const char* kLowSource =
    R"({"Heat_Source": {"name": "q", "value": 1e6, "v_type": "scalar const",
    "geo_type": "d", "geo_id": 1}})";
constexpr const char* kBoxLoads =
    R"({"HeatFlux": {"name": "f", "value": 2e3, "v_type": "scalar const",
    "geo_type": "p", "geo_id": 6}}, {"Heat_Source": {"name": "q", "value": 1e5, "v_type": "scalar const",
    "geo_type": "d", "geo_id": 1}})";

struct PanelRun {
    int status = -1;
    std::vector<double> potential, x; // by point id (the last record's); x in m
    std::vector<double> records;      // every record's values, by point id
    std::string out;
};

// temperature (when set): a coupled run's, the chain's temperature at x (m)
// on every point.
PanelRun run_panels(const PanelCase& c, const HeatTime& time = {},
                    const std::function<double(double)>& temperature = {})
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    if (c.solid)
        std::ofstream(base + ".prbmsh") << voluna_test::solid_layers_prbmsh_text(
            c.solid, 4, 100.0, [&c](int i, int, int) { return c.box && i >= 2 ? 2 : 1; }, true);
    else if (c.box)
        voluna_test::write_box_domains_prbmsh(base + ".prbmsh", 4, 100.0,
                                              [](int, int, int k) { return k < 2 ? 1 : 2; });
    else
        voluna_test::write_bar_prbmsh(base + ".prbmsh", 6, 2, 2, 100.0, 20.0, 20.0);
    std::ofstream(base + ".json") << panel_document(c, time);
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    PanelRun r;
    testing::internal::CaptureStdout();
    voluna_test::read_problem(base, sys, mesh);
    std::vector<double> carried;
    if (temperature) {
        sys.is_coupled = true;
        for (const fem3d_Point* p = mesh.points->head; p; p = p->next) {
            carried.resize(std::max(carried.size(), static_cast<std::size_t>(p->id) + 1), 0.0);
            carried[p->id] = temperature(p->x * mesh.scaling_factor);
        }
        mesh.points->coupling_value = carried.data();
    }
    const std::string code = c.code;
    // A road that throws leaves the output captured and the chain's array
    // behind: both are taken back first.
    const auto restore = [&] {
        r.out = testing::internal::GetCapturedStdout();
        mesh.points->coupling_value = nullptr;
        sys.is_coupled = false; // a coupled system leaves its materials to the chain
    };
    try {
        if (code == "es")
            r.status = fem3d_ElectroStatic().fem3d_electrostatic(&sys, &mesh);
        else if (code == "sc")
            r.status = fem3d_DirectCurrent().fem3d_direct_current(&sys, &mesh);
        else if (code == "hcs")
            r.status = fem3d_HeatConductionSteady().fem3d_heatsteady(&sys, &mesh);
        else
            r.status = fem3d_HeatConductionTransient().fem3d_transient_heat(&sys, &mesh);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    const fem3d_PointList& points = *mesh.points;
    if (points.solution)
        r.potential.assign(points.solution, points.solution + points.count);
    for (const fem3d_Solution* record = sys.solution_list->head; record; record = record->next)
        if (record->nodal)
            r.records.insert(r.records.end(), record->nodal, record->nodal + points.count);
    // The loaded axis: the bar's x, a solid box's z (fixed at z = 0).
    r.x.assign(static_cast<std::size_t>(points.count), 0.0);
    for (const fem3d_Point* p = points.head; p; p = p->next)
        r.x.at(static_cast<std::size_t>(p->id)) = (c.solid ? p->z : p->x) * mesh.scaling_factor;
    return r;
}

// A solid box loaded alike on each z level: its last potential is one
// value a level (a facet term that misses a corner breaks it).
void expect_level_layers(const PanelRun& r)
{
    std::vector<std::pair<double, double>> level; // z, the first value met there
    for (std::size_t i = 0; i < r.x.size(); ++i) {
        const auto at = std::find_if(level.begin(), level.end(), [&](const auto& l) {
            return std::fabs(l.first - r.x[i]) < 1e-12;
        });
        if (at == level.end())
            level.emplace_back(r.x[i], r.potential[i]);
        else
            EXPECT_NEAR(r.potential[i], at->second, 1e-9 * std::fabs(at->second))
                << "z = " << r.x[i];
    }
}

} // namespace

TEST(DistributedSolves, PanelLoadsAndConvectionOfEveryRankGiveRankZerosAnswer)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const char* permittivity = R"({"name": "m", "id": 1, "eps_r": 2})";
    const char* conductivity = R"({"name": "m", "id": 1, "sigma": 5.8e7})";
    const char* heat = R"({"name": "m", "id": 1, "k": 20})";
    const char* anisotropic_heat = R"({"name": "m", "id": 1, "k": 20, "eps_r": [2, 2, 3]})";
    // A solid box's top: convection into 300 K, an impedance.
    const char* kTopConvection =
        R"({"Mixed": {"geo_type": "p", "geo_id": 6, "name": "c", "v_type": "scalar const",
        "Mix:Neumann": 50, "Mix:Dirichlet": 300}})";
    const char* kTopImpedance =
        R"({"impedence": {"geo_type": "p", "geo_id": 6, "name": "z", "v_type": "scalar const", "value": 1e12}})";
    const char* kChargeDensity =
        R"({"ChargeDensity": {"name": "q", "value": 1e-6, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})";
    // A solid box's top: a Neumann value 0 beside a source's flux.
    const char* kTopNeumann =
        R"({"Neumann": {"geo_type": "p", "geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0}})";
    // Convection at the end: the flux h (T_a - T(L)) = k (T(L) - T0) / L.
    const double h = 50.0, k = 20.0;
    const double convected = (400.0 * k / kBarLength + h * 300.0) / (k / kBarLength + h);
    const PanelCase cases[] = {
        {"a Neumann value", "es", permittivity,
         R"({"Neumann": {"geo_type": "p", "geo_id": 2, "name": "d", "v_type": "scalar const", "value": 1e-9}})",
         "", false, 1e-9 * kBarLength / (2.0 * kEpsilon0)},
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
        // A material anisotropic in another property conducts heat by its k.
        {"a heat flux into a material of anisotropic permittivity", "hcs", anisotropic_heat,
         R"({"Neumann": {"geo_type": "p", "geo_id": 3, "name": "side", "v_type": "scalar const", "value": 0}})",
         R"({"HeatFlux": {"name": "f", "value": 1e4, "v_type": "scalar const", "geo_type": "p", "geo_id": 2}})",
         false, 400.0 + 1e4 * kBarLength / k},
        {"convection at the end", "hcs", heat,
         R"({"Mixed": {"geo_type": "p", "geo_id": 2, "name": "c", "v_type": "scalar const", "Mix:Neumann": 50,
             "Mix:Dirichlet": 300}})",
         "", false, convected},
        // Convection on the bottom meets the fixed face: its fixed corners
        // are lifted; a flux into the top and a source in the lower half.
        {"convection meeting the fixed face", "hcs", "", kBoxConvection, kBoxLoads, true, nan},
        // Impedance panels on a side meeting the fixed face: their facet
        // terms formed by the ranks, their fixed corners lifted.
        {"an impedance beside the grounded face", "es", permittivity,
         R"({"Neumann": {"geo_type": "p", "geo_id": 2, "name": "d", "v_type": "scalar const", "value": 1e-9}},
             {"impedence": {"geo_type": "p", "geo_id": 3, "name": "z", "v_type": "scalar const", "value": 1e14}})",
         "", false, nan},
        {"a current inflow and an impedance", "sc", conductivity,
         R"({"impedence": {"geo_type": "p", "geo_id": 3, "name": "z", "v_type": "scalar const", "value": 1e-4}})",
         R"({"CurrentDensity": {"name": "j", "value": 1e6, "v_type": "scalar const", "geo_type": "p", "geo_id": 2}})",
         false, nan},
        // The radiation's Newton passes: linear in x, the lumped radiation
        // exact at the nodes; the box's side beside its convection.
        {"radiation at the end", "hcs", heat, kEndRadiation, "", false, radiated_end(k)},
        {"radiation beside convection", "hcs", "", kBoxRadiation.c_str(), kBoxLoads, true, nan},
        // The heat's impedance panels: facet terms of the ranks too.
        {"a heat impedance at the end", "hcs", heat, kEndImpedance, "", false, 200.0},
        {"a heat impedance beside convection", "hcs", "", kBoxImpedance.c_str(), kBoxLoads, true,
         nan},
        // Loads on the top of a box of bricks (quadrilateral facets: a
        // quarter of each to every corner; they went to three, and a heat
        // flux on a brick's sixth facet nowhere) and of prisms.
        {"a Neumann value on bricks", "es", permittivity,
         R"({"Neumann": {"geo_type": "p", "geo_id": 6, "name": "d", "v_type": "scalar const", "value": 1e-9}})",
         "", false, 1e-9 * kBarLength / (2.0 * kEpsilon0), false, 2},
        {"a heat flux into bricks", "hcs", heat, kTopNeumann,
         R"({"HeatFlux": {"name": "f", "value": 1e4, "v_type": "scalar const", "geo_type": "p", "geo_id": 6}})",
         false, 400.0 + 1e4 * kBarLength / k, false, 2},
        {"a heat flux into prisms", "hcs", heat, kTopNeumann,
         R"({"HeatFlux": {"name": "f", "value": 1e4, "v_type": "scalar const", "geo_type": "p", "geo_id": 6}})",
         false, 400.0 + 1e4 * kBarLength / k, false, 1},
        // The facet terms of solid meshes, formed by the ranks' solid
        // kernel: convection on the top of prisms (triangles), of the
        // prisms above tetrahedra and of bricks (a brick's sixth facet, a
        // quadrilateral's four corners) to the closed form; an impedance
        // beside a charge density.
        {"convection on the top of prisms", "hcs", heat, kTopConvection, "", false, convected,
         false, 1},
        {"convection on the top of prisms above tetrahedra", "hcs", heat, kTopConvection, "", false,
         convected, false, 3},
        {"convection on the top of bricks", "hcs", heat, kTopConvection, "", false, convected,
         false, 2},
        {"an impedance on the top of prisms", "es", permittivity, kTopImpedance, kChargeDensity,
         false, nan, false, 1},
        {"an impedance on the top of bricks", "es", permittivity, kTopImpedance, kChargeDensity,
         false, nan, false, 2},
        // Their radiation's Newton passes: the top of prisms, of prisms
        // above tetrahedra and of bricks, to the closed form.
        {"radiation on the top of prisms", "hcs", heat, kTopRadiation, "", false, radiated_end(k),
         false, 1},
        {"radiation on the top of prisms above tetrahedra", "hcs", heat, kTopRadiation, "", false,
         radiated_end(k), false, 3},
        {"radiation on the top of bricks", "hcs", heat, kTopRadiation, "", false, radiated_end(k),
         false, 2},
        // Two conductivities side by side and a source in one: the top's
        // temperatures differ from point to point.
        {"radiation on the top of prisms of two conductivities", "hcs", "", kTopRadiation,
         kLowSource, true, nan, false, 1},
        {"radiation on the top of prisms above tetrahedra of two conductivities", "hcs", "",
         kTopRadiation, kLowSource, true, nan, false, 3},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        PanelRun spread, alone;
        if (!test_support::both_roads(
                1, [&] { return run_panels(c); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(test_support::relative_difference(spread.potential, alone.potential),
                  kPanelAgreement);
        if (c.solid && !c.box)
            expect_level_layers(spread);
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

// The transient heat's backward-Euler steps, every record against rank
// 0's: an insulated bar heated by its source rises by q dt / (rho Cp) a
// step at every point; a bar held at 400 K with convection at its end
// settles in one long step to the steady closed form; the box's convection
// meeting the fixed face, its flux and source, in four steps.
TEST(DistributedSolves, HeatStepsOfEveryRankGiveRankZerosAnswer)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const char* heat = R"({"name": "m", "id": 1, "k": 20, "rho": 1000, "Cp": 1000})";
    const double h = 50.0, k = 20.0;
    const double convected = (400.0 * k / kBarLength + h * 300.0) / (k / kBarLength + h);
    const char* none =
        R"({"Neumann": {"geo_type": "p", "geo_id": 3, "name": "side", "v_type": "scalar const",
        "value": 0}})";
    const char* kSource =
        R"({"Heat_Source": {"name": "q", "value": 1e5, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})";
    const char* kTopConvection =
        R"({"Mixed": {"geo_type": "p", "geo_id": 6, "name": "c", "v_type": "scalar const",
        "Mix:Neumann": 50, "Mix:Dirichlet": 300}})";
    const struct {
        PanelCase problem;
        HeatTime time;
        double rise; // per step at every point (NaN: none)
    } cases[] = {
        {{"an insulated bar heated by its source", "hct", heat, none,
          R"({"Heat_Source": {"name": "q", "value": 1e5, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})",
          false, nan, true},
         {50.0, 4},
         1e5 * 50.0 / (1000.0 * 1000.0)},
        // Its capacity is rho Cp whatever the material's other tensors.
        {{"an insulated bar of anisotropic permittivity heated by its source", "hct",
          R"({"name": "m", "id": 1, "k": 20, "rho": 1000, "Cp": 1000, "eps_r": [2, 2, 3]})", none,
          R"({"Heat_Source": {"name": "q", "value": 1e5, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})",
          false, nan, true},
         {50.0, 4},
         1e5 * 50.0 / (1000.0 * 1000.0)},
        {{"one long step to the steady state", "hct", heat,
          R"({"Mixed": {"geo_type": "p", "geo_id": 2, "name": "c", "v_type": "scalar const", "Mix:Neumann": 50,
              "Mix:Dirichlet": 300}})",
          "", false, convected},
         {1e13, 1},
         nan},
        {{"convection meeting the fixed face", "hct", "", kBoxConvection, kBoxLoads, true, nan},
         {20.0, 4},
         nan},
        // Each step's radiation passes.
        {{"one long step to the radiating steady state", "hct", heat, kEndRadiation, "", false,
          radiated_end(k)},
         {1e13, 1},
         nan},
        {{"radiation beside convection", "hct", "", kBoxRadiation.c_str(), kBoxLoads, true, nan},
         {20.0, 4},
         nan},
        {{"one long step to the impedance's steady state", "hct", heat, kEndImpedance, "", false,
          200.0},
         {1e13, 1},
         nan},
        {{"a heat impedance beside convection", "hct", "", kBoxImpedance.c_str(), kBoxLoads, true,
          nan},
         {20.0, 4},
         nan},
        // Prisms and bricks on the solid kernel: the capacity and the
        // source's load insulated, the conduction and the fixed face's lift.
        {{"insulated prisms heated by their source", "hct", heat, none, kSource, false, nan, true,
          1},
         {50.0, 4},
         1e5 * 50.0 / (1000.0 * 1000.0)},
        {{"insulated bricks heated by their source", "hct", heat, none, kSource, false, nan, true,
          2},
         {50.0, 4},
         1e5 * 50.0 / (1000.0 * 1000.0)},
        {{"insulated tetrahedra and prisms heated by their source", "hct", heat, none, kSource,
          false, nan, true, 3},
         {50.0, 4},
         1e5 * 50.0 / (1000.0 * 1000.0)},
        {{"prisms heated by their source from a fixed face", "hct", heat, none, kSource, false, nan,
          false, 1},
         {50.0, 4},
         nan},
        {{"bricks heated by their source from a fixed face", "hct", heat, none, kSource, false, nan,
          false, 2},
         {50.0, 4},
         nan},
        // The solid kernel's convection: prisms in one long step to the
        // steady closed form, bricks heated by their source in four.
        {{"prisms in one long step to the convected steady state", "hct", heat, kTopConvection, "",
          false, convected, false, 1},
         {1e13, 1},
         nan},
        {{"bricks heated by their source under convection", "hct", heat, kTopConvection, kSource,
          false, nan, false, 2},
         {50.0, 4},
         nan},
        // Each step's radiation passes on the solid kernel.
        {{"prisms in one long step to the radiating steady state", "hct", heat, kTopRadiation, "",
          false, radiated_end(k), false, 1},
         {1e13, 1},
         nan},
        {{"prisms of two conductivities heated by a source under radiation", "hct", "",
          kTopRadiation, kLowSource, true, nan, false, 1},
         {50.0, 4},
         nan},
        {{"bricks in one long step to the radiating steady state", "hct", heat, kTopRadiation, "",
          false, radiated_end(k), false, 2},
         {1e13, 1},
         nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem.name);
        PanelRun spread, alone;
        if (!test_support::both_roads(
                1, [&] { return run_panels(c.problem, c.time); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.records.size(), alone.records.size());
        const std::size_t points = spread.x.size();
        ASSERT_EQ(spread.records.size() % points, 0u);
        ASSERT_GT(spread.records.size() / points, 1u);
        EXPECT_LT(test_support::relative_difference(spread.records, alone.records),
                  kPanelAgreement);
        if (c.problem.solid && !c.problem.box)
            expect_level_layers(spread);
        const std::size_t last = spread.records.size() - points;
        for (std::size_t i = 0; i < points; ++i) {
            if (!std::isnan(c.rise)) {
                const double steps = static_cast<double>(spread.records.size() / points - 1);
                EXPECT_NEAR(spread.records[last + i], 300.0 + steps * c.rise, 1e-9) << i;
            }
            if (!std::isnan(c.problem.end)) {
                EXPECT_NEAR(spread.records[last + i],
                            400.0 + (c.problem.end - 400.0) * spread.x[i] / kBarLength, 1e-6)
                    << i;
            }
        }
    }
}

// The steady current of a coupled run: the copper's conductivity an
// expression in T, each tetrahedron's at its corners' mean chain
// temperature, T = 293 K + 2000 K/m x. Every rank packs the same
// conductivities as rank 0's element matrix, and the end's potential is
// the closed form J int 1 / sigma(T(x)) dx, 1.4 times the cold bar's.
TEST(DistributedSolves, CoupledSteadyCurrentOfEveryRankGivesRankZerosAnswer)
{
    const PanelCase c{
        "a current inflow into a warm bar",
        "sc",
        R"m({"name": "m", "id": 1, "sigma": {"v_type": "expression", "value": "5.8e7 / (1 + 0.004 * (T - 293))"}})m",
        R"({"Neumann": {"geo_type": "p", "geo_id": 3, "name": "side", "v_type": "scalar const",
                          "value": 0}})",
        R"({"CurrentDensity": {"name": "j", "value": 1e6, "v_type": "scalar const", "geo_type": "p",
                          "geo_id": 2}})",
        false,
        0.0};
    PanelRun spread, alone;
    if (!test_support::both_roads(
            1, [&] { return run_panels(c, {}, [](double x) { return 293.0 + 2000.0 * x; }); },
            spread, alone))
        return;
    ASSERT_EQ(spread.status, 0) << spread.out;
    ASSERT_EQ(alone.status, 0) << alone.out;
    test_support::expect_spread_note(spread.out, alone.out);
    ASSERT_EQ(spread.potential.size(), alone.potential.size());
    EXPECT_LT(test_support::relative_difference(spread.potential, alone.potential),
              kPanelAgreement);
    const double end = 1e6 / 5.8e7 * (kBarLength + 0.004 * 1000.0 * kBarLength * kBarLength);
    double highest = 0.0;
    for (const double v : spread.potential)
        highest = std::max(highest, std::fabs(v));
    EXPECT_NEAR(highest, end, 1e-2 * end);
}
