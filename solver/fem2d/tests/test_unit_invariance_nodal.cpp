// The loads of the nodal formulations (elasticity, heat, steady current)
// given in SI under "Unit" "m", "cm" and "mm": one physical problem per
// case, its closed-form answer in every row. The mesh files hold the same
// millimetre numbers (the reader scales a "m" or "cm" mesh). Displacements
// are stored in the model unit: s times the stored value is metres.
#include "support/ms_problem_files.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_DirectCurrent.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_ElasticStationary.h"
#include "fem2d_HeatConductionSteady.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

namespace {

constexpr double kMillimetre = 1e-3; // m per mm

struct Unit {
    const char* name;
    double s; // metres per model unit
};
const Unit kUnits[] = {{"m", 1.0}, {"cm", 1e-2}, {"mm", kMillimetre}};

// A [0, W] x [0, H] mm rectangle of one material in `cells` columns and
// rows, read and solved by the problem's entry.
class NodalRun : public ms_files::ReadProblem {
public:
    NodalRun(int nx, int ny, double w_mm, double h_mm, const std::string& json)
        : ReadProblem(ms_files::rectangle(nx, ny, w_mm, h_mm), json)
    {
        testing::internal::CaptureStdout();
        switch (sys->problem_type) {
        case 1:
            status = fem2d_DirectCurrent().fem2d_direct_current(sys.get(), mesh.get());
            break;
        case 11:
            status = fem2d_HeatConductionSteady().fem2d_heatsteady(sys.get(), mesh.get());
            break;
        case 15:
            status = fem2d_ElasticStationary().fem2d_elastic_stationary(sys.get(), mesh.get());
            break;
        default:
            ADD_FAILURE() << "no entry for problem type " << sys->problem_type;
        }
        testing::internal::GetCapturedStdout();
    }
    // Component a of the stored nodal value at the file's point (x, y) mm.
    double at(double x_mm, double y_mm, int a = 0) const
    {
        const double f =
            mesh->unit > 0.0 ? kMillimetre / mesh->unit : 1.0; // file number -> model unit
        const int stride = sys->problem_type == 15 ? 2 : 1;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (std::fabs(p->x - x_mm * f) < 1e-9 * f && std::fabs(p->y - y_mm * f) < 1e-9 * f)
                return sys->solution_list->first->nodal_values[stride * p->id + a];
        ADD_FAILURE() << "no point at " << x_mm << ", " << y_mm << " mm";
        return std::nan("");
    }
    double energy() const
    {
        double sum = 0.0;
        for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            sum += d->energy;
        return sum;
    }
    int status = -1;
};

std::string problem_json(const char* unit, const char* code, const std::string& material,
                         const std::string& sources, const std::string& conditions,
                         int n_conditions)
{
    std::ostringstream s;
    s << R"({"title": "strip", "version": "v1.1", "Unit": ")" << unit << R"(",
  "Domain": {"num": 1, "items": [
    {"id": 1, "name": "body", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "body", "id": 1, )"
      << material << R"(}]},
  "ProblemType": ")"
      << code << R"(",
  ")" << code
      << R"(": {
    "Problem Description": {"Solver": {"type": "direct"}},
)" << (sources.empty() ? "" : R"(    "Source": {"num": 1, "items": [)" + sources + "]},\n")
      << R"(    "Boundary Condition": {"num": )" << n_conditions << R"(, "items": [)" << conditions
      << R"(]}
  }
}
)";
    return s.str();
}

std::string number(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

std::string fixed(int panel, const std::string& values)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(panel) +
           R"(, "name": "fixed", "v_type": "scalar const", )" + values + "}}";
}

} // namespace

// Plane stress, E = 200 GPa, nu = 0.3, a 20 mm x 10 mm plate on rollers
// (uy = 0 at the bottom, ux = 0 on the left; the later entry's reference
// wins at the corner).
TEST(UnitInvarianceNodal, ElasticLoadsAndImposedDisplacementsAreSI)
{
    const double E = 2e11, nu = 0.3, L = 20.0 * kMillimetre, H = 10.0 * kMillimetre;
    const std::string steel = R"("YoungsModulus": 2e11, "PoissonsRatio": 0.3)";
    const std::string rollers =
        fixed(ms_files::kBottom, R"("y": 0.0)") + ", " + fixed(ms_files::kLeft, R"("x": 0.0)");
    const double sigma = 1e8;  // Pa
    const double delta = 5e-6; // m, imposed on the right side
    struct Case {
        const char* name;
        std::string sources, conditions;
        int n_conditions;
        double strain; // uniform exx of the closed form
    };
    const Case cases[] = {
        {"traction on the right side",
         R"({"SurfaceTraction": {"name": "pull", "value": [)" + number(sigma) +
             R"(, 0.0], "v_type": "vector const", "geo_type": "p", "geo_id": 2}})",
         rollers, 2, sigma / E},
        {"displacement imposed on the right side", "",
         rollers + ", " + fixed(ms_files::kRight, R"("x": )" + number(delta)), 3, delta / L},
    };
    for (const Case& c : cases)
        for (const Unit& u : kUnits) {
            SCOPED_TRACE(std::string(c.name) + " in " + u.name);
            NodalRun run(
                4, 2, 20.0, 10.0,
                problem_json(u.name, "elst", steel, c.sources, c.conditions, c.n_conditions));
            ASSERT_EQ(run.status, 0);
            ASSERT_DOUBLE_EQ(run.mesh->unit, u.s);
            // ux = exx x, uy = -nu exx y: linear, so P1 is exact at the nodes.
            const double tip = c.strain * L;
            EXPECT_NEAR(run.at(20.0, 10.0, 0) * u.s, tip, 1e-9 * tip);
            EXPECT_NEAR(run.at(20.0, 10.0, 1) * u.s, -nu * c.strain * H, 1e-9 * tip);
            EXPECT_NEAR(run.at(10.0, 5.0, 0) * u.s, tip / 2, 1e-9 * tip);
            // Strain energy per metre of depth: E exx^2 / 2 times the section.
            const double energy = 0.5 * E * c.strain * c.strain * L * H;
            EXPECT_NEAR(run.energy(), energy, 1e-9 * energy);
        }
}

TEST(UnitInvarianceNodal, BodyForceOnABarFixedAtOneEndIsSI)
{
    // nu = 0 and rollers make the bar one-dimensional: f along x on [0, L]
    // fixed at x = 0 gives ux = f (L x - x^2 / 2) / E, a tip displacement of
    // f L^2 / (2 E) and a strain energy of f^2 L^3 H / (6 E) per metre of
    // depth. With 20 columns P1 is within 1e-3 of both (the energy
    // converges as h^2); every unit gives the same numbers to rounding.
    const double E = 2e11, L = 20.0 * kMillimetre, H = 2.0 * kMillimetre, f = 7.8e4; // N/m^3
    const std::string material = R"("YoungsModulus": 2e11, "PoissonsRatio": 0.0)";
    const std::string rollers =
        fixed(ms_files::kBottom, R"("y": 0.0)") + ", " + fixed(ms_files::kLeft, R"("x": 0.0)");
    const std::string force = R"({"Force": {"name": "weight", "value": [)" + number(f) +
                              R"(, 0.0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}})";
    const double tip = f * L * L / (2 * E);
    const double energy = f * f * L * L * L * H / (6 * E);
    double first_tip = 0.0;
    for (const Unit& u : kUnits) {
        SCOPED_TRACE(u.name);
        NodalRun run(20, 2, 20.0, 2.0, problem_json(u.name, "elst", material, force, rollers, 2));
        ASSERT_EQ(run.status, 0);
        const double t = run.at(20.0, 2.0, 0) * u.s;
        EXPECT_NEAR(t, tip, 1e-3 * tip);
        EXPECT_NEAR(run.energy(), energy, 1e-3 * energy);
        if (first_tip == 0.0)
            first_tip = t;
        EXPECT_NEAR(t, first_tip, 1e-9 * tip);
    }
}

// k = 50 W/(m K) in a 10 mm x 2 mm strip whose temperature varies along x
// only; P1 elements are exact at the nodes of such a one-dimensional field.
TEST(UnitInvarianceNodal, HeatSourcesFluxesAndConvectionAreSI)
{
    const double k = 50.0, W = 10.0 * kMillimetre;
    const double q = 1e8;                    // W/m^3
    const double flux = 1e5;                 // W/m^2 into the left side
    const double h = 2000.0, ambient = 20.0; // W/(m^2 K), degrees
    const std::string material = R"("k": 50.0)";
    const std::string cold_ends = fixed(ms_files::kLeft, R"("value": 0.0)") + ", " +
                                  fixed(ms_files::kRight, R"("value": 0.0)");
    const std::string inflow = R"({"HeatFlux": {"name": "in", "value": )" + number(flux) +
                               R"(, "v_type": "scalar const", "geo_type": "p", "geo_id": 4}})";
    const std::string cooled =
        R"({"Mixed": {"geo_type": "p", "geo_id": 2, "name": "air", "v_type": "scalar const",
      "Mix:Neumann": )" +
        number(h) + R"(, "Mix:Dirichlet": )" + number(ambient) + "}}";
    struct Case {
        const char* name;
        std::string sources, conditions;
        int n_conditions;
        double x_mm, expected; // temperature at (x, 0)
    };
    const Case cases[] = {
        {"heat source between cold ends",
         R"({"Heat_Source": {"name": "q", "value": )" + number(q) +
             R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})",
         cold_ends, 2, 5.0, q * W * W / (8 * k)},
        {"flux into the left side, right side cold", inflow,
         fixed(ms_files::kRight, R"("value": 0.0)"), 1, 0.0, flux * W / k},
        {"flux in on the left, convection on the right", inflow, cooled, 1, 0.0,
         ambient + flux / h + flux * W / k},
        {"flux in on the left, surface of the convection", inflow, cooled, 1, 10.0,
         ambient + flux / h},
    };
    for (const Case& c : cases)
        for (const Unit& u : kUnits) {
            SCOPED_TRACE(std::string(c.name) + " in " + u.name);
            NodalRun run(
                10, 2, 10.0, 2.0,
                problem_json(u.name, "hcs", material, c.sources, c.conditions, c.n_conditions));
            ASSERT_EQ(run.status, 0);
            EXPECT_NEAR(run.at(c.x_mm, 0.0), c.expected, 1e-9 * c.expected);
        }
}

// sigma = 5.8e7 S/m in a 10 mm x 2 mm strip, grounded on the right; a
// normal current density J enters through the left side.
TEST(UnitInvarianceNodal, BoundaryCurrentDensityOfSteadyCurrentIsSI)
{
    const double sigma = 5.8e7, W = 10.0 * kMillimetre;
    const double J = 1e6; // A/m^2
    const std::string inflow = R"({"CurrentDensity": {"name": "in", "value": )" + number(J) +
                               R"(, "v_type": "scalar const", "geo_type": "p", "geo_id": 4}})";
    const double v_left = J * W / sigma;
    for (const Unit& u : kUnits) {
        SCOPED_TRACE(u.name);
        NodalRun run(10, 2, 10.0, 2.0,
                     problem_json(u.name, "sc", R"("sigma": 5.8e7)", inflow,
                                  fixed(ms_files::kRight, R"("value": 0.0)"), 1));
        ASSERT_EQ(run.status, 0);
        EXPECT_NEAR(run.at(0.0, 2.0), v_left, 1e-9 * v_left);
        EXPECT_NEAR(run.at(5.0, 0.0), v_left / 2, 1e-9 * v_left);
    }
}
