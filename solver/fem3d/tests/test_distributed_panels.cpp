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
#include "spoilt_blocks.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_elementary_matrix.h"
#include "fem_DistributedSystem.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include "assembly/detail/facet_weights.h"
#include "formulations/detail/distributed_blocks.h"
#include "formulations/detail/distributed_solids.h"
#include "formulations/detail/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The point kernels' block of the reference tetrahedron as far as its
// coefficients: unknowns 0 to 3, its corners, unit factors and fixed
// values 0.
fem_ElementBlock reference_point_block()
{
    fem_ElementBlock b;
    b.ints = {0, 1, 2, 3};
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};          // the corners
    b.reals.insert(b.reals.end(), {1, 1, 1, 1, 0, 0, 0, 0}); // factors, fixed values
    return b;
}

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
constexpr double kStefan = 5.669e-8;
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

namespace {

// The heat steps' block of the reference tetrahedron (unknowns 0 to 3,
// conductivity 1, no source) with convection h A = 24 on the facet of
// corners 1, 2, 3 and a heat capacity whose consistent mass is 2 on the
// diagonal and 1 beside it.
fem_ElementBlock heat_step_tetrahedron()
{
    fem_ElementBlock b = reference_point_block();
    b.reals.insert(b.reals.end(), {1.0, 0.0});                // conductivity, heat density
    b.reals.insert(b.reals.end(), {24.0, 0.0, 1, 2, 3, 0.0}); // the convection facet
    for (int f = 1; f < 4; ++f)
        b.reals.insert(b.reals.end(), {0.0, 0.0, 0, 0, 0, 0.0});
    b.reals.push_back(120.0); // the heat capacity's coefficient (det J = 1)
    return b;
}

} // namespace

// The heat steps' kernel on the rank that holds the one tetrahedron: a K +
// r C + the convection (K = grad l_i . grad l_j / 6: 1/2, -1/6 beside
// vertex 0; the facet's 24 (1/4, 1/24)), each column a product; a pass or
// a block that does not fit fails every rank's assembly with the reason.
TEST(DistributedSolves, HeatStepKernelFormsItsEntriesAndRefusesBadInput)
{
    constexpr int kOrder = 4;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    voluna_test::expect_refusals(
        voluna::detail::kHeatStepKernel, kOrder, heat_step_tetrahedron(),
        {
            {"two pass values", 99, 0.0, {1.0, 1.0}, "three finite pass values"},
            {"a capacity not finite", 46, std::nan(""), {1.0, 1.0, 0.0}, "heat capacity"},
            {"a facet corner past the tetrahedron", 24, 5.0, {1.0, 1.0, 0.0}, "facet corner"},
            {"a facet corner twice", 24, 2.0, {1.0, 1.0, 0.0}, "repeat"},
            {"convection not finite", 22, std::nan(""), {1.0, 1.0, 0.0}, "convection"},
        });
    fem_DistributedSystem sound(voluna::detail::kHeatStepKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(heat_step_tetrahedron()));
    const double third = 1.0 / 6.0;
    const struct {
        std::vector<double> pass, x, expected;
    } products[] = {
        {{1.0, 0.0, 0.0}, {1, 0, 0, 0}, {0.5, -third, -third, -third}},
        {{0.0, 1.0, 0.0}, {1, 0, 0, 0}, {2, 1, 1, 1}},
        {{2.0, 3.0, 0.0},
         {0, 1, 0, 0},
         {-2.0 * third + 3.0, 2.0 * (third + 6.0) + 6.0, 2.0 + 3.0, 2.0 + 3.0}},
    };
    for (const auto& p : products) {
        std::vector<double> product(kOrder);
        sound.assemble_vectors(p.pass, p.x.data(), nullptr, product.data());
        for (int i = 0; i < kOrder; ++i)
            EXPECT_NEAR(product[i], p.expected[i], 1e-14) << i;
    }
}

namespace {

// The solid kernel's block of the unit cube as one brick: unknowns 0 to 7,
// the corners 0, 1, 3 and 4 that span its map, unit factors, fixed values
// 0, conductivity 1, heat density 1 and capacity 1; with a diagonal (three)
// an anisotropic one's, its mark the given one; then its facets with
// terms, each its corner count, its local corners in cyclic order and
// their radiating places (each padded to four), h A L^2, the ambient
// temperature, A / z and the radiation's share.
struct BrickFacet {
    int n;
    int local[4];
    double convection, ambient, admittance;
    double share = 0.0;
    int place[4] = {-1, -1, -1, -1};
};

fem_ElementBlock unit_brick(const std::vector<double>& diagonal = {}, int mark = -1,
                            const std::vector<BrickFacet>& facets = {})
{
    fem_ElementBlock b;
    b.ints = {8, mark >= 0 ? mark : diagonal.empty() ? 0 : 1, 0, 1, 2, 3, 4, 5, 6, 7};
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.reals.insert(b.reals.end(), 8, 1.0);
    b.reals.insert(b.reals.end(), 8, 0.0);
    b.reals.insert(b.reals.end(), {1.0, 1.0, 1.0});
    b.reals.insert(b.reals.end(), diagonal.begin(), diagonal.end());
    b.ints.push_back(static_cast<int>(facets.size()));
    for (const BrickFacet& f : facets) {
        b.ints.push_back(f.n);
        b.ints.insert(b.ints.end(), f.local, f.local + 4);
        b.ints.insert(b.ints.end(), f.place, f.place + 4);
        b.reals.insert(b.reals.end(), {f.convection, f.ambient, f.admittance, f.share});
    }
    return b;
}

} // namespace

// The solid kernel on the unit brick: the trilinear stiffness (1/3 on the
// diagonal, 0 along an edge, -1/12 across a face or the body; of a tensor
// diagonal D, sum over the axes of D_a times the axis's 1-D stiffness (1
// where two corners agree, -1 where they differ) times the others' 1-D
// masses), the consistent capacity (per axis 1/3 where two corners agree,
// 1/6 where they differ) and the load 1/8 a corner; a facet's convection
// and impedance on three of its corners as a triangle's weights, the
// convection's ambient load a third of h A T_a a corner; a block or a pass
// that does not fit fails every rank's assembly with the reason.
TEST(DistributedSolves, SolidNodalKernelFormsABricksEntriesAndRefusesBadInput)
{
    constexpr int kOrder = 8;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick(),
        {
            {"two pass values", 99, 0.0, {1.0, 1.0}, "none or three finite pass values"},
            {"a flat brick", 11, 0.0, {}, "a flat hexahedron"},
            {"a capacity not finite", 30, std::nan(""), {}, "coefficients"},
            {"a real cut", 99, 0.0, {}, "do not fit whole elements", true},
            {"five corners", 99, 0.0, {}, "an element of 5 corners", false, 5},
        });
    voluna_test::expect_refusals(voluna::detail::kSolidNodalKernel, kOrder,
                                 unit_brick({1.0, 1.0, 1.0}, 3),
                                 {{"a tensor mark of 3", 99, 0.0, {}, "a tensor mark 3"}});
    // Mark 2: a whole tensor, nine entries.
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick({1.0, 1.0, 1.0}, 2),
        {{"a whole tensor of three entries", 99, 0.0, {}, "do not fit whole elements"}});
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick({1.0, 1.0, 1.0}),
        {{"a tensor's diagonal cut", 99, 0.0, {}, "do not fit whole elements", true},
         {"a tensor's diagonal not finite", 31, std::nan(""), {}, "coefficients"}});
    // A facet of h A L^2 = 24 into 2 K and of A / z = 12 on corners 0, 1, 2.
    const BrickFacet facet{3, {0, 1, 2, -1}, 24.0, 2.0, 12.0};
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick({}, -1, {facet}),
        {{"a facet term not finite", 31, std::nan(""), {}, "facet terms"},
         {"a facet's reals cut", 99, 0.0, {}, "do not fit whole elements", true}});
    fem_ElementBlock far_point = unit_brick({}, -1, {facet});
    far_point.ints[far_point.ints.size() - 6] = 8; // the third point's index
    fem_ElementBlock pentagon = unit_brick({}, -1, {facet});
    pentagon.ints[pentagon.ints.size() - 9] = 5;
    fem_ElementBlock many = unit_brick();
    many.ints.back() = 7;
    for (const auto& [block, message] :
         {std::pair{far_point, "a facet point 8"}, std::pair{pentagon, "a facet of 5 corners"},
          std::pair{many, "an element of 7 facets with facet terms"}})
        voluna_test::expect_refusals(voluna::detail::kSolidNodalKernel, kOrder, block,
                                     {{message, 99, 0.0, {}, message}});
    fem_DistributedSystem sound(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(unit_brick()));
    const int side[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    std::vector<double> stiffness(kOrder), capacity(kOrder), load(kOrder);
    for (int i = 0; i < kOrder; ++i) {
        int differ = 0;
        capacity[i] = 1.0;
        for (int a = 0; a < 3; ++a) {
            differ += side[i][a] != side[0][a];
            capacity[i] *= side[i][a] == side[0][a] ? 1.0 / 3.0 : 1.0 / 6.0;
        }
        stiffness[i] = differ == 0 ? 1.0 / 3.0 : differ == 1 ? 0.0 : -1.0 / 12.0;
    }
    const std::vector<double> e0 = {1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> rhs(kOrder), product(kOrder);
    sound.assemble_vectors({1.0, 0.0, 1.0}, e0.data(), rhs.data(), product.data());
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(product[i], stiffness[i], 1e-14) << i;
        EXPECT_NEAR(rhs[i], 1.0 / 8.0, 1e-14) << i;
    }
    sound.assemble_vectors({0.0, 1.0, 0.0}, e0.data(), nullptr, product.data());
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(product[i], capacity[i], 1e-14) << i;
    fem_DistributedSystem faceted(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                  voluna_test::held_by_last(unit_brick({}, -1, {facet})));
    faceted.assemble_vectors({1.0, 0.0, 1.0}, e0.data(), rhs.data(), product.data());
    // Column 0: 24 / 4 + 2 12 / 12 on the diagonal, 24 / 24 + 12 / 12 beside it.
    const double terms[8] = {6.0 + 2.0, 2.0, 2.0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(product[i], stiffness[i] + terms[i], 1e-13) << i;
        EXPECT_NEAR(rhs[i], 1.0 / 8.0 + (i < 3 ? 24.0 / 3.0 * 2.0 : 0.0), 1e-13) << i;
    }
    // The bottom face whole (corners 0, 1, 2, 3 in cyclic order) of h A L^2
    // = 72 into 2 K and A / z = 36: the convection's 13, 2 along a side and
    // 1 across, the impedance's 4, 2 and 1; the ambient load 72 / 4 x 2 a
    // corner.
    fem_DistributedSystem quadrilateral(
        voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
        voluna_test::held_by_last(unit_brick({}, -1, {{4, {0, 1, 2, 3}, 72.0, 2.0, 36.0}})));
    quadrilateral.assemble_vectors({1.0, 0.0, 1.0}, e0.data(), rhs.data(), product.data());
    const double quad_terms[8] = {13.0 + 4.0, 2.0 + 2.0, 1.0 + 1.0, 2.0 + 2.0, 0, 0, 0, 0};
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(product[i], stiffness[i] + quad_terms[i], 1e-13) << i;
        EXPECT_NEAR(rhs[i], 1.0 / 8.0 + (i < 4 ? 72.0 / 4.0 * 2.0 : 0.0), 1e-13) << i;
    }
    const double d[3] = {2.0, 1.0, 0.5};
    fem_DistributedSystem tensor(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                 voluna_test::held_by_last(unit_brick({d[0], d[1], d[2]})));
    tensor.assemble_vectors({1.0, 0.0, 1.0}, e0.data(), nullptr, product.data());
    for (int i = 0; i < kOrder; ++i) {
        double expected = 0.0;
        for (int a = 0; a < 3; ++a) {
            double term = d[a] * (side[i][a] == side[0][a] ? 1.0 : -1.0);
            for (int b = 0; b < 3; ++b)
                if (b != a)
                    term *= side[i][b] == side[0][b] ? 1.0 / 3.0 : 1.0 / 6.0;
            expected += term;
        }
        EXPECT_NEAR(product[i], expected, 1e-14) << i;
    }
}

// The solid kernel of the magnetic scalar potential's passes on the unit
// brick (its block closed by its first element's index, 0): the pass's
// coefficient 2 in place of the packed 1 doubles the stiffness; the first
// pass lifts and loads as the plain kernel, a later one neither. A pass
// that does not fit its blocks, a coefficient that is not positive, an
// element past the pass's count and a block without its index fail every
// rank's assembly with the reason.
TEST(DistributedSolves, SolidNodalKernelTakesTheScalarPassesCoefficients)
{
    constexpr int kOrder = 8;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int kernel = voluna::detail::kSolidScalarPassKernel;
    fem_ElementBlock indexed = unit_brick();
    indexed.ints.push_back(0);
    fem_ElementBlock past = indexed;
    past.ints.back() = 1;
    voluna_test::expect_refusals(
        kernel, kOrder, indexed,
        {
            {"the plain kernel's pass",
             99,
             0.0,
             {1.0, 0.0, 1.0},
             "pass values of the scalar passes"},
            {"two coefficients for one element",
             99,
             0.0,
             {0.0, 1.0, 2.0, 2.0},
             "pass values of the scalar passes"},
            {"a pass neither first nor later",
             99,
             0.0,
             {0.5, 1.0, 2.0},
             "pass values of the scalar passes"},
            {"a coefficient of 0", 99, 0.0, {0.0, 1.0, 0.0}, "a pass coefficient"},
            {"a coefficient not finite", 99, 0.0, {0.0, 1.0, std::nan("")}, "a pass coefficient"},
        });
    voluna_test::expect_refusals(kernel, kOrder, past,
                                 {{"element 1 of 1", 99, 0.0, {0.0, 1.0, 2.0}, "element 1 of 1"}});
    fem_ElementBlock unindexed = indexed;
    unindexed.ints.back() = -1;
    voluna_test::expect_refusals(
        kernel, kOrder, unindexed,
        {{"no index", 99, 0.0, {0.0, 1.0, 2.0}, "without its first element's index"}});
    fem_DistributedSystem plain(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(unit_brick()));
    fem_DistributedSystem passes(kernel, kOrder, true, false, false,
                                 voluna_test::held_by_last(indexed));
    const std::vector<double> e0 = {1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> rhs(kOrder), product(kOrder), first_rhs(kOrder), first(kOrder),
        later_rhs(kOrder), later(kOrder);
    plain.assemble_vectors({}, e0.data(), rhs.data(), product.data());
    passes.assemble_vectors({0.0, 1.0, 2.0}, e0.data(), first_rhs.data(), first.data());
    passes.assemble_vectors({1.0, 1.0, 2.0}, e0.data(), later_rhs.data(), later.data());
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(first[i], 2.0 * product[i], 1e-14) << i;
        EXPECT_NEAR(later[i], 2.0 * product[i], 1e-14) << i;
        EXPECT_NEAR(first_rhs[i], rhs[i], 1e-14) << i;
        EXPECT_NEAR(rhs[i], 1.0 / 8.0, 1e-14) << i;
        EXPECT_EQ(later_rhs[i], 0.0) << i;
    }
}

// A quadrilateral facet's corners come out in cyclic order whichever way
// its points run: a skewed parallelogram whose short diagonal is shorter
// than its sides, its points given around it and crossed both ways.
TEST(DistributedSolves, FacetCycleRunsAroundAQuadrilateral)
{
    fem3d_Point corner[4];
    const double xy[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.9, 0.5}, {0.9, 0.5}}; // around it
    for (int k = 0; k < 4; ++k) {
        corner[k].x = xy[k][0];
        corner[k].y = xy[k][1];
        corner[k].z = 0.25;
    }
    const int orders[3][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}};
    for (const auto& order : orders) {
        fem3d_Point* points[4];
        for (int k = 0; k < 4; ++k)
            points[k] = &corner[order[k]];
        fem3d_Facet facet;
        facet.n_points = 4;
        facet.points = points;
        const voluna::detail::FacetCycle cycle = voluna::detail::facet_cycle(facet);
        ASSERT_EQ(cycle.n, 4);
        for (int a = 0; a < 4; ++a) {
            const int here = order[cycle.point[a]], next = order[cycle.point[(a + 1) % 4]];
            EXPECT_EQ((here - next + 4) % 2, 1)
                << "corners " << here << " and " << next << " are not a side";
        }
    }
    fem3d_Point* three[3] = {&corner[0], &corner[1], &corner[2]};
    fem3d_Facet triangle;
    triangle.points = three;
    const voluna::detail::FacetCycle cycle = voluna::detail::facet_cycle(triangle);
    EXPECT_EQ(cycle.n, 3);
    EXPECT_EQ(cycle.point[2], 2);
}

// On the facets the mesh reader builds for prisms and bricks (a prism's
// sides keep their points as two edges, crossed) every quadrilateral, a
// rectangle, has a cycle that runs along its sides: the square of each
// diagonal is the sum of the squares of the two sides it spans.
TEST(DistributedSolves, FacetCycleRunsAroundTheReadersQuadrilaterals)
{
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        const std::unique_ptr<Fem3d_Mesh> mesh =
            voluna_test::read_prbmsh_text(voluna_test::solid_layers_prbmsh_text(
                kind, 2, 2.0, [](int, int, int) { return 1; }, true));
        int quadrilaterals = 0;
        for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
            for (int f = 0; f < el->n_facets && el->facets; ++f) {
                const fem3d_Facet* facet = el->facets[f];
                if (!facet || facet->n_points != 4)
                    continue;
                ++quadrilaterals;
                const voluna::detail::FacetCycle cycle = voluna::detail::facet_cycle(*facet);
                ASSERT_EQ(cycle.n, 4);
                const auto square = [](const fem3d_Point* p, const fem3d_Point* q) {
                    return (q->x - p->x) * (q->x - p->x) + (q->y - p->y) * (q->y - p->y) +
                           (q->z - p->z) * (q->z - p->z);
                };
                for (int a = 0; a < 4; ++a) {
                    const fem3d_Point* p = facet->points[cycle.point[a]];
                    const fem3d_Point* q = facet->points[cycle.point[(a + 1) % 4]];
                    const fem3d_Point* r = facet->points[cycle.point[(a + 2) % 4]];
                    EXPECT_NEAR(square(p, r), square(p, q) + square(q, r), 1e-12);
                }
            }
        EXPECT_GT(quadrilaterals, 0);
    }
}

// The solid kernel's radiation: a brick's facet radiating on corners 0,
// 1, 2 with sigma share = 1 at the places 0, 2, 1 of the pass's
// temperatures (1, 3, 2 K into 1 K) adds 4 T^3 to their diagonals and 3
// T^4 + T_amb^4 to their right-hand sides, unweighted; a pass of the three
// weights alone adds none. Spoilt places, shares, temperatures and
// ambients are refused.
TEST(DistributedSolves, SolidNodalKernelAddsTheRadiationsStep)
{
    constexpr int kOrder = 8;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double nan = std::nan("");
    BrickFacet radiating{3, {0, 1, 2, -1}, 0.0, 0.0, 0.0, 1.0 / kStefan, {0, 2, 1, -1}};
    const std::vector<double> pass = {2.0, 0.0, 0.5, 1.0, 1.0, 3.0, 2.0};
    voluna_test::expect_refusals(voluna::detail::kSolidNodalKernel, kOrder,
                                 unit_brick({}, -1, {radiating}),
                                 {
                                     {"a share not finite", 34, nan, pass, "facet terms"},
                                     {"a temperature not finite",
                                      99,
                                      0.0,
                                      {2.0, 0.0, 0.5, 1.0, 1.0, nan, 2.0},
                                      "radiating temperature"},
                                     {"an ambient not finite",
                                      99,
                                      0.0,
                                      {2.0, 0.0, 0.5, nan, 1.0, 3.0, 2.0},
                                      "radiation into"},
                                     {"too few temperatures",
                                      99,
                                      0.0,
                                      {2.0, 0.0, 0.5, 1.0, 1.0, 3.0},
                                      "radiating place 2 of 2"},
                                 });
    BrickFacet unplaced = radiating;
    unplaced.place[1] = -1;
    voluna_test::expect_refusals(
        voluna::detail::kSolidNodalKernel, kOrder, unit_brick({}, -1, {unplaced}),
        {{"a radiating point without its place", 99, 0.0, pass, "radiating place -1"}});
    fem_DistributedSystem sound(voluna::detail::kSolidNodalKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(unit_brick({}, -1, {radiating})));
    // The stiffness (times 2) takes a constant to 0, the load 1/8 a corner (times 0.5).
    const std::vector<double> ones(kOrder, 1.0);
    const struct {
        std::vector<double> pass, product, rhs;
    } cases[] = {
        {pass,
         {4, 32, 108, 0, 0, 0, 0, 0},
         {4.0625, 49.0625, 244.0625, 0.0625, 0.0625, 0.0625, 0.0625, 0.0625}},
        {{2.0, 0.0, 0.5}, {0, 0, 0, 0, 0, 0, 0, 0}, std::vector<double>(kOrder, 0.0625)},
    };
    for (const auto& c : cases) {
        std::vector<double> product(kOrder), rhs(kOrder);
        sound.assemble_vectors(c.pass, ones.data(), rhs.data(), product.data());
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(product[i], c.product[i], 1e-12) << i;
            EXPECT_NEAR(rhs[i], c.rhs[i], 1e-12) << i;
        }
    }
}

namespace {

// The heat steps' radiating block: the same tetrahedron, its facet of
// corners 1, 2, 3 also radiating with sigma share = 1, the corners at the
// places 0, 2, 1 of the pass's temperatures.
fem_ElementBlock radiating_step_tetrahedron()
{
    fem_ElementBlock b = reference_point_block();
    b.reals.insert(b.reals.end(), {1.0, 0.0});
    b.reals.insert(b.reals.end(),
                   {24.0, 0.0, 1, 2, 3, 0.0, 1.0 / kStefan, 0, 2, 1}); // reals 22 to 31
    for (int f = 1; f < 4; ++f)
        b.reals.insert(b.reals.end(), {0.0, 0.0, 0, 0, 0, 0.0, 0.0, -1, -1, -1});
    b.reals.push_back(120.0);
    return b;
}

} // namespace

// The radiating layout adds 4 T^3 to a radiating corner's diagonal and 3
// T^4 + T_amb^4 to its right-hand side, T its place's pass temperature
// (corners 1, 2, 3 at 1, 2, 3 K into 1 K), unweighted by the pass's a, r,
// g; without those values the pass is a plain step's. Spoilt places,
// shares and temperatures are refused.
TEST(DistributedSolves, RadiatingHeatStepKernelAddsTheRadiationsStep)
{
    constexpr int kOrder = 4;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double nan = std::nan("");
    const std::vector<double> radiating = {0.0, 0.0, 0.0, 1.0, 1.0, 3.0, 2.0};
    voluna_test::expect_refusals(
        voluna::detail::kRadiatingHeatStepKernel, kOrder, radiating_step_tetrahedron(),
        {
            {"a place past the temperatures", 29, 3.0, radiating, "radiating place"},
            {"a place between two", 30, 0.5, radiating, "radiating place"},
            {"a share not finite", 28, nan, radiating, "radiation share"},
            {"a temperature not finite",
             999,
             0.0,
             {0.0, 0.0, 0.0, 1.0, 1.0, nan, 2.0},
             "radiating temperature"},
            {"an ambient not finite", 999, 0.0, {0.0, 0.0, 0.0, nan}, "radiation into"},
            {"two pass values", 999, 0.0, {1.0, 1.0}, "three finite pass values"},
        });
    fem_DistributedSystem sound(voluna::detail::kRadiatingHeatStepKernel, kOrder, true, false,
                                false, voluna_test::held_by_last(radiating_step_tetrahedron()));
    const double sixth = 1.0 / 6.0;
    const struct {
        std::vector<double> pass, x, product, rhs;
    } cases[] = {
        {radiating, {1, 1, 1, 1}, {0, 4, 32, 108}, {0, 4, 49, 244}},
        {{1.0, 0.0, 0.0, 1.0, 1.0, 3.0, 2.0},
         {0, 0, 1, 0},
         {-sixth, 1, sixth + 6 + 32, 1},
         {0, 4, 49, 244}},
        {{1.0, 0.0, 0.0}, {0, 0, 1, 0}, {-sixth, 1, sixth + 6, 1}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<double> product(kOrder), rhs(kOrder);
        sound.assemble_vectors(c.pass, c.x.data(), rhs.data(), product.data());
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(product[i], c.product[i], 1e-12) << i;
            EXPECT_NEAR(rhs[i], c.rhs[i], 1e-12) << i;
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

namespace {

// The reference tetrahedron on the tensor kernels, held by the last rank:
// its four corners unknowns 0 to 3, the coefficient 1 and the diagonal
// 1, 2, 3 (the scalar kernel's twin); its six edges unknowns 0 to 5, the
// coefficient 1 and the identity's reluctivity weights (the vector
// kernel's).
fem_ElementBlock tensor_tetrahedron()
{
    fem_ElementBlock b = reference_point_block();
    b.reals.insert(b.reals.end(), {1.0, 0.0, 1.0, 2.0, 3.0}); // coefficient, density, diagonal
    return b;
}

fem_ElementBlock tensor_edge_tetrahedron()
{
    fem_ElementBlock b;
    b.ints = {0, 1, 2, 3, 4, 5};
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.reals.insert(b.reals.end(), 6, 1.0);         // edge signs
    b.reals.insert(b.reals.end(), 6, 0.0);         // fixed values
    b.reals.insert(b.reals.end(), {1.0, 1.0});     // coefficient, orientation
    b.reals.insert(b.reals.end(), 4 + 3 + 3, 0.0); // fluxes, magnetisation, field
    b.reals.insert(b.reals.end(),
                   {1, 0, 0, 0, 1, 0, 0, 0, 1}); // reluctivity weights (reals 36 to 44)
    return b;
}

} // namespace

// The tensor's diagonal weighs the gradients: column 0 of K on the
// reference tetrahedron is (1 + 2 + 3, -1, -2, -3) / 6. A diagonal entry or
// a reluctivity weight that is not finite fails every rank's assembly with
// the reason.
TEST(DistributedSolves, TensorKernelsWeighTheGradientsAndRefuseBadWeights)
{
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double nan = std::nan("");
    voluna_test::expect_refusals(voluna::detail::kTensorKernel, 4, tensor_tetrahedron(),
                                 {{"a diagonal entry not finite", 23, nan, {}, "tensor"}});
    voluna_test::expect_refusals(voluna::detail::kTensorVectorKernel, 6, tensor_edge_tetrahedron(),
                                 {{"a weight not finite", 40, nan, {}, "reluctivity weight"}});
    fem_DistributedSystem sound(voluna::detail::kTensorKernel, 4, true, false, false,
                                voluna_test::held_by_last(tensor_tetrahedron()));
    const std::vector<double> x = {1, 0, 0, 0},
                              expected = {1.0, -1.0 / 6.0, -2.0 / 6.0, -3.0 / 6.0};
    std::vector<double> product(4);
    sound.assemble_vectors({}, x.data(), nullptr, product.data());
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(product[i], expected[i], 1e-15) << i;
}

// The solid vector kernel on a unit brick held by the last rank, mu L =
// 1/2: its first edge (along x from corner 0, (1 - y)(1 - z) x) unknown 0,
// the other eleven fixed at 1. Its curl (0, -(1 - y), 1 - z) integrates
// |curl|^2 to 2/3, so 4/3 on the diagonal; the twelve unit values are the
// constant field (1, 1, 1), whose curl is 0, so the fixed edges lift
// -(0 - 4/3) = 4/3 into row 0. A block that does not fit fails the holder's
// assembly.
TEST(DistributedSolves, SolidVectorKernelFormsAUnitBricksCurlCurl)
{
    constexpr int kOrder = 1;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    fem_ElementBlock b;
    b.ints = {8, 0};
    b.ints.insert(b.ints.end(), 11, -1);
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; // corners 0, 1, 3 and 4
    b.reals.insert(b.reals.end(), 12, 1.0);         // the edges' factors
    b.reals.push_back(0.0);                         // edge 0's value (an unknown)
    b.reals.insert(b.reals.end(), 11, 1.0);         // the fixed edges' values
    b.reals.push_back(0.5);
    voluna_test::expect_refusals(
        voluna::detail::kSolidVectorKernel, kOrder, b,
        {{"no permeability", 36, 0.0, {}, "permeability coefficient 0"},
         {"a factor not finite", 12, std::nan(""), {}, "not finite"},
         {"a real short", 99, 0.0, {}, "do not fit", true},
         {"an element of five corners", 99, 0.0, {}, "an element of 5 corners", false, 5}});
    fem_DistributedSystem brick(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(b));
    const std::vector<double> x = {1.0};
    std::vector<double> product(kOrder), rhs(kOrder);
    brick.assemble_vectors({}, x.data(), rhs.data(), product.data());
    EXPECT_NEAR(product[0], 4.0 / 3.0, 1e-14);
    EXPECT_NEAR(rhs[0], 4.0 / 3.0, 1e-14);
}

// The solid vector kernel's Newton layout on the last rank: the unit
// brick (element 0, mu L = 1/2 from the pass) with its first edge unknown
// 0, the rest fixed, and a unit tetrahedron (element 1) whose first edge
// is unknown 0 too. With the brick alone at the edge values 2, 1, ..., 1
// (the constant unit field plus edge 0's function): K_00 = 4/3, the fixed
// edges' lift 4/3 and, in a Newton pass, the residual -(K a)_0 = -4/3. A
// tetrahedron's Newton coefficient c2 adds (c2 / V) (K a)_0^2 (V = 1/6)
// to its entry, (K a)_0 read off the Newton pass's residual; a brick's c2
// is refused, as are bad pass values and blocks.
TEST(DistributedSolves, SolidVectorKernelFormsTheNewtonPassesOfABrickAndATetrahedron)
{
    constexpr int kOrder = 1;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    // Element 0, the brick, on edges 0 to 11; element 1, the tetrahedron, on edges 12 to 17.
    const auto elements = [](bool tetrahedron) {
        fem_ElementBlock b;
        b.ints = {8, 0};
        b.ints.insert(b.ints.end(), 11, -1);
        for (int id = 0; id < 12; ++id)
            b.ints.push_back(id);
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        b.reals.insert(b.reals.end(), 24, 1.0); // the edges' factors and local signs
        if (tetrahedron) {
            b.ints.insert(b.ints.end(), {4, 0, -1, -1, -1, -1, -1});
            for (int id = 12; id < 18; ++id)
                b.ints.push_back(id);
            b.reals.insert(b.reals.end(), {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
            b.reals.insert(b.reals.end(), 12, 1.0);
        }
        return b;
    };
    const int holder = fem_MpiTeam::world_size() - 1;
    // The holder's block closed by its first element's index, the others' by the count.
    const auto blocks = [&elements, holder](bool tetrahedron, int first) {
        return [&elements, holder, tetrahedron, first](int rank) {
            fem_ElementBlock b = rank == holder ? elements(tetrahedron) : fem_ElementBlock{};
            b.ints.push_back(rank == holder ? first : 2);
            return b;
        };
    };
    // The pass: Newton or not, the coefficients and c2 of both elements, 18 edge values.
    const auto pass = [](bool newton, double c2_brick, double c2_tetrahedron) {
        std::vector<double> p = {newton ? 1.0 : 0.0, 18.0, 2.0, 0.5, 0.25};
        if (newton)
            p.insert(p.end(), {c2_brick, c2_tetrahedron});
        p.push_back(2.0);
        p.insert(p.end(), 11, 1.0);
        p.insert(p.end(), {0.5, 0.2, -0.3, 0.7, 0.1, 0.4});
        return p;
    };
    const double K = 4.0 / 3.0;
    const std::vector<double> x = {1.0};
    {
        fem_DistributedSystem brick(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                                    blocks(false, 0));
        for (const bool newton : {false, true}) {
            SCOPED_TRACE(newton ? "a Newton pass" : "a fixed-point pass");
            std::vector<double> product(kOrder), rhs(kOrder);
            brick.assemble_vectors(pass(newton, 0.0, 0.0), x.data(), rhs.data(), product.data());
            EXPECT_NEAR(product[0], K, 1e-14);
            EXPECT_NEAR(rhs[0], newton ? 0.0 : K, 1e-14);
        }
    }
    fem_DistributedSystem both(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                               blocks(true, 0));
    std::vector<double> plain(kOrder), fixed_rhs(kOrder), newton_rhs(kOrder), tangent(kOrder);
    both.assemble_vectors(pass(false, 0.0, 0.0), x.data(), fixed_rhs.data(), plain.data());
    both.assemble_vectors(pass(true, 0.0, 3.0), x.data(), newton_rhs.data(), tangent.data());
    const double r = fixed_rhs[0] - newton_rhs[0] - K; // the tetrahedron's (K a)_0
    EXPECT_GT(std::fabs(r), 0.1);
    EXPECT_NEAR(tangent[0] - plain[0], 3.0 * 6.0 * r * r, 1e-12);
    const double nan = std::nan("");
    std::vector<double> short_values = pass(true, 0.0, 0.0);
    short_values[1] = 17.0;
    short_values.pop_back();
    const struct {
        const char* name;
        bool tetrahedron;
        int first;
        std::vector<double> pass;
        int failing; // the rank that fails, -1 any
        const char* message;
    } cases[] = {
        {"a brick's Newton coefficient", false, 0, pass(true, 1.0, 0.0), holder,
         "coefficients 0.5"},
        {"a Newton coefficient not finite", true, 0, pass(true, 0.0, nan), holder,
         "coefficients 0.25"},
        {"an edge past the values", true, 0, short_values, holder, "edge 17 of 17"},
        {"an element past the count", true, 1, pass(false, 0.0, 0.0), holder, "element 2 of 2"},
        {"values that do not fit", true, 0, {1.0, 18.0, 2.0, 0.5}, -1, "do not fit"},
        {"no header", true, 0, {1.0, 18.0}, -1, "no header"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                                     blocks(c.tetrahedron, c.first));
        std::vector<double> product(kOrder);
        try {
            system.assemble_vectors(c.pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, c.failing, c.message);
        }
    }
    // A sign that is not finite, a real short and a block without its index.
    fem_ElementBlock spoilt = elements(false);
    spoilt.reals[30] = nan;
    spoilt.ints.push_back(0);
    fem_ElementBlock short_block = elements(false);
    short_block.reals.pop_back();
    short_block.ints.push_back(0);
    const struct {
        const char* name;
        fem_ElementBlock block;
        const char* message;
    } blocks_cases[] = {{"a sign not finite", spoilt, "not finite"},
                        {"a real short", short_block, "do not fit"},
                        {"no index", elements(false), "do not fit"}};
    for (const auto& c : blocks_cases) {
        SCOPED_TRACE(c.name);
        const fem_ElementBlock held = c.block;
        fem_DistributedSystem system(voluna::detail::kSolidVectorKernel, kOrder, true, false, false,
                                     [&held, holder](int rank) {
                                         fem_ElementBlock b =
                                             rank == holder ? held : fem_ElementBlock{};
                                         if (rank != holder)
                                             b.ints.push_back(2);
                                         return b;
                                     });
        std::vector<double> product(kOrder);
        try {
            system.assemble_vectors(pass(false, 0.0, 0.0), x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
}

// The conductor kernels on the unit brick held by the last rank, mu L =
// 1/2 and sigma L = 2: its first edge unknown 0 and its first corner's
// scalar potential unknown 1 (N_0 = (1 - x)(1 - y)(1 - z)), the rest
// fixed. K_00 = 4/3 as above; the edge mass sigma int w_0^2 = 2/9, the
// coupling sigma int grad N_0 . w_0 = -2/9 and the nodal stiffness sigma
// int |grad N_0|^2 = 2/3. The eddy kernel at omega 3 forms K + 3j M; the
// step kernel at (alpha, beta, gamma, delta) = (2, 5, 1, 7) forms 2 K +
// 5 M, 7 on the masked corner and the fixed edges' lift 4/3 (the eleven
// unit values of the constant field). The eddy kernel's indexed passes
// take each element's permeability coefficient from the pass values. Bad
// pass values, coefficients and blocks fail the holder's assembly.
TEST(DistributedSolves, SolidConductorKernelsFormAUnitBricksBlocksAndRefuseBadOnes)
{
    using Complex = std::complex<double>;
    constexpr int kOrder = 2;
    const auto brick = [](bool step) {
        fem_ElementBlock b;
        b.ints = {8, 0};
        b.ints.insert(b.ints.end(), 11, -1); // the edges
        b.ints.push_back(1);
        b.ints.insert(b.ints.end(), 7, -1); // the corners
        if (step)
            b.ints.push_back(1); // corner 0's static diagonal
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        b.reals.insert(b.reals.end(), 12, 1.0); // the edges' factors
        if (step) {
            b.reals.push_back(0.0);
            b.reals.insert(b.reals.end(), 11, 1.0); // the fixed edges' values
        }
        b.reals.insert(b.reals.end(), {0.5, 2.0, 1.0});
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double K = 4.0 / 3.0, M = 2.0 / 9.0, C = -2.0 / 9.0, S = 2.0 / 3.0;
    {
        fem_ComplexDistributedSystem eddy(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                          voluna_test::held_by_last(brick(false)));
        const Complex j(0.0, 1.0);
        const Complex expected[2][2] = {{K + 3.0 * j * M, 3.0 * j * C}, {3.0 * j * C, 3.0 * j * S}};
        for (int column = 0; column < 2; ++column) {
            std::vector<Complex> x(kOrder, 0.0), product(kOrder);
            x[column] = 1.0;
            eddy.assemble_vectors({3.0}, x.data(), nullptr, product.data());
            for (int row = 0; row < 2; ++row)
                EXPECT_LT(std::abs(product[row] - expected[row][column]), 1e-14)
                    << row << ", " << column;
        }
    }
    {
        fem_DistributedSystem steps(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                    voluna_test::held_by_last(brick(true)));
        const double expected[2][2] = {{2.0 * K + 5.0 * M, 5.0 * C}, {5.0 * C, 5.0 * S + 7.0}};
        for (int column = 0; column < 2; ++column) {
            std::vector<double> x(kOrder, 0.0), rhs(kOrder), product(kOrder);
            x[column] = 1.0;
            steps.assemble_vectors({2.0, 5.0, 1.0, 7.0}, x.data(), rhs.data(), product.data());
            for (int row = 0; row < 2; ++row)
                EXPECT_NEAR(product[row], expected[row][column], 1e-14) << row << ", " << column;
            EXPECT_NEAR(rhs[0], K, 1e-14);
            EXPECT_NEAR(rhs[1], 0.0, 1e-14);
        }
    }
    // The fixed-point passes' indexed blocks: the brick (element 0) closed by
    // its index, the other ranks' blocks by the element count; the pass's
    // coefficient 0.25 in place of the packed 0.5 doubles K.
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto indexed = [&brick, holder](int first) {
        return [&brick, holder, first](int rank) {
            fem_ElementBlock b = rank == holder ? brick(false) : fem_ElementBlock{};
            b.ints.push_back(rank == holder ? first : 1);
            return b;
        };
    };
    {
        fem_ComplexDistributedSystem passes(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                            indexed(0));
        std::vector<Complex> x = {1.0, 0.0}, product(kOrder);
        passes.assemble_vectors({3.0, 1.0, 0.25}, x.data(), nullptr, product.data());
        EXPECT_LT(std::abs(product[0] - (2.0 * K + 3.0 * Complex(0.0, M))), 1e-14);
        EXPECT_LT(std::abs(product[1] - 3.0 * Complex(0.0, C)), 1e-14);
    }
    const double nan = std::nan("");
    const struct {
        const char* name;
        int first;
        std::vector<double> pass;
        int failing; // the rank that fails, -1 any
        const char* message;
    } passes[] = {
        {"a count that is not the coefficients'", 0, {3.0, 2.0, 0.25}, -1, "3 pass values"},
        {"a negative count", 0, {3.0, -1.0, 0.25}, -1, "3 pass values"},
        {"an element past the count", 1, {3.0, 1.0, 0.25}, holder, "element 1 of 1"},
        {"a coefficient not finite", 0, {3.0, 1.0, nan}, holder, "permeability coefficient"},
        {"no permeability", 0, {3.0, 1.0, 0.0}, holder, "coefficients 0"}};
    for (const auto& c : passes) {
        SCOPED_TRACE(c.name);
        fem_ComplexDistributedSystem system(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                            indexed(c.first));
        std::vector<Complex> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors(c.pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, c.failing, c.message);
        }
    }
    voluna_test::expect_refusals<fem_ComplexDistributedSystem>(
        voluna::detail::kSolidEddyKernel, kOrder, brick(false),
        {{"two pass values", 99, 0.0, {3.0, 1.0}, "2 pass values"},
         {"an omega not finite", 99, 0.0, {nan}, "1 pass values"},
         {"no permeability", 24, 0.0, {3.0}, "coefficients 0"},
         {"a negative conductivity", 25, -1.0, {3.0}, "coefficients"},
         {"a factor not finite", 12, nan, {3.0}, "not finite"},
         {"a real short", 99, 0.0, {3.0}, "do not fit", true},
         {"an element of five corners", 99, 0.0, {3.0}, "an element of 5 corners", false, 5}});
    voluna_test::expect_refusals(
        voluna::detail::kSolidStepKernel, kOrder, brick(true),
        {{"three pass values", 99, 0.0, {2.0, 5.0, 1.0}, "3 pass values"},
         {"an edge-mass flag of 2", 38, 2.0, {2.0, 5.0, 1.0, 7.0}, "coefficients"},
         {"a fixed value not finite", 25, nan, {2.0, 5.0, 1.0, 7.0}, "not finite"},
         {"a real short", 99, 0.0, {2.0, 5.0, 1.0, 7.0}, "do not fit", true}});
}

// An anisotropic brick, 2 x 1 x 3 mm off the origin, of an unsymmetric
// permeability tensor and a full conductivity tensor (all of whose entries
// the element matrix takes), its twelve edges unknowns 0 to 11 in their
// local directions and, a conductor, its eight corners 12 to 19: the solid
// kernels' entries from its tensor weights (pack_reluctivity_weights, the
// conductivity's nine entries after the whole tensor's head; the
// coefficients the length scale) are rank 0's
// element matrices, the curl-curl K over J^T R J and the edge mass M, the
// coupling C and the stiffness S over the conductivity's metric: the
// vector kernel's K, the eddy kernel's K + j omega (M, C, S) and the step
// kernel's alpha K + beta (M, C, S). A weight that is not finite fails.
TEST(DistributedSolves, SolidKernelsWeighAnAnisotropicBricksMetricsAsItsElementMatrix)
{
    using Complex = std::complex<double>;
    constexpr int kEdges = 12, kOrder = 20;
    static constexpr double kScale = 1e-3;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    auto mesh = voluna_test::read_prbmsh_text(
        "Version {2}\nNode {8}\n0 0.5 -1 2\n1 2.5 -1 2\n2 2.5 0 2\n3 0.5 0 2\n"
        "4 0.5 -1 5\n5 2.5 -1 5\n6 2.5 0 5\n7 0.5 0 5\n"
        "Element {1}\n 0 HEXLIN 1 0 1 2 3 4 5 6 7 1 2 3 4 5 6 8 8 8 8 8 8 8 8 8 8 8 8\n");
    fem3d_Element* el = mesh->elements->head;
    fem_Material material{3};
    material.set_anisotropic();
    const double mu[3][3] = {{2.0, 0.5, -0.3}, {0.25, 3.0, 0.4}, {-0.6, 0.8, 5.0}};
    const double sigma[3][3] = {{1e6, 2e5, 1e5}, {2e5, 3e6, -4e5}, {1e5, -4e5, 5e5}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            material.set_permeability(mu[i][j] * 4e-7 * std::numbers::pi, i, j);
            material.set_conduc(sigma[i][j], i, j);
        }
    fem3d_Domain domain;
    domain.set_material(&material);
    el->domain = &domain;
    // Rank 0's element matrices with the tables its e-oriented assembly fills.
    fem3d_Hexa_Basis table;
    table.set_integration(2);
    double values[kOrder][kOrder] = {}, K[kEdges][kEdges], M[kEdges][kEdges], C[8][kEdges], S[8][8];
    double* rows[kOrder];
    for (int i = 0; i < kOrder; ++i)
        rows[i] = values[i];
    {
        fem3d_elementary_matrix em(2, el, 0.0, rows, kScale, 2);
        em.element_kind = 2;
        em.hexa_basis = &table;
        em.one_form_stiffness_matrix();
        for (int i = 0; i < kEdges; ++i)
            std::copy(values[i], values[i] + kEdges, K[i]);
    }
    {
        fem3d_elementary_matrix em(1, el, 0.0, rows, kScale, 1);
        em.element_kind = 2;
        em.hexa_basis = &table;
        em.one_form_mass_matrix();
        for (int i = 0; i < kEdges; ++i)
            std::copy(values[i], values[i] + kEdges, M[i]);
        em.nodal_one_form_coupling_matrix();
        for (int q = 0; q < 8; ++q)
            std::copy(values[q], values[q] + kEdges, C[q]);
        em.nodal_stiffness_matrix();
        for (int q = 0; q < 8; ++q)
            std::copy(values[q], values[q] + 8, S[q]);
    }
    // The brick's blocks: the vector kernel's, the eddy kernel's and the step kernel's.
    const auto block = [el](int layout) {
        fem_ElementBlock b;
        b.ints.push_back(layout == 0 ? -8 : -(8 + 16)); // the conductor kernels' whole-tensor head
        for (int k = 0; k < kEdges; ++k)
            b.ints.push_back(k);
        if (layout > 0)
            for (int q = 0; q < 8; ++q)
                b.ints.push_back(kEdges + q);
        if (layout == 2)
            b.ints.push_back(0); // no static diagonals
        voluna::detail::pack_corners(el, b.reals);
        b.reals.insert(b.reals.end(), kEdges, 1.0); // the factors
        if (layout != 1)
            b.reals.insert(b.reals.end(), kEdges, 0.0); // the fixed values
        if (layout == 0) {
            b.reals.push_back(kScale);
            voluna::detail::pack_reluctivity_weights(el, b.reals);
        } else {
            b.reals.insert(b.reals.end(), {kScale, kScale, 1.0});
            voluna::detail::pack_reluctivity_weights(el, b.reals);
            voluna::detail::pack_tensor(el, 1, true, 0.0, b.reals);
        }
        return b;
    };
    // Row i of rank 0's matrices in the kernels' numbering: the edges' K
    // and their conductor blocks (M, C^T; C, S).
    const auto stiffness = [&](int i, int j) { return i < kEdges && j < kEdges ? K[i][j] : 0.0; };
    const auto conductor = [&](int i, int j) {
        if (i < kEdges)
            return j < kEdges ? M[i][j] : C[j - kEdges][i];
        return j < kEdges ? C[i - kEdges][j] : S[i - kEdges][j - kEdges];
    };
    const auto expect_columns = [&](auto&& column_of, auto&& expected, int order,
                                    const char* kernel) {
        SCOPED_TRACE(kernel);
        double largest = 0.0;
        for (int i = 0; i < order; ++i)
            for (int j = 0; j < order; ++j)
                largest = std::max(largest, std::abs(expected(i, j)));
        for (int j = 0; j < order; ++j) {
            const auto product = column_of(j);
            for (int i = 0; i < order; ++i)
                EXPECT_LT(std::abs(product[static_cast<std::size_t>(i)] - expected(i, j)),
                          1e-12 * largest)
                    << i << ", " << j;
        }
    };
    fem_DistributedSystem vector(voluna::detail::kSolidVectorKernel, kEdges, false, false, false,
                                 voluna_test::held_by_last(block(0)));
    expect_columns(
        [&](int j) {
            std::vector<double> x(kEdges, 0.0), product(kEdges);
            x[static_cast<std::size_t>(j)] = 1.0;
            vector.assemble_vectors({}, x.data(), nullptr, product.data());
            return product;
        },
        stiffness, kEdges, "the vector kernel");
    const double omega = 2.0 * std::numbers::pi * 50.0;
    fem_ComplexDistributedSystem eddy(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                      voluna_test::held_by_last(block(1)));
    expect_columns(
        [&](int j) {
            std::vector<Complex> x(kOrder, 0.0), product(kOrder);
            x[static_cast<std::size_t>(j)] = 1.0;
            eddy.assemble_vectors({omega}, x.data(), nullptr, product.data());
            return product;
        },
        [&](int i, int j) { return Complex(stiffness(i, j), omega * conductor(i, j)); }, kOrder,
        "the eddy kernel");
    const double alpha = 0.5, beta = 100.0;
    fem_DistributedSystem steps(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                voluna_test::held_by_last(block(2)));
    expect_columns(
        [&](int j) {
            std::vector<double> x(kOrder, 0.0), product(kOrder);
            x[static_cast<std::size_t>(j)] = 1.0;
            steps.assemble_vectors({alpha, beta, 1.0, 0.0}, x.data(), nullptr, product.data());
            return product;
        },
        [&](int i, int j) { return alpha * stiffness(i, j) + beta * conductor(i, j); }, kOrder,
        "the step kernel");
    const double nan = std::nan("");
    const std::size_t weights = 12 + 2 * kEdges + 1; // the vector block's first weight
    voluna_test::expect_refusals(
        voluna::detail::kSolidVectorKernel, kEdges, block(0),
        {{"a weight not finite", weights + 4, nan, {}, "reluctivity weight"},
         {"a weight short", 99, 0.0, {}, "do not fit", true}});
    voluna_test::expect_refusals<fem_ComplexDistributedSystem>(
        voluna::detail::kSolidEddyKernel, kOrder, block(1),
        {{"a conductivity weight not finite", 12 + kEdges + 3 + 10, nan, {omega}, "not finite"}});
}

// The solid step kernel on a winding's one tetrahedron (its head marked,
// edges 0 to 5, no conductivity, winding row 6) held by the last rank, in
// the step layout and the Newton layout: column 6 is alpha times the field
// rows' coupling and the resistance, row 6 beta times the flux coupling,
// and with x in a Newton pass the right-hand side takes their products
// with it. A marked prism, a row past the system, an entry that is not
// finite and a marked tetrahedron in the eddy kernel's blocks are refused.
TEST(DistributedSolves, SolidStepKernelFormsAWindingsRowAndRefusesBadOnes)
{
    constexpr int kOrder = 7;
    constexpr int kWound = 32; // the winding's mark on a head
    const double entries[13] = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6, 0.5};
    // ints: head, edges, points, mask (ids and the first element's index in
    // the Newton layout), row; reals: corners, factors, values (or signs),
    // mu, sigma, the edge-mass flag, the entries.
    const auto winding = [&entries](bool newton, int head, int row, double resistance) {
        fem_ElementBlock b;
        b.ints = {head, 0, 1, 2, 3, 4, 5, -1, -1, -1, -1, 0};
        if (newton)
            b.ints.insert(b.ints.end(), {0, 1, 2, 3, 4, 5});
        b.ints.push_back(row);
        if (newton)
            b.ints.push_back(0);
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        b.reals.insert(b.reals.end(), 6, 1.0);
        b.reals.insert(b.reals.end(), 6, newton ? 1.0 : 0.0);
        b.reals.insert(b.reals.end(), {1.0, 0.0, 0.0});
        b.reals.insert(b.reals.end(), entries, entries + 12);
        b.reals.push_back(resistance);
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    // The other ranks' blocks: none, or in the Newton layout no element
    // closed by the index past the holder's.
    const auto blocks = [holder](fem_ElementBlock b, bool newton = false) {
        return [holder, b, newton](int rank) {
            fem_ElementBlock none;
            if (newton)
                none.ints.push_back(1);
            return rank == holder ? b : none;
        };
    };
    // The Newton layout's pass: alpha 2, beta 3, mu 1, six edge values 0,
    // with x when given.
    const auto newton_pass = [](const std::vector<double>& x) {
        std::vector<double> p = {0.0, 6.0, 1.0, 2.0, 3.0, 0.0, static_cast<double>(x.size()), 1.0};
        p.insert(p.end(), 6, 0.0);
        p.insert(p.end(), x.begin(), x.end());
        return p;
    };
    const std::vector<double> step_pass = {2.0, 3.0, 0.0, 0.0};
    for (const bool newton : {false, true}) {
        SCOPED_TRACE(newton ? "the Newton layout" : "the step layout");
        fem_DistributedSystem sound(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                    blocks(winding(newton, 4 + kWound, 6, 0.5), newton));
        const std::vector<double> pass = newton ? newton_pass({}) : step_pass;
        std::vector<double> x(kOrder, 0.0), product(kOrder);
        x[6] = 1.0;
        sound.assemble_vectors(pass, x.data(), nullptr, product.data());
        const std::vector<double> column = {2, 4, 6, 8, 10, 12, 1};
        for (int i = 0; i < kOrder; ++i)
            EXPECT_NEAR(product[i], column[i], 1e-14) << i;
        for (int j = 0; j < 6; ++j) {
            std::fill(x.begin(), x.end(), 0.0);
            x[j] = 1.0;
            sound.assemble_vectors(pass, x.data(), nullptr, product.data());
            EXPECT_NEAR(product[6], -3.0 * (j + 1), 1e-14) << j;
        }
        if (newton) {
            // x = e_6: -(coupling) on the edges' rows, -resistance on the row.
            std::vector<double> at(kOrder, 0.0), rhs(kOrder);
            at[6] = 1.0;
            sound.assemble_vectors(newton_pass(at), at.data(), rhs.data(), product.data());
            const std::vector<double> expected = {-1, -2, -3, -4, -5, -6, -0.5};
            for (int i = 0; i < kOrder; ++i)
                EXPECT_NEAR(rhs[i], expected[i], 1e-14) << i;
        }
    }
    const struct {
        const char* name;
        int kernel;
        int head;
        int row;
        double resistance;
        const char* message;
    } bad[] = {
        {"a marked prism", voluna::detail::kSolidStepKernel, 6 + kWound, 6, 0.5,
         "a winding's element of 9 edges"},
        {"a row past the system", voluna::detail::kSolidStepKernel, 4 + kWound, kOrder, 0.5,
         "unknown 7 of 7"},
        {"a resistance not finite", voluna::detail::kSolidStepKernel, 4 + kWound, 6, std::nan(""),
         "not finite"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(c.kernel, kOrder, false, false, false,
                                     blocks(winding(false, c.head, c.row, c.resistance)));
        std::vector<double> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors(step_pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
    // The eddy kernel's layout holds one edge value set and no mask.
    fem_ElementBlock eddy = winding(false, 4 + kWound, 6, 0.5);
    eddy.ints.erase(eddy.ints.begin() + 11);
    eddy.reals.erase(eddy.reals.begin() + 18, eddy.reals.begin() + 24);
    fem_ComplexDistributedSystem complex(voluna::detail::kSolidEddyKernel, kOrder, false, false,
                                         blocks(eddy));
    std::vector<std::complex<double>> x(kOrder, 1.0), product(kOrder);
    try {
        complex.assemble_vectors({1.0}, x.data(), nullptr, product.data());
        ADD_FAILURE() << "the assembly went through";
    } catch (const yExceptionLib& e) {
        test_support::expect_rank_failure(e, holder,
                                          "a winding's element outside the transient steps");
    }
}

// The solid step kernel's Newton layout on the same brick (element 0, mu
// L = 1/2 from the pass, sigma L = 2; edge 0 unknown 0, corner 0 unknown
// 1), at the edge values 2, 1, ..., 1 and x = (1, 1/2) in the pass: at
// (alpha, beta, delta) = (2, 5, 7) it forms 2 K + 5 M, 5 C and 5 S + 7 on
// the masked corner, and on the right-hand side the fixed edges' lift 4/3,
// in a Newton pass the residual -(K a)_0 = -4/3, and -5 M x (M x = (1/9,
// 1/9)). Without the tangent (alpha 0) the pass holds no elements and the
// product is M x. A brick's Newton coefficient, edges past the values and
// elements past the count are refused.
TEST(DistributedSolves, SolidStepKernelFormsTheNewtonStepsOfAUnitBrick)
{
    constexpr int kOrder = 2;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [holder](int first) {
        return [holder, first](int rank) {
            fem_ElementBlock b;
            if (rank == holder) {
                b.ints = {8, 0};
                b.ints.insert(b.ints.end(), 11, -1); // the edges
                b.ints.push_back(1);
                b.ints.insert(b.ints.end(), 7, -1); // the corners
                b.ints.push_back(1);                // corner 0's static diagonal
                for (int id = 0; id < 12; ++id)
                    b.ints.push_back(id);
                b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
                b.reals.insert(b.reals.end(), 24, 1.0); // the edges' factors and local signs
                b.reals.insert(b.reals.end(), {0.25, 2.0, 1.0});
            }
            b.ints.push_back(rank == holder ? first : 1);
            return b;
        };
    };
    const auto pass = [](bool newton, double c2, int values) {
        std::vector<double> p = {
            newton ? 1.0 : 0.0, static_cast<double>(values), 1.0, 2.0, 5.0, 7.0, 2.0, 0.5};
        if (newton)
            p.push_back(c2);
        p.push_back(2.0);
        p.insert(p.end(), static_cast<std::size_t>(values - 1), 1.0);
        p.insert(p.end(), {1.0, 0.5});
        return p;
    };
    const double K = 4.0 / 3.0, M = 2.0 / 9.0, C = -2.0 / 9.0, S = 2.0 / 3.0;
    fem_DistributedSystem steps(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                blocks(0));
    const double expected[2][2] = {{2.0 * K + 5.0 * M, 5.0 * C}, {5.0 * C, 5.0 * S + 7.0}};
    for (const bool newton : {false, true}) {
        SCOPED_TRACE(newton ? "a Newton pass" : "a fixed-point pass");
        for (int column = 0; column < 2; ++column) {
            std::vector<double> x(kOrder, 0.0), rhs(kOrder), product(kOrder);
            x[column] = 1.0;
            steps.assemble_vectors(pass(newton, 0.0, 12), x.data(), rhs.data(), product.data());
            for (int row = 0; row < 2; ++row)
                EXPECT_NEAR(product[row], expected[row][column], 1e-14) << row << ", " << column;
            EXPECT_NEAR(rhs[0], (newton ? 0.0 : K) - 5.0 / 9.0, 1e-14);
            EXPECT_NEAR(rhs[1], -5.0 / 9.0, 1e-14);
        }
    }
    {
        std::vector<double> x = {1.0, 0.0}, product(kOrder);
        steps.assemble_vectors({0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0}, x.data(), nullptr,
                               product.data());
        EXPECT_NEAR(product[0], M, 1e-14);
        EXPECT_NEAR(product[1], C, 1e-14);
    }
    const struct {
        const char* name;
        int first;
        std::vector<double> pass;
        const char* message;
    } cases[] = {{"a brick's Newton coefficient", 0, pass(true, 1.0, 12), "coefficients 0.5"},
                 {"an edge past the values", 0, pass(true, 0.0, 11), "edge 11 of 11"},
                 {"an element past the count", 1, pass(false, 0.0, 12), "element 1 of 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(voluna::detail::kSolidStepKernel, kOrder, false, false, false,
                                     blocks(c.first));
        std::vector<double> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors(c.pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
}
