// The magnetostatic formulation from run files (.prbmsh + .json read by
// fem2d_Parser) through its entry, against closed-form fields: fields that
// are linear in y on each layer, where P1 elements are exact at the nodes;
// a slab of uniform current density, where they are exact at the nodes in
// 1-D; and a coaxial cable, whose energy converges as h^2.
#include "support/ms_problem_files.h"
#include "support/newton_passes.h"
#include "support/progress_fixtures.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_MotionList.h"
#include "fem2d_Parser.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "temp_folder.h"
#include "yException2D.h"

#include "detail/entity_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using newton_passes::pass_errors;

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m, as the solver's reluctivity of vacuum

using progress_fixtures::NoContext;
using progress_fixtures::Progress;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A run folder holding Kor.prbmsh and Kor.json, read the way a run reads
// them; the entry's output is captured.
class MsRun : public ms_files::ReadProblem {
public:
    MsRun(const ms_files::Mesh& mesh_file, const std::string& json) : ReadProblem(mesh_file, json)
    {
    }

    int solve(fem2d_MagnetoStatic& m)
    {
        testing::internal::CaptureStdout();
        int status = 0;
        try {
            status = m.fem2d_magnetostatic(sys.get(), mesh.get());
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
        return status;
    }
    int solve()
    {
        fem2d_MagnetoStatic m;
        return solve(m);
    }

    // m on this run's system and mesh, the triangles given their domains
    // and the solution record allocated: ready for a member's own steps.
    void bind(fem2d_MagnetoStatic& m)
    {
        m.fem2d_sys = sys.get();
        m.fem2d_mesh = mesh.get();
        mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
        m.set_solution();
        m.solution->solution_vector_allocation(mesh.get(), sys->problem_type, nullptr);
    }

    const double* A() const { return sys->solution_list->first->nodal_values; }
    double max_error(const std::function<double(double, double)>& f) const
    {
        double worst = 0.0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            worst = std::max(worst, std::fabs(A()[p->id] - f(p->x, p->y)));
        return worst;
    }
    double energy() const
    {
        double sum = 0.0;
        for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            sum += d->energy;
        return sum;
    }
    std::string vtk() const { return read_file(folder.path() / "Kor.vtk"); }

    std::string output;
};

// A square of side `side` mm, A = a_bottom at y = 0 and a_top at y = side,
// the vertical sides free (natural condition: no tangential H).
std::string square_json(double a_bottom, double a_top,
                        const std::string& upper_material = R"("mu_r": 1.0)",
                        double lower_mu_r = 1.0)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "square", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "lower", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "upper", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "lower", "id": 1, "mu_r": )"
      << lower_mu_r << R"(},
    {"name": "upper", "id": 2, )"
      << upper_material << R"(}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": )"
      << a_bottom << R"(}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": )"
      << a_top << R"(}}]}
  }
}
)";
    return s.str();
}

// Lower half domain 1, upper half domain 2.
int layer_of(double, double y, double side)
{
    return y < side / 2 ? 1 : 2;
}

} // namespace

namespace {

// The cell vectors of the VTK file's first CELL_DATA vector block.
std::vector<std::array<double, 2>> vtk_cell_vectors(const std::string& text,
                                                    const std::string& name)
{
    std::vector<std::array<double, 2>> out;
    std::smatch match;
    if (!std::regex_search(text, match, std::regex("VECTORS +" + name + " +double")))
        return out;
    const std::size_t at = static_cast<std::size_t>(match.position(0));
    std::istringstream in(text.substr(text.find('\n', at) + 1));
    double x = 0.0, y = 0.0, z = 0.0;
    while (in >> x >> y >> z)
        out.push_back({x, y});
    return out;
}

// B-H curve of the upper layer, one point of which is the working point.
constexpr double kKneeB = 0.9;   // T
constexpr double kKneeH = 200.0; // A/m
const char* const kCurve =
    R"("mu_r": {"bh_curve": {"num": 5, "H": [0, 100, 200, 400, 1000], "B": [0, 0.5, 0.9, 1.2, 1.4]}})";

} // namespace

TEST(MagnetoStatic, UniformFieldInAMillimetreSquare)
{
    // A = B y with B = 1 T along x: A(top) = 1 T x 1 mm. P1 is exact for a
    // linear A, so the nodes match to rounding of the direct solve (1e-15
    // of the 1e-3 values), the energy B^2 / (2 mu0) x 1 mm^2 is exact too,
    // and every cell carries B = (1, 0) T to rounding.
    MsRun run(ms_files::rectangle(8, 8, 1.0, 1.0), square_json(0.0, 1e-3));
    EXPECT_EQ(run.solve(), 0);
    EXPECT_LT(run.max_error([](double, double y) { return y; }), 1e-15);
    EXPECT_NEAR(run.energy(), 0.397887357729738, 1e-12);
    const std::string vtk = run.vtk();
    EXPECT_NE(vtk.find("SCALARS  A   double"), std::string::npos);
    const auto B = vtk_cell_vectors(vtk, "B");
    ASSERT_EQ(B.size(), 128u);
    // B = curl A = (dA/dy, -dA/dx): a flipped sign or swapped components
    // fail here.
    for (const auto& b : B) {
        EXPECT_NEAR(b[0], 1.0, 1e-9);
        EXPECT_NEAR(b[1], 0.0, 1e-9);
    }
}

// A linear anisotropic permeability: the layered square's field runs
// along x, so its upper layer of "mu_r" [mu_xx, mu_yy, mu_zz] works on
// mu_xx alone and gives the field and energy of an isotropic mu_xx (the
// reluctivity form divided the tensor's reluctivities by the scalar
// permeability again, and put the length unit's power upside down); a
// material anisotropic in its permittivity alone keeps its number's
// permeability (the tensor stayed 0).
TEST(MagnetoStatic, AnisotropicPermeabilityWorksOnTheFieldsComponents)
{
    const auto layers = [](double x, double y) { return layer_of(x, y, 1.0); };
    const struct {
        const char* upper;
        double isotropic; // the upper layer's equivalent mu_r
        bool millimetres;
    } cases[] = {
        {R"("mu_r": [1000.0, 1000.0, 1000.0])", 1000.0, false},
        {R"("mu_r": [1000.0, 1.0, 1.0])", 1000.0, false},
        {R"("mu_r": [1.0, 1000.0, 1.0])", 1.0, false},
        {R"("mu_r": [1000.0, 1.0, 1.0])", 1000.0, true},
        {R"("mu_r": 1000.0, "eps_r": [2, 2, 3])", 1000.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper);
        const auto in_units = [&c](std::string json) {
            if (c.millimetres)
                json.replace(json.find(R"("Unit": "m")"), 11, R"("Unit": "mm")");
            return json;
        };
        std::ostringstream isotropic;
        isotropic << R"("mu_r": )" << c.isotropic;
        MsRun plain(ms_files::rectangle(6, 6, 1.0, 1.0, layers),
                    in_units(square_json(0.0, 1e-3, isotropic.str())));
        MsRun tensor(ms_files::rectangle(6, 6, 1.0, 1.0, layers),
                     in_units(square_json(0.0, 1e-3, c.upper)));
        ASSERT_EQ(plain.solve(), 0) << plain.output;
        ASSERT_EQ(tensor.solve(), 0) << tensor.output;
        ASSERT_GT(plain.energy(), 0.0);
        EXPECT_NEAR(tensor.energy(), plain.energy(), 1e-10 * plain.energy());
        double largest = 0.0;
        for (const fem2d_Point* p = plain.mesh->points->head; p; p = p->next)
            largest = std::max(largest, std::fabs(plain.A()[p->id]));
        for (const fem2d_Point* p = plain.mesh->points->head; p; p = p->next)
            EXPECT_NEAR(tensor.A()[p->id], plain.A()[p->id], 1e-12 * largest) << p->id;
    }
}

TEST(MagnetoStatic, LayeredSquareWithABhCurveMeetsTheTablePoint)
{
    // Lower half air, upper half on the curve, A = 0 at the bottom and A_top
    // at the top: B is along x in both layers and H (tangential) is the same
    // in both. A_top is chosen so that the upper layer works at the knot
    // (B, H) = (0.9 T, 200 A/m), where the spline of nu = H / B is exact:
    // the lower layer carries mu0 H. The field is linear in y on each layer,
    // so P1 is exact at the nodes once Newton has converged.
    const double side = 1e-3; // m
    const double b_lower = kMu0 * kKneeH;
    const double a_interface = b_lower * side / 2;
    const double a_top = a_interface + kKneeB * side / 2;
    MsRun run(
        ms_files::rectangle(6, 8, 1.0, 1.0, [](double x, double y) { return layer_of(x, y, 1.0); }),
        square_json(0.0, a_top, kCurve));
    run.sys->verbose = true; // the iteration lines
    fem2d_MagnetoStatic m;
    EXPECT_EQ(run.solve(m), 0);
    EXPECT_TRUE(m.nonlinear_flag);
    // Newton stops when sum dx^2 / sum x^2 < 1e-4. The sums are ruled by
    // the large potentials of the upper layer: after the last pass (its
    // error about 1e-9) the interface is right to 1e-6 of the potential
    // across the square, and the upper layer sits on the knot to 1e-6.
    int interface_nodes = 0;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next) {
        if (std::fabs(p->y - side / 2) > 1e-12)
            continue;
        ++interface_nodes;
        EXPECT_NEAR(run.A()[p->id], a_interface, 1e-6 * a_top);
        // The lower layer's H, which the knot fixes, to 1e-4.
        EXPECT_NEAR(run.A()[p->id], a_interface, 1e-4 * a_interface);
    }
    EXPECT_EQ(interface_nodes, 7);
    const auto B = vtk_cell_vectors(run.vtk(), "B");
    ASSERT_EQ(B.size(), 96u);
    int upper_cells = 0;
    for (const fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next)
        if (t->domain && t->domain->id == 2) {
            ++upper_cells;
            EXPECT_NEAR(std::hypot(B[t->id][0], B[t->id][1]), kKneeB, 1e-6 * kKneeB);
        }
    EXPECT_EQ(upper_cells, 48);
    EXPECT_NE(run.output.find("iteration 2, error = "), std::string::npos) << run.output;
    // The Dirichlet value of the top side is published with the solution:
    // in the record, in Kor0.korres ("%.8e") and in the VTK file ("%e").
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next) {
        if (std::fabs(p->y - side) < 1e-12) {
            EXPECT_DOUBLE_EQ(run.A()[p->id], a_top);
        }
    }
    char top[32];
    std::snprintf(top, sizeof top, " %.8e ", a_top);
    EXPECT_NE(run.korres_text().find(top), std::string::npos) << top;
    std::snprintf(top, sizeof top, "\n%e\n", a_top);
    EXPECT_NE(run.vtk().find(top), std::string::npos) << top;
}

TEST(MagnetoStatic, NewtonConvergesQuadraticallyWhereTheReluctivityFalls)
{
    // A linear iron layer under a layer on a curve whose reluctivity falls
    // at low fields, as real steels do: the upper layer works at the knot
    // (0.8 T, 100 A/m), where nu' < 0 but H = nu B still rises. Newton with
    // the curve's true slope converges quadratically (each error below the
    // square of the one before; a secant slope only shrinks it by a factor)
    // and the run's stop at 1e-4 leaves the interface exact to 1e-6.
    const char* curve =
        R"("mu_r": {"bh_curve": {"num": 7, "H": [0, 50, 100, 200, 500, 1000, 5000],)"
        R"( "B": [0, 0.3, 0.8, 1.2, 1.45, 1.55, 1.75]}})";
    const double knee_b = 0.8, knee_h = 100.0, side = 1e-3;
    for (const double lower_mu_r : {1000.0, 5000.0}) {
        SCOPED_TRACE(testing::Message() << "lower mu_r " << lower_mu_r);
        const double a_interface = lower_mu_r * kMu0 * knee_h * side / 2;
        const double a_top = a_interface + knee_b * side / 2;
        MsRun run(ms_files::rectangle(6, 8, 1.0, 1.0,
                                      [](double x, double y) { return layer_of(x, y, 1.0); }),
                  square_json(0.0, a_top, curve, lower_mu_r));
        run.sys->verbose = true;
        EXPECT_EQ(run.solve(), 0);
        const std::vector<double> errors = pass_errors(run.output);
        ASSERT_GE(errors.size(), 3u) << run.output; // the linear pass and two Newton passes
        EXPECT_LE(errors.size(), 3u) << run.output;
        EXPECT_LT(errors.back(), errors[errors.size() - 2] * errors[errors.size() - 2])
            << run.output;
        int interface_nodes = 0;
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
            if (std::fabs(p->y - side / 2) < 1e-12) {
                ++interface_nodes;
                EXPECT_NEAR(run.A()[p->id], a_interface, 1e-6 * a_interface);
            }
        EXPECT_EQ(interface_nodes, 7);
    }
}

TEST(MagnetoStatic, CoarseSteelTableConvergesQuadraticallyOnItsMonotoneLaw)
{
    // The clamped spline of this table makes H fall after 1.5 T; Newton on
    // it lost its slope, converged linearly and stopped 0.9 % off. On the
    // monotone law the upper layer reaches the table point (1.5 T, 400 A/m)
    // and the lower layer (mu_r 1000) carries 1000 mu0 400 A/m.
    const char* curve = R"("mu_r": {"bh_curve": {"num": 6, "H": [0, 100, 200, 400, 1000, 5000],)"
                        R"( "B": [0, 0.8, 1.2, 1.5, 1.7, 1.9]}})";
    const double side = 1e-3, a_interface = 2.513274e-4, a_top = 1.0013274e-3;
    MsRun run(
        ms_files::rectangle(6, 8, 1.0, 1.0, [](double x, double y) { return layer_of(x, y, 1.0); }),
        square_json(0.0, a_top, curve, 1000.0));
    run.sys->verbose = true;
    EXPECT_EQ(run.solve(), 0);
    const std::vector<double> errors = pass_errors(run.output);
    ASSERT_GE(errors.size(), 2u) << run.output;
    EXPECT_LE(errors.size(), 8u) << run.output;
    // From the linear start the first Newton passes cross the knee at
    // 1.5 T (errors 3e-3, then 8e-3); once the change is below 1e-3 each
    // error is at most 30 times the square of the one before.
    int quadratic_passes = 0;
    for (std::size_t k = 2; k < errors.size(); ++k)
        if (errors[k - 1] < 1e-3) {
            ++quadratic_passes;
            EXPECT_LE(errors[k], 30.0 * errors[k - 1] * errors[k - 1]) << "pass " << k << "\n"
                                                                       << run.output;
        }
    EXPECT_GE(quadratic_passes, 1) << run.output;
    EXPECT_LT(errors.back(), 1e-5) << run.output;
    int interface_nodes = 0;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        if (std::fabs(p->y - side / 2) < 1e-12) {
            ++interface_nodes;
            // The closed form's seven digits: 1000 mu0 400 A/m x 0.5 mm.
            EXPECT_NEAR(run.A()[p->id], a_interface, 1e-4 * a_interface);
        }
    EXPECT_EQ(interface_nodes, 7);
}

TEST(MagnetoStatic, StraightBhLineReproducesTheLinearResult)
{
    // B = 1000 mu0 H on the curve: Newton's first pass is the linear solve
    // with mu_r = 1000 and the second finds a zero residual.
    const double h_points[] = {0.0, 100.0, 200.0};
    std::ostringstream curve;
    curve.precision(17);
    curve << R"("mu_r": {"bh_curve": {"num": 3, "H": [0, 100, 200], "B": [0, )"
          << 1000 * kMu0 * h_points[1] << ", " << 1000 * kMu0 * h_points[2] << "]}}";
    const auto layers = [](double x, double y) { return layer_of(x, y, 1.0); };
    MsRun nonlinear(ms_files::rectangle(5, 6, 1.0, 1.0, layers),
                    square_json(0.0, 1e-4, curve.str()));
    MsRun linear(ms_files::rectangle(5, 6, 1.0, 1.0, layers),
                 square_json(0.0, 1e-4, R"("mu_r": 1000.0)"));
    nonlinear.solve();
    linear.solve();
    for (const fem2d_Point* p = linear.mesh->points->head; p; p = p->next)
        EXPECT_NEAR(nonlinear.A()[p->id], linear.A()[p->id], 1e-12 * 1e-4) << p->id;
    // The air layer's energy is the linear form in both runs. (The curve's
    // energy density is a sum over the table's segments, not the spline's
    // integral, so the iron layer's energies differ by design.)
    EXPECT_NEAR(nonlinear.mesh->domains->head->energy, linear.mesh->domains->head->energy,
                1e-10 * linear.mesh->domains->head->energy);
}

TEST(MagnetoStatic, SaturatingCurveConvergesWithASmallResidual)
{
    // Air below, a curve that saturates hard above 1.5 T above, driven to
    // about 1.8 T: Newton needs several passes from the initial slope. The
    // converged field must satisfy the interface condition: the same H in
    // both layers, nu(B_up) B_up = B_low / mu0, with B of each layer from
    // the nodal A (linear in y on each layer).
    const char* saturating =
        R"("mu_r": {"bh_curve": {"num": 7, "H": [0, 100, 300, 1000, 5000, 20000, 100000],)"
        R"( "B": [0, 0.8, 1.3, 1.5, 1.65, 1.75, 1.85]}})";
    const double side = 1e-3, a_top = 0.9 * side;
    MsRun run(
        ms_files::rectangle(4, 8, 1.0, 1.0, [](double x, double y) { return layer_of(x, y, 1.0); }),
        square_json(0.0, a_top, saturating));
    run.sys->verbose = true;
    EXPECT_EQ(run.solve(), 0);
    const std::vector<double> errors = pass_errors(run.output);
    // More than the two passes of a linear material, and no more than the
    // three the curve's (rising) slope has always needed here.
    EXPECT_EQ(errors.size(), 3u) << run.output;
    ASSERT_FALSE(errors.empty());
    EXPECT_LT(errors.back(), 1e-4);
    double a_interface = 0.0;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        if (std::fabs(p->y - side / 2) < 1e-12)
            a_interface = run.A()[p->id];
    const double b_low = a_interface / (side / 2), b_up = (a_top - a_interface) / (side / 2);
    double nu = 0.0, slope = 0.0;
    run.mesh->domains->head->next->material->BH_spline(0)->interpolation(b_up, &nu, &slope);
    EXPECT_GT(b_up, 1.75); // on the steep end of the curve
    // The last increment was about sqrt(error) of x, so B is right to
    // about its square (3e-5 T here); on the saturated slope of the curve's
    // monotone law (dH/dB about 8e5 A/m per T) that moves H by up to 2e-3 of
    // its value.
    EXPECT_NEAR(nu * b_up, b_low / kMu0, 2e-3 * b_low / kMu0) << run.output;
}

TEST(MagnetoStatic, PairedHalvesWithFixedEndsAreExact)
{
    // Anti-periodic through the centre with A = +-B0 W on the sides: the
    // pair's ends are fixed at opposite values and A = -B0 x, which P1
    // reproduces at every node (the slave end once entered with its link's
    // sign on top of its own, and the field sagged by 35 % beside it).
    // Periodic with equal sides: A = B0 W everywhere, the centre, which the
    // pairing maps onto itself, included (it was fixed at 0). 1e-12 of the
    // side value covers the direct solve's rounding.
    const double b0 = 1.0, w = 1e-3; // T, m
    const struct {
        const char* name;
        int sign;
        double a_right;
        std::function<double(double)> exact;
    } cases[] = {{"anti-periodic", -1, -b0 * w, [&](double x) { return -b0 * x; }},
                 {"periodic", 1, b0 * w, [&](double) { return b0 * w; }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsRun run(ms_files::paired_halves(8, 4),
                  ms_files::half_model_json(b0 * w, c.a_right, c.sign));
        EXPECT_EQ(run.solve(), 0);
        EXPECT_LT(run.max_error([&](double x, double) { return c.exact(x); }), 1e-12 * b0 * w);
    }
}

TEST(MagnetoStatic, ZeroFieldEndsAfterOnePassWithANanError)
{
    // sum x^2 = 0: the error 0 / 0 prints as nan and ends the loop.
    MsRun run(
        ms_files::rectangle(3, 4, 1.0, 1.0, [](double x, double y) { return layer_of(x, y, 1.0); }),
        square_json(0.0, 0.0, kCurve));
    run.sys->verbose = true;
    EXPECT_EQ(run.solve(), 0);
    EXPECT_NE(run.output.find("iteration 1, error = nan"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("iteration 2,"), std::string::npos);
    EXPECT_LT(run.max_error([](double, double) { return 0.0; }), 1e-300);
}

TEST(MagnetoStatic, SlabOfUniformCurrentDensityIsExactAtTheNodes)
{
    // -d2A/dy2 = mu0 J between A(0) = A(h) = 0: A = mu0 J y (h - y) / 2.
    // With the field along y only, the structured P1 equations reduce to
    // the three-point scheme, exact at the nodes for a quadratic; 1e-10 of
    // the peak covers rounding of the direct solve.
    const double J = 1e6, h = 1e-3;
    std::string json = square_json(0.0, 0.0);
    json.replace(
        json.find(R"("Boundary Condition")"), 0,
        R"("Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": 1e6, "v_type": )"
        R"("scalar const", "geo_type": "d", "geo_id": 1}}, {"CurrentDensity": {"name": "J2", "value": )"
        R"(1e6, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}}]},
    )");
    json.replace(json.find(R"("Source": {"num": 1)"), 18, R"("Source": {"num": 2)");
    MsRun run(ms_files::rectangle(3, 10, 1.0, 1.0,
                                  [](double x, double y) { return layer_of(x, y, 1.0); }),
              json);
    EXPECT_EQ(run.solve(), 0);
    const double peak = kMu0 * J * h * h / 8;
    EXPECT_LT(run.max_error([&](double, double y) { return kMu0 * J * y * (h - y) / 2; }),
              1e-10 * peak);
}

namespace {

// json with a parameter "p" of three equal-spaced samples over range.
std::string with_top_sweep(std::string json, const char* range)
{
    json.replace(
        json.find(R"("ProblemType")"), 0,
        std::string(R"("Parametric": {"num": 1, "items": [{"name": "p", "id": 1, "range": )") +
            range +
            R"(, "num_samples": 3, "sampling_type": "equal-spaced"}]},
  )");
    return json;
}

// Binds the run's one parameter to the top side's Dirichlet value.
void bind_sweep_to_top(MsRun& run)
{
    ASSERT_EQ(run.sys->parameters.size(), 1u);
    fem_Param* top = run.sys->parameters[0];
    top->is_bound = true;
    top->value_ptr = &run.sys->bndcd_list->dirichlet_head->next->value_;
}

// square_json with one source of the given kind on each layer.
std::string square_with_sources(const char* lower_kind, const char* upper_kind)
{
    std::string json = square_json(0.0, 0.0);
    json.replace(
        json.find(R"("Boundary Condition")"), 0,
        std::string(R"("Source": {"num": 2, "items": [{")") + lower_kind +
            R"(": {"name": "I1", "value": 1e6, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}},)"
            R"( {")" +
            upper_kind +
            R"(": {"name": "I2", "value": 1e6, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}}]},
    )");
    return json;
}

} // namespace

// A source kind the vector-potential kernels do not assemble (a "Voltage"
// on a domain) is named in a warning, once per source and domain
// and once per sweep; the kernels stay as they are, so it adds no field.
TEST(MagnetoStatic, SourcesTheFormulationDoesNotUseAreNamed)
{
    const char* const warning_i1 =
        "Warning: source \"I1\" of kind Voltage on domain \"lower\" (id 1) is not used by the "
        "magnetostatic formulation; it is ignored.\n";
    const struct {
        const char* lower;
        const char* upper;
        int warnings;
        bool field; // the upper current density drives a field
    } cases[] = {{"CurrentDensity", "CurrentDensity", 0, true},
                 {"Voltage", "CurrentDensity", 1, true},
                 {"Voltage", "Voltage", 2, false}};
    const auto layers = [](double x, double y) { return layer_of(x, y, 1.0); };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << " below, " << c.upper << " above");
        MsRun run(ms_files::rectangle(2, 4, 1.0, 1.0, layers),
                  square_with_sources(c.lower, c.upper));
        EXPECT_EQ(run.solve(), 0);
        int warnings = 0;
        for (std::size_t at = run.output.find("Warning: source"); at != std::string::npos;
             at = run.output.find("Warning: source", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, c.warnings) << run.output;
        EXPECT_EQ(run.output.find(warning_i1) != std::string::npos, c.warnings > 0) << run.output;
        if (c.warnings == 2) {
            EXPECT_NE(run.output.find("\"I2\" of kind Voltage on domain \"upper\" (id 2)"),
                      std::string::npos);
        }
        EXPECT_EQ(run.max_error([](double, double) { return 0.0; }) > 0.0, c.field);
    }

    // A sweep of three samples warns once.
    MsRun sweep(ms_files::rectangle(2, 2, 1.0, 1.0, layers),
                with_top_sweep(square_with_sources("Voltage", "CurrentDensity"), "[1, 3]"));
    bind_sweep_to_top(sweep);
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.parametric_analysis(sweep.sys.get(), sweep.mesh.get()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sweep.sys->solution_list->num_solutions, 3);
    EXPECT_NE(out.find(warning_i1), std::string::npos) << out;
    EXPECT_EQ(out.find(warning_i1), out.rfind(warning_i1)) << out;
}

namespace {

// L' of the coax from the stored energy W = L' I^2 / 2, I = J x the
// conductor's area as meshed (its polygon).
double coax_inductance_error(int rings_per_mm)
{
    const double J = 1e6, a = 1.0, b = 5.0; // A/m^2, mm, mm
    const double h = 1.0 / rings_per_mm;
    MsRun run(ms_files::coax(rings_per_mm, 5 * rings_per_mm, h), ms_files::coax_json(J));
    EXPECT_EQ(run.solve(), 0);
    double area = 0.0;
    for (const fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next)
        if (t->domain && t->domain->id == 1) {
            const fem2d_Point* p[3] = {t->points[0], t->points[1], t->points[2]};
            area += std::fabs((p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) -
                              (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y)) /
                    2;
        }
    const double I = J * area; // coordinates in m after the reader's scaling
    const double inductance = 2 * run.energy() / (I * I);
    const double exact =
        kMu0 / (8 * std::numbers::pi) + kMu0 / (2 * std::numbers::pi) * std::log(b / a);
    return std::fabs(inductance - exact) / exact;
}

} // namespace

namespace {

// The coax of coax_json under "Unit" "mm" with the given source items.
std::string coax_mm_json(const std::string& items, int count)
{
    std::string json = ms_files::coax_json(0.0);
    json.replace(json.find(R"("Unit": "m")"), 11, R"("Unit": "mm")");
    const std::size_t from = json.find(R"("Source")");
    const std::size_t to = json.find("]},", from) + 3;
    json.replace(from, to - from,
                 R"("Source": {"num": )" + std::to_string(count) + R"(, "items": [)" + items +
                     "]},");
    return json;
}

std::string density_item(const char* name, int domain, double J)
{
    char text[256];
    std::snprintf(
        text, sizeof text,
        R"({"CurrentDensity": {"name": "%s", "value": %.17g, "v_type": "scalar const", "geo_type": "d", )"
        R"("geo_id": %d}})",
        name, J, domain);
    return text;
}

// The meshed area of a domain, in m^2 (coordinates in mm).
double domain_area_m2(const MsRun& run, int id)
{
    for (const fem2d_Domain* d = run.mesh->domains->head; d; d = d->next)
        if (d->id == id)
            return d->area * 1e-6;
    return 0.0;
}

} // namespace

// A "Current" of a domain and a "Coil2d" spread their ampere-turns over
// the area of their side in SI whatever the unit: the coax driven by
// 1 A equals the coax driven by 1 A over the conductor's area, and a coil
// of 3 turns at 2 A with its return through the insulation equals the two
// densities +6 A / A1 and -6 A / A2.
TEST(MagnetoStatic, CoilsAndCurrentsOfDomainsDriveTheirDensities)
{
    const ms_files::Mesh mesh = ms_files::coax(4, 20, 0.25);
    MsRun probe(mesh, coax_mm_json(density_item("J", 1, 1.0), 1));
    ASSERT_EQ(probe.solve(), 0);
    const double a1 = domain_area_m2(probe, 1), a2 = domain_area_m2(probe, 2);
    ASSERT_GT(a1, 0.0);
    const struct {
        const char* name;
        std::string lumped;
        std::string densities;
        int densities_count;
    } cases[] = {
        {"current",
         R"({"Current": {"name": "I", "value": 1, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})",
         density_item("J", 1, 1.0 / a1), 1},
        {"coil",
         R"({"Coil2d": {"name": "C", "value": 2, "num_turns": 3, "v_type": "scalar const", "geo_type": "d", )"
         R"("geo_id_pos": [1], "geo_id_neg": [2]}})",
         density_item("J1", 1, 6.0 / a1) + ", " + density_item("J2", 2, -6.0 / a2), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsRun lumped(mesh, coax_mm_json(c.lumped, 1));
        MsRun spread(mesh, coax_mm_json(c.densities, c.densities_count));
        ASSERT_EQ(lumped.solve(), 0);
        ASSERT_EQ(spread.solve(), 0);
        EXPECT_EQ(lumped.output.find("Warning: source"), std::string::npos) << lumped.output;
        double peak = 0.0;
        for (const fem2d_Point* p = spread.mesh->points->head; p; p = p->next)
            peak = std::max(peak, std::fabs(spread.A()[p->id]));
        EXPECT_GT(peak, 0.0);
        // The same system up to the rounding of the density's value.
        EXPECT_LT(lumped.max_error([&](double x, double y) {
            for (const fem2d_Point* p = spread.mesh->points->head; p; p = p->next)
                if (p->x == x && p->y == y)
                    return spread.A()[p->id];
            return 0.0;
        }),
                  1e-12 * peak);
    }
}

TEST(MagnetoStatic, CoaxInductanceConvergesAsHSquared)
{
    // L' = mu0 / (8 pi) + mu0 / (2 pi) ln(b / a). P1 energies converge as
    // h^2 (the polygonal rims add an error of the same order): each halving
    // of h divides the error by about 4.
    const double e2 = coax_inductance_error(2);
    const double e4 = coax_inductance_error(4);
    const double e8 = coax_inductance_error(8);
    EXPECT_LT(e8, 1e-3);
    EXPECT_GT(e2 / e4, 3.0);
    EXPECT_LT(e2 / e4, 5.5);
    EXPECT_GT(e4 / e8, 3.0);
    EXPECT_LT(e4 / e8, 5.5);
}

TEST(MagnetoStatic, AReusedObjectForgetsTheNonlinearFlag)
{
    MsRun nonlinear(
        ms_files::rectangle(3, 4, 1.0, 1.0, [](double x, double y) { return layer_of(x, y, 1.0); }),
        square_json(0.0, 1e-4, kCurve));
    MsRun linear(ms_files::rectangle(3, 4, 1.0, 1.0), square_json(0.0, 1e-4));
    fem2d_MagnetoStatic m;
    nonlinear.solve(m);
    EXPECT_TRUE(m.nonlinear_flag);
    linear.solve(m);
    EXPECT_FALSE(m.nonlinear_flag);
    EXPECT_EQ(m.x, nullptr); // every solve frees its unknowns
    EXPECT_LT(linear.max_error([](double, double y) { return y * 1e-4 / 1e-3; }), 1e-16);
}

TEST(MagnetoStatic, HostProgressAndCancel)
{
    struct Case {
        int cancel_at; // cancel query that answers true
        bool vtk;      // the result file is written
        std::vector<int> positions;
    };
    const Case cases[] = {
        {1 << 30, true, {5, 10, 90}}, // a whole run
        {1, false, {5}},              // cancelled after the set-up
        {2, false, {5, 10}},          // cancelled before the solve
        {3, false, {5, 10, 90}},      // cancelled after the solve: no post-processing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel_at);
        MsRun run(ms_files::rectangle(2, 2, 1.0, 1.0), square_json(0.0, 1e-3));
        NoContext context;
        Progress progress(c.cancel_at);
        run.sys->context = &context;
        run.sys->progress = &progress;
        run.sys->verbose = true;
        EXPECT_EQ(run.solve(), 0);
        EXPECT_EQ(std::filesystem::exists(run.folder.path() / "Kor.vtk"), c.vtk);
        EXPECT_EQ(progress.positions, c.positions);
        EXPECT_EQ(progress.messages.front(), "Matrix equation setup ...");
        run.sys->context = nullptr;
        run.sys->progress = nullptr;
    }
}

TEST(MagnetoStatic, LinearStaticSolveGivesItsNumberingBackBeforeTheFactorisation)
{
    // The host's positions 5 (numbered), 10 (before the linear solve) and
    // 90 (after it) see the dof records in use: the matrix is assembled by
    // 10, so the numbering is gone from there on, and the field is exact.
    struct Records : Progress {
        void setPosition(int p) override
        {
            Progress::setPosition(p);
            live.push_back(planix::detail::dof_pool().live_blocks());
        }
        std::vector<std::size_t> live;
    };
    MsRun run(ms_files::rectangle(3, 4, 1.0, 1.0), square_json(0.0, 1e-4));
    NoContext context;
    Records progress;
    run.sys->context = &context;
    run.sys->progress = &progress;
    run.sys->verbose = true;
    const std::size_t before = planix::detail::dof_pool().live_blocks();
    EXPECT_EQ(run.solve(), 0);
    ASSERT_EQ(progress.positions, (std::vector<int>{5, 10, 90}));
    EXPECT_GT(progress.live[0], before);
    EXPECT_EQ(progress.live[1], before);
    EXPECT_EQ(progress.live[2], before);
    EXPECT_LT(run.max_error([](double, double y) { return y * 1e-4 / 1e-3; }), 1e-16);
    run.sys->context = nullptr;
    run.sys->progress = nullptr;
}

TEST(MagnetoStatic, MortarRoadWithoutAMortarCouplingStops)
{
    // A boundary list that counts a mortar entry sends the problem to the
    // rotating-machine sweep, which cannot go on without the coupling.
    MsRun run(ms_files::rectangle(2, 2, 1.0, 1.0), square_json(0.0, 1e-3));
    run.sys->bndcd_list->num_mortar = 1;
    try {
        run.solve();
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("no mortar coupling"), std::string::npos) << e.message;
    }
    run.sys->bndcd_list->num_mortar = 0;
    EXPECT_FALSE(std::filesystem::exists(run.folder.path() / "Kor.vtk"));
}

TEST(MagnetoStatic, AnEnabledMotionListWithoutMotionsIsRefused)
{
    MsRun run(ms_files::rectangle(2, 2, 1.0, 1.0), square_json(0.0, 1e-3));
    run.sys->motion_list = new fem2d_MotionList;
    try {
        run.solve();
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 25);
    }
}

TEST(MagnetoStatic, FormulationsOfTheEntry)
{
    // 0: the vector potential alone; 2: the vector potential, then the h
    // road is refused with status 1; 1: only the refusal.
    const struct {
        int formulation;
        int status;
        bool vtk;
    } cases[] = {{0, 0, true}, {2, 1, true}, {1, 1, false}};
    for (const auto& c : cases) {
        MsRun run(ms_files::rectangle(2, 2, 1.0, 1.0), square_json(0.0, 1e-3));
        run.sys->formulation = c.formulation;
        EXPECT_EQ(run.solve(), c.status) << c.formulation;
        EXPECT_EQ(std::filesystem::exists(run.folder.path() / "Kor.vtk"), c.vtk) << c.formulation;
    }
    // A mortar machine has no h road, with in-plane E or without: refused
    // with status 1 and its line before its solver is needed.
    for (const bool inplane_e : {false, true}) {
        MsRun machine(ms_files::rectangle(2, 2, 1.0, 1.0), square_json(0.0, 1e-3));
        machine.sys->formulation = 1;
        machine.sys->inplane_e = inplane_e;
        machine.sys->bndcd_list->num_mortar = 1;
        EXPECT_EQ(machine.solve(), 1) << inplane_e;
        EXPECT_NE(
            machine.output.find(
                inplane_e
                    ? "Error: the h formulation solver need to be checked!"
                    : "Error: the h formulation solver with edge element is not implemented!"),
            std::string::npos)
            << machine.output;
        machine.sys->bndcd_list->num_mortar = 0;
    }
}

namespace {

using Member = std::function<void(fem2d_MagnetoStatic&, fem2d_DofList&)>;

// run's field through one member of the solve family, called the way the
// drivers call it.
std::vector<double> member_field(MsRun& run, const Member& solve, std::string* output = nullptr)
{
    fem2d_MagnetoStatic m;
    run.bind(m);
    fem2d_DofList list(run.sys.get(), run.mesh.get());
    testing::internal::CaptureStdout();
    m.vector_potential_variable_management(list);
    solve(m, list);
    const std::string out = testing::internal::GetCapturedStdout();
    if (output)
        *output = out;
    std::vector<double> field(run.A(), run.A() + run.mesh->points->count);
    delete[] m.x; // the motion-step members keep theirs
    m.x = nullptr;
    return field;
}

// The layered square's field through one member.
std::vector<double> layered_field(const Member& solve, std::string* output = nullptr)
{
    const double a_top = kMu0 * kKneeH * 1e-3 / 2 + kKneeB * 1e-3 / 2;
    MsRun run(
        ms_files::rectangle(3, 4, 1.0, 1.0, [](double x, double y) { return layer_of(x, y, 1.0); }),
        square_json(0.0, a_top, kCurve));
    return member_field(run, solve, output);
}

} // namespace

TEST(MagnetoStatic, MembersOfTheSolveFamilyAgreeOnAStaticProblem)
{
    // Static sources: every member's set-up assembles the same passes, so
    // all converge to the exact (linear in y on each layer) field; the
    // tighter tolerances of the sweep members only add passes. 1e-9 of the
    // top value covers the plain member's looser stop (error 1e-4 on the
    // squared increments, reached here at about 1e-9).
    const auto plain = layered_field(
        [](fem2d_MagnetoStatic& m, fem2d_DofList& l) { m.vector_potential_solve_nl_equation(l); });
    const std::function<void(fem2d_MagnetoStatic&, fem2d_DofList&)> members[] = {
        [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
            m.vector_potential_solve_nl_equation(l, 0, 0.0);
        },
        [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
            m.vector_potential_solve_nl_equation(l, -1.0);
        },
        [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
            m.vector_potential_solve_nl_equation_MTPA(l, 0, 0.0);
        },
        [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
            m.vector_potential_solve_nl_equation(l, 0, false, nullptr);
        },
        [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
            m.vector_potential_solve_nl_equation_rhsupdate(l, 0);
        },
    };
    const double a_top = plain.back();
    for (std::size_t k = 0; k < std::size(members); ++k) {
        const auto field = layered_field(members[k]);
        ASSERT_EQ(field.size(), plain.size());
        for (std::size_t i = 0; i < field.size(); ++i)
            EXPECT_NEAR(field[i], plain[i], 1e-9 * a_top) << "member " << k << " node " << i;
    }
}

namespace {

constexpr double kSlabJ = 1e6;      // A/m^2
constexpr double kSlabSide = 1e-3;  // m
constexpr double kFrequency = 50.0; // Hz
// One electrical degree at kFrequency, the step of the torque search's probes.
constexpr double kDegreeTime = 1.0 / (360.0 * kFrequency);

// The slab of SlabOfUniformCurrentDensityIsExactAtTheNodes with both
// current densities given the phase angle `phase` (degrees): at time t the
// assembly takes J cos(2 pi f t + phase).
std::string phased_slab_json(double phase)
{
    std::ostringstream sources;
    sources.precision(17);
    sources << R"("Source": {"num": 2, "items": [)";
    for (int domain = 1; domain <= 2; ++domain)
        sources << (domain > 1 ? ", " : "") << R"({"CurrentDensity": {"name": "J)" << domain
                << R"(", "value": )" << kSlabJ << R"(, "phase": )" << phase
                << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": )" << domain << "}}";
    sources << "]},\n    ";
    std::string json = square_json(0.0, 0.0);
    json.replace(json.find(R"("Boundary Condition")"), 0, sources.str());
    return json;
}

// The phased slab's field through one member, the system made time
// dependent at kFrequency with kDegreeTime as its time step.
std::vector<double> phased_slab_field(double phase, const Member& solve, std::vector<double>& y)
{
    MsRun run(ms_files::rectangle(3, 10, 1.0, 1.0,
                                  [](double x, double y) { return layer_of(x, y, 1.0); }),
              phased_slab_json(phase));
    run.sys->sys_flags[0] = true; // time dependent
    run.sys->frequency = kFrequency;
    run.sys->time_step = kDegreeTime;
    const std::vector<double> field = member_field(run, solve);
    y.assign(field.size(), 0.0);
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        y[p->id] = p->y;
    return field;
}

} // namespace

TEST(MagnetoStatic, TorqueSearchAndTimeStepMembersTakeTheirSourcesAtTheirTime)
{
    // The probe `step` of the torque search member sits at t = step x dt, so
    // its current angle is 360 f t + phase degrees; the time-step member
    // takes t = step x time_step. The slab's field is the exact one,
    // A = mu0 J cos(angle) y (h - y) / 2, at that angle: the three-point
    // scheme is exact at the nodes (SlabOfUniformCurrentDensityIsExactAtTheNodes).
    struct Case {
        const char* name;
        double phase; // degrees
        Member solve;
        double factor; // cos of the current angle at the member's time
    };
    const Case cases[] = {
        {"torque search, probe 30 of one degree, phase 30: 60 degrees", 30.0,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation_MTPA(l, 30, kDegreeTime);
         },
         0.5},
        {"torque search, probe 0: the phase alone", 120.0,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation_MTPA(l, 0, kDegreeTime);
         },
         -0.5},
        {"torque search, probe 45 of two degrees: 90 + 30 degrees", 30.0,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation_MTPA(l, 45, 2.0 * kDegreeTime);
         },
         -0.5},
        {"time-step member, step 150, phase 30: 180 degrees", 30.0,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation_rhsupdate(l, 150);
         },
         -1.0},
        {"time-step member, step 0, phase 60", 60.0,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation_rhsupdate(l, 0);
         },
         0.5},
    };
    const double peak = kMu0 * kSlabJ * kSlabSide * kSlabSide / 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y;
        const std::vector<double> field = phased_slab_field(c.phase, c.solve, y);
        for (std::size_t i = 0; i < field.size(); ++i) {
            const double exact = kMu0 * kSlabJ * c.factor * y[i] * (kSlabSide - y[i]) / 2;
            // Rounding of the direct solve and of cos near its exact values.
            ASSERT_NEAR(field[i], exact, 1e-10 * peak) << "node " << i;
        }
    }
}

TEST(MagnetoStatic, MotionStepMemberKeepsItsUnknowns)
{
    MsRun run(ms_files::rectangle(2, 2, 1.0, 1.0), square_json(0.0, 1e-3));
    fem2d_MagnetoStatic m;
    run.bind(m);
    fem2d_DofList list(run.sys.get(), run.mesh.get());
    testing::internal::CaptureStdout();
    m.vector_potential_variable_management(list);
    m.vector_potential_solve_equation(list, 0, false, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(m.x, nullptr); // kept for the next step
    double* const kept = m.x;
    testing::internal::CaptureStdout();
    m.vector_potential_solve_equation(list, 1, false, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.x, kept); // the same array, not a new one
    // The port table of a step (no terminal source here: no port) keeps x too.
    testing::internal::CaptureStdout();
    m.vector_potential_solve_equation(list, 2, true, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.x, kept);
    delete[] m.x;
    m.x = nullptr;
}

TEST(MagnetoStatic, FixedPointWritesItsResultFiles)
{
    std::string output;
    MsRun run(ms_files::rectangle(2, 2, 1.0, 1.0), square_json(0.0, 1e-3));
    fem2d_MagnetoStatic m;
    run.bind(m);
    fem2d_DofList list(run.sys.get(), run.mesh.get());
    testing::internal::CaptureStdout();
    m.vector_potential_variable_management(list);
    m.vector_potential_solve_nl_equation_fixed_point(list);
    output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.x, nullptr);
    EXPECT_NE(output.find("nonlinear iteration=1"), std::string::npos);
    EXPECT_NE(output.find("iteration 1, error = "), std::string::npos);
    EXPECT_EQ(output.find("i_max"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(run.base + "_two_f.sol"));
    EXPECT_TRUE(std::filesystem::exists(run.base + "_0.vtk"));
    // A linear problem: the first (linear) pass is the answer.
    EXPECT_LT(run.max_error([](double, double y) { return y; }), 1e-15);
}

TEST(MagnetoStatic, ParametricAnalysisSolvesEverySample)
{
    // The top value swept over 1, 2 and 3 mT x 1 mm (the parameter bound
    // to the top side's Dirichlet entry): one record per sample, each the
    // uniform field of its value, and no result file (the sweep's driver
    // does the post-processing).
    MsRun run(ms_files::rectangle(2, 2, 1.0, 1.0),
              with_top_sweep(square_json(0.0, 1e-3), "[1e-3, 3e-3]"));
    bind_sweep_to_top(run);
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.parametric_analysis(run.sys.get(), run.mesh.get()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.sys->solution_list->num_solutions, 3);
    int records = 0;
    for (const fem2d_Solution* s = run.sys->solution_list->first; s; s = s->next, ++records) {
        EXPECT_EQ(s->sample, records);
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
            EXPECT_NEAR(s->nodal_values[p->id], p->y * (records + 1), 1e-15);
    }
    EXPECT_EQ(records, 3);
    EXPECT_EQ(run.sys->solution_list->last->next, nullptr);
    EXPECT_FALSE(std::filesystem::exists(run.folder.path() / "Kor.vtk"));
}
