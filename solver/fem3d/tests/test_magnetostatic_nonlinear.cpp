// Saturable iron in the magnetostatic vector-potential solver. The toroid:
// the gap a <= r <= b of the coax fixture (core and return shell of copper,
// n x A = 0 outside) filled with iron, a closed ring of rectangular section
// linking NI = the core's current: H = NI / (2 pi r) whatever mu, and B the
// curve's B(H). Newton's last passes are quadratic; a straight "curve" is
// the linear solve; an element without field at a later Newton step takes
// the curve at B -> 0; a nonlinear material without its curve is refused.
#include "assembly_fixture.h"
#include "detail/saturation_curve.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "FieldQuantityValue.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_Tetra.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kA = 1e-3, kB = 3e-3, kLength = 4e-3; // m: core radius, gap's outer radius
constexpr double kCoreDensity = 3.2e6;                 // A/m^2: H about 800 A/m at 2 mm
const char* const kFixture = "coax_h0.25.prbmsh";

// B(H) = mu0 H + 1.2 (2 / pi) atan(H / 500): saturating near 1.2 T.
double model_b(double h)
{
    return kMu0 * h + 1.2 * 2.0 / std::numbers::pi * std::atan(h / 500.0);
}

std::string curve_json(double mu_r)
{
    const double hs[] = {0,    50,   100,  200,  300,  400, 500, 600, 800, 1000,
                         1200, 1500, 2000, 3000, 5000, 1e4, 2e4, 5e4, 1e5, 1e6};
    std::ostringstream h, b;
    h.precision(17);
    b.precision(17);
    int n = 0;
    for (double v : hs) {
        h << (n ? ", " : "") << v;
        b << (n ? ", " : "") << (mu_r > 0.0 ? kMu0 * mu_r * v : model_b(v));
        ++n;
    }
    return R"({"bh_curve": {"num": )" + std::to_string(n) + R"(, "H": [)" + h.str() +
           R"(], "B": [)" + b.str() + "]}}";
}

// The meshed areas (m^2) of the fixture's domains.
std::map<int, double> section_areas()
{
    std::map<int, double> area;
    auto mesh = voluna_test::read_prbmsh_file(std::string(VOLUNA_TEST_DATA) + "/" + kFixture);
    mesh->elements->calc_volume();
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        area[el->domain_id] += el->volume * 1e-9 / kLength;
    return area;
}

// The coax fixture with its gap (a <= r <= b) made of iron given by its
// permeability entry ("mu_r" value); the core carries NI = core density x
// core area, the shell returns it.
std::string toroid_json(const std::string& iron_mu, double core_density)
{
    const std::map<int, double> area = section_areas();
    const double current = core_density * area.at(1);
    const auto density = [](int domain, double j) {
        std::ostringstream s;
        s.precision(17);
        s << R"({"CurrentDensity": {"name": "j)" << domain << R"(", "value": [0, 0, )" << j
          << R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )" << domain << "}}";
        return s.str();
    };
    return R"({"title": "toroid", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "ring", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "iron", "id": 2, "mu_r": )" +
           iron_mu + R"(}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 2, "items": [)" +
           density(1, core_density) + ", " + density(3, -current / area.at(3)) + "]}}}";
}

struct ToroidRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    explicit ToroidRun(const std::string& json)
    {
        fs::copy_file(std::string(VOLUNA_TEST_DATA) + "/" + kFixture, base + ".prbmsh");
        std::ofstream(base + ".json") << json;
        testing::internal::CaptureStdout();
        try {
            status = wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1);
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
    }
    double flux_density(fem3d_Element* el) const
    {
        double b[3];
        el->tetra->curl_field(b, 0.0, 0.0, 0.0, wrapper.mesh->edges->solution, nullptr);
        const double s = wrapper.mesh->scaling_factor;
        return std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) / (s * s);
    }
    static double centroid_radius(const fem3d_Element* el)
    {
        double x = 0.0, y = 0.0;
        for (int k = 0; k < 4; ++k) {
            x += el->vertices[k]->x / 4.0;
            y += el->vertices[k]->y / 4.0;
        }
        return std::hypot(x, y);
    }
    // The errors of the Newton passes as printed.
    std::vector<double> pass_errors() const
    {
        std::vector<double> e;
        const std::string key = "after linesearch and coff(Ax-b) iteration ";
        for (std::size_t at = printed.find(key); at != std::string::npos;
             at = printed.find(key, at + 1)) {
            const std::size_t eq = printed.find("error = ", at);
            e.push_back(std::stod(printed.substr(eq + 8)));
        }
        return e;
    }
};

// B with nu(B) B = H on the material's own curve.
double curve_b(const Fem_Spline& spline, double h)
{
    double lo = 0.0, hi = 5.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        double nu = 0.0;
        spline.interpolation(mid, &nu, nullptr);
        (nu * mid < h ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Ampere in saturated iron: every iron element's H = nu(B) B equals
// NI / (2 pi r) at its centre (1 %: first-order elements across a cell of
// the 1/r field, the 32-gon), the mean-radius cell's B the curve's B(H),
// reached by Newton in a few passes whose last ones are quadratic.
TEST(MagnetostaticNonlinear, SaturatedToroidFollowsAmpereAndItsCurve)
{
    ToroidRun run(toroid_json(curve_json(0.0), kCoreDensity));
    const double ni = kCoreDensity * section_areas().at(1);
    ASSERT_EQ(run.status, 0) << run.printed;
    const fem_Material* iron = run.wrapper.mesh->domains->head->next->material;
    const Fem_Spline* spline = iron->BH_spline(0);
    ASSERT_NE(spline, nullptr);
    // Volume means over the ring of H 2 pi r / NI, and over the cells at the
    // mean radius of B and of the curve's B at NI / (2 pi r).
    double ampere = 0.0, volume = 0.0, b_band = 0.0, curve_band = 0.0, band = 0.0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        if (el->domain_id != 2)
            continue;
        const double r = 1e-3 * ToroidRun::centroid_radius(el); // mm to m
        const double b = run.flux_density(el);
        double nu = 0.0;
        spline->interpolation(b, &nu, nullptr);
        const double v = el->volume;
        ampere += nu * b * 2.0 * std::numbers::pi * r / ni * v;
        volume += v;
        if (std::fabs(r - 0.5 * (kA + kB)) < 0.125e-3) {
            b_band += b * v;
            curve_band += curve_b(*spline, ni / (2.0 * std::numbers::pi * r)) * v;
            band += v;
        }
    }
    ASSERT_GT(volume, 0.0);
    ASSERT_GT(band, 0.0);
    EXPECT_NEAR(ampere / volume, 1.0, 0.01);
    EXPECT_NEAR(b_band / curve_band, 1.0, 0.01);
    const double b_mean = b_band / band;
    // Saturated: well below the initial permeability's B.
    EXPECT_GT(b_mean, 0.6);
    EXPECT_LT(b_mean, 1.2);
    const std::vector<double> e = run.pass_errors();
    ASSERT_GE(e.size(), 3u) << run.printed;
    EXPECT_LE(e.size(), 12u) << run.printed;
    EXPECT_LT(e.back(), 1e-7);
    // Quadratic: the relative increment eps = sqrt(printed error) of the
    // last passes (measured 8.4, 8.4, 16.8 x eps^2).
    for (std::size_t k = e.size() - 3; k + 1 < e.size(); ++k)
        EXPECT_LE(std::sqrt(e[k + 1]), 30.0 * e[k]) << "pass " << k + 2 << run.printed;
    EXPECT_EQ(run.printed.find("coef: "), std::string::npos)
        << "fell back to the fixed-point update";
    // One symbolic analysis serves every pass.
    EXPECT_NE(run.printed.find(" Nonlinear solve: " + std::to_string(e.size()) +
                               " passes, 1 symbolic analyses"),
              std::string::npos)
        << run.printed;

    // The field query: B the curl of A, H = nu(B) B of the iron's curve, so
    // that H 2 pi r / NI is 1 over the ring as above.
    fem3d_Solution solved;
    const int edges = run.wrapper.mesh->edges->count;
    solved.edge = new double[static_cast<std::size_t>(edges)];
    std::copy(run.wrapper.mesh->edges->solution, run.wrapper.mesh->edges->solution + edges,
              solved.edge);
    KOR::FieldQuantityValue h_field, b_field;
    // The solver numbers its formulations the other way round; the query
    // takes the problem's own number (0, the vector potential).
    run.wrapper.system->formulation = 0;
    try {
        ASSERT_EQ(run.wrapper.evaluate_field_hb(&solved, &h_field, 0, 0.0), 0);
        ASSERT_EQ(run.wrapper.evaluate_field_hb(&solved, &b_field, 1, 0.0), 0);
    } catch (const yException3D& e) {
        FAIL() << e.message;
    }
    double queried = 0.0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        if (el->domain_id != 2)
            continue;
        double h = 0.0, b = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double hk = h_field.values[static_cast<long>(k) * h_field.m + el->id];
            const double bk = b_field.values[static_cast<long>(k) * b_field.m + el->id];
            h += hk * hk;
            b += bk * bk;
        }
        h = std::sqrt(h);
        b = std::sqrt(b);
        double nu = 0.0;
        spline->interpolation(run.flux_density(el), &nu, nullptr);
        ASSERT_NEAR(b, run.flux_density(el), 1e-9 * b_mean) << el->id;
        ASSERT_NEAR(h, nu * b, 1e-9 * nu * b + 1e-9) << el->id;
        queried +=
            h * 2.0 * std::numbers::pi * 1e-3 * ToroidRun::centroid_radius(el) / ni * el->volume;
    }
    EXPECT_NEAR(queried / volume, 1.0, 0.01);
}

// B with H(B) = H on the curve as the solver continues it (the vacuum
// slope beyond the table).
double saturated_b(const Fem_Spline& spline, double h)
{
    double lo = 0.0, hi = 20.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        double nu = 0.0;
        voluna::detail::curve_reluctivity(spline, mid, &nu, nullptr);
        (nu * mid < h ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Deep saturation, NI of 1e4 and 3e4 A (H at the mean radius 8e5 and
// 2.4e6 A/m, the curve's table ends at 1e6 A/m): B at the mean radius is
// the curve's B(H) within 1 %, beyond the table on the vacuum slope, where
// it is the model's B(H) within 1e-4 (its atan term is flat there): the
// spline's straight continuation of nu made H grow as B^2 (at 1e4 A the
// ring's inner edge had 10 % too little B). Ampere holds
// with the solver's reluctivity; Newton from the linear first pass (B
// near 2000 T) takes 4 and 3 passes, the last quadratic, no fall-back (the
// step that shrinks x 700 times counted as a growing error: damped to
// nothing, then the fixed-point update from zero).
TEST(MagnetostaticNonlinear, DeepSaturationFollowsTheVacuumSlopeBeyondTheCurve)
{
    const double core = section_areas().at(1);
    for (const double ni : {1e4, 3e4}) {
        SCOPED_TRACE(ni);
        ToroidRun run(toroid_json(curve_json(0.0), ni / core));
        ASSERT_EQ(run.status, 0) << run.printed;
        const Fem_Spline* spline = run.wrapper.mesh->domains->head->next->material->BH_spline(0);
        double ampere = 0.0, volume = 0.0, b_band = 0.0, model_band = 0.0;
        for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
            if (el->domain_id != 2)
                continue;
            const double r = 1e-3 * ToroidRun::centroid_radius(el);
            const double b = run.flux_density(el);
            double nu = 0.0;
            voluna::detail::curve_reluctivity(*spline, b, &nu, nullptr);
            ampere += nu * b * 2.0 * std::numbers::pi * r / ni * el->volume;
            volume += el->volume;
            if (std::fabs(r - 0.5 * (kA + kB)) < 0.125e-3) {
                b_band += b * el->volume;
                model_band += saturated_b(*spline, ni / (2.0 * std::numbers::pi * r)) * el->volume;
            }
        }
        ASSERT_GT(model_band, 0.0);
        EXPECT_NEAR(ampere / volume, 1.0, 0.01);
        // The ring's energy, from the post-processing's integral at each
        // element's B, against the energy of the exact field B(NI / 2 pi r)
        // on the continued curve (the table's sum to its last point, the
        // closed form beyond): 1 %. The table's rule beyond its last point
        // (the upper-end H of one open segment) counted the vacuum part
        // twice.
        fem3d_Energy energy(run.wrapper.system, run.wrapper.mesh, 0);
        double integrated = 0.0, exact = 0.0;
        for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
            if (el->domain_id != 2)
                continue;
            const double r = 1e-3 * ToroidRun::centroid_radius(el);
            integrated += energy.edge_element_energy(2, el);
            exact += voluna::detail::curve_energy(
                         *spline, saturated_b(*spline, ni / (2.0 * std::numbers::pi * r))) *
                     el->volume * 1e-9;
        }
        EXPECT_NEAR(integrated / exact, 1.0, 0.01);
        if (ni > 2e4) {
            EXPECT_NEAR(saturated_b(*spline, 2.4e6), model_b(2.4e6), 1e-4 * model_b(2.4e6));
        }
        EXPECT_NEAR(b_band / model_band, 1.0, 0.01);
        const std::vector<double> e = run.pass_errors();
        ASSERT_GE(e.size(), 3u) << run.printed;
        EXPECT_LE(e.size(), 6u) << run.printed;
        EXPECT_LT(e.back(), 1e-7);
        const std::size_t k = e.size() - 2;
        EXPECT_LE(std::sqrt(e[k + 1]), 30.0 * e[k]) << run.printed;
        EXPECT_EQ(run.printed.find("coef: "), std::string::npos)
            << "fell back to the fixed-point update";
    }
}

// A straight curve mu_r mu0 H is the linear material: the same edge
// solution within 1e-8 as the linear solve with that mu_r.
TEST(MagnetostaticNonlinear, StraightCurveIsTheLinearSolve)
{
    ToroidRun linear(toroid_json("1000.0", kCoreDensity));
    ASSERT_EQ(linear.status, 0) << linear.printed;
    ToroidRun curve(toroid_json(curve_json(1000.0), kCoreDensity));
    ASSERT_EQ(curve.status, 0) << curve.printed;
    ASSERT_NE(curve.printed.find("h=", 0), std::string::npos) << "the nonlinear walk did not run";
    const fem3d_EdgeList* a = linear.wrapper.mesh->edges;
    const fem3d_EdgeList* b = curve.wrapper.mesh->edges;
    ASSERT_EQ(a->count, b->count);
    double largest = 0.0, difference = 0.0;
    for (int i = 0; i < a->count; ++i) {
        largest = std::max(largest, std::fabs(a->solution[i]));
        difference = std::max(difference, std::fabs(a->solution[i] - b->solution[i]));
    }
    ASSERT_GT(largest, 1e-6) << linear.printed;
    EXPECT_LT(difference, 1e-8 * largest);
}

// The plain Newton passes solve the saturated toroid: Ampere in the ring
// and its mean B as the solver's, from zero with a linear first pass; a
// call continued from that solution is converged at its first pass (its
// first pass is a Newton pass, not the linear one).
TEST(MagnetostaticNonlinear, PlainNewtonPassesSolveTheToroid)
{
    ToroidRun run(toroid_json(curve_json(0.0), kCoreDensity));
    ASSERT_EQ(run.status, 0) << run.printed;
    fem3d_EdgeList* edges = run.wrapper.mesh->edges;
    std::vector<double> solved;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next)
        solved.push_back(run.flux_density(el));
    std::fill(edges->solution, edges->solution + edges->count, 0.0);
    fem3d_MagnetoStatic ms;
    ms.fem3d_sys = run.wrapper.system;
    ms.fem3d_mesh = run.wrapper.mesh;
    fem3d_DofList dofs(ms.fem3d_sys, ms.fem3d_mesh);
    testing::internal::CaptureStdout();
    ms.vector_potential_variable_management(dofs);
    ms.vector_potential_constraint_equation_setup(dofs);
    ASSERT_GT(dofs.num_dofs, 0);
    const int status = ms.solve_mtxeqn_nl(dofs, 1e-14, 30, 0.0, 0, false, -1.0);
    const int again = ms.solve_mtxeqn_nl(dofs, 1e-14, 30, 0.0, 1, true, -1.0);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    ASSERT_EQ(again, 0) << printed;
    // Ampere as in the solver's test: H 2 pi r / NI is 1 over the ring.
    const double ni = kCoreDensity * section_areas().at(1);
    const Fem_Spline* spline = run.wrapper.mesh->domains->head->next->material->BH_spline(0);
    double ampere = 0.0, volume = 0.0, plain_b = 0.0, solver_b = 0.0;
    std::size_t i = 0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next, ++i) {
        if (el->domain_id != 2)
            continue;
        const double b = run.flux_density(el);
        double nu = 0.0;
        spline->interpolation(b, &nu, nullptr);
        ampere += nu * b * 2.0 * std::numbers::pi * 1e-3 * ToroidRun::centroid_radius(el) / ni *
                  el->volume;
        volume += el->volume;
        plain_b += b * el->volume;
        solver_b += solved[i] * el->volume;
    }
    EXPECT_NEAR(ampere / volume, 1.0, 0.01);
    EXPECT_NEAR(plain_b / solver_b, 1.0, 1e-6);
    // The first call's passes end below the tolerance; the continued call
    // starts converged: its first increment is round-off.
    const std::string pass = "nonlinear iteration/maximum iteration: ";
    EXPECT_NE(printed.find(pass + "3/30"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(pass + "30/30"), std::string::npos) << printed;
    const std::size_t second = printed.rfind(pass + "1/30");
    ASSERT_NE(second, std::string::npos);
    const std::size_t error = printed.find("error/tolerance: ", second);
    ASSERT_NE(error, std::string::npos);
    EXPECT_LT(std::stod(printed.substr(error + 17)), 1e-20) << printed.substr(second);
    delete[] ms.solution;
    ms.solution = nullptr;
}

// An unexcited iron toroid solves (zero field, status 0).
TEST(MagnetostaticNonlinear, UnexcitedIronSolves)
{
    ToroidRun run(toroid_json(curve_json(0.0), 0.0));
    ASSERT_EQ(run.status, 0) << run.printed;
    for (int i = 0; i < run.wrapper.mesh->edges->count; ++i)
        EXPECT_EQ(run.wrapper.mesh->edges->solution[i], 0.0);
}

// A nonlinear box of two iron halves; edges numbered as the solver does.
struct IronBox {
    voluna_test::BoxProblem p{2, 1.0, 1.0, 2};
    fem3d_DofList list{&p.sys, p.mesh.get()};

    IronBox()
    {
        fem3d_Domain& d = p.add_domain(1);
        fem_Material& m = p.material_of(d);
        const int n = 6;
        m.BH_table_allocate(n);
        for (int i = 0; i < n; ++i) {
            const double h = 200.0 * i * i;
            m.H_set_value(i, h);
            m.B_set_value(i, model_b(h));
        }
        m.set_bhnonlinear();
        m.build_spline_BH_interpolation_function(1);
        double nu0 = 0.0;
        m.BH_spline(0)->interpolation(0.0, &nu0, nullptr);
        m.set_permeability(1.0 / nu0 / kMu0);
        d.set_nonlinear();
        for (int side = 1; side <= 6; ++side)
            p.add_dirichlet(side, 0.0);
        p.assign_references();
        testing::internal::CaptureStdout();
        list.edge_element_dof_initiation(&p.bc, nullptr);
        list.build_edge_element_dof();
        list.edge_element_non_zero_entries(nullptr);
        testing::internal::GetCapturedStdout();
    }
    // The walk at a step, on zero edge values.
    void assemble(Fem_Matrix& m, int step)
    {
        voluna_test::allocate_matrix(m, list, true);
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, list, 1);
        eq.set_nl_step(step);
        testing::internal::CaptureStdout();
        try {
            eq.edge_element_non_linear_matrix_assembly(0);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
    }
};

// Zero flux density at a later Newton step is a valid state: the walk
// takes the curve's reluctivity at B -> 0, which is the linear first step's
// coefficient, and adds no Newton term and no residual.
TEST(MagnetostaticNonlinear, ZeroFieldAtALaterStepTakesTheCurveAtZero)
{
    IronBox box;
    ASSERT_GT(box.list.num_dofs, 0);
    Fem_Matrix first, later;
    box.assemble(first, 1);
    ASSERT_NO_THROW(box.assemble(later, 2));
    double largest = 0.0;
    for (int i = 0; i < first.dim; ++i) {
        largest = std::max(largest, std::fabs(first.diagonal[i]));
        EXPECT_NEAR(later.diagonal[i], first.diagonal[i], 1e-12 * std::fabs(first.diagonal[i]));
        EXPECT_EQ(later.rhs[i], 0.0);
    }
    for (int k = 0; k < first.size; ++k)
        EXPECT_NEAR(later.terms[k], first.terms[k], 1e-12 * largest);
    for (const fem3d_Element* el = box.p.mesh->elements->head; el; el = el->next)
        EXPECT_EQ(el->flux_density, 0.0);
    first.matrix_clear();
    later.matrix_clear();
}

// A nonlinear domain whose material has no curve is refused at set-up,
// naming the material; the box keeps its linear material otherwise.
TEST(MagnetostaticNonlinear, NonlinearMaterialWithoutItsCurveIsRefused)
{
    voluna_test::BoxProblem p(1, 1.0, 1.0, 2);
    fem3d_Domain& d = p.add_domain(1);
    fem_Material& m = p.material_of(d);
    m.set_name("bare iron");
    m.BH_table_allocate(3);
    fem3d_MagnetoStatic ms;
    testing::internal::CaptureStdout();
    try {
        ms.fem3d_magnetostatic(&p.sys, p.mesh.get());
        testing::internal::GetCapturedStdout();
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 4);
        EXPECT_NE(e.message.find("bare iron"), std::string::npos) << e.message;
        EXPECT_NE(e.message.find("B-H curve"), std::string::npos) << e.message;
    }
}

} // namespace
