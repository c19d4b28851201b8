// The magnetostatic h road (scalar potential) against the vector-potential
// road and closed forms: a uniformly magnetised cylinder of radius a in air
// inside a flux wall of radius R (half model on its symmetry line x = 0,
// where H is normal: phi = 0 on the h road, natural on the A road). Inside
// the magnet B = mu0 M / 2 (1 - a^2 / R^2) along M. The two roads minimise
// complementary functionals, so on every mesh the stray-field energy
// 1/2 mu0 int |H|^2 of the A road lies above that of the h road, and the
// gap closes as the mesh is refined.
#include "support/ms_problem_files.h"
#include "support/read_problem.h"

#include "both_roads.h"
#include "starting_lines.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kM = 8e5; // A/m along x

// The magnet (domain 1) in air (domain 2); the flux wall on the rim, the
// symmetry side a Neumann line. in_plane selects the h road.
std::string magnet_json(bool in_plane, const std::string& air = R"("mu_r": 1.0)",
                        bool axisymmetric = false)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "magnetised cylinder", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "magnet", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "magnet", "id": 1, "mu_r": 1.0},
    {"name": "air", "id": 2, )"
      << air << R"(}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal")"
      << (in_plane ? R"(, "inplaneE": true)" : "")
      << (axisymmetric ? R"(, "axisymmetric": true)" : "") << R"(}, "Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [
      {"PermanentMagnet": {"name": "magnet", "value": [)"
      << kM << R"(, 0.0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "wall", "v_type": "scalar const", "value": 0.0}},
      {"Neumann": {"geo_type": "p", "geo_id": 2, "name": "symmetry", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return s.str();
}

// Gradient (per metre) of the nodal field u on triangle t; area in m^2.
void gradient(const fem2d_Triangle* t, const double* u, double unit, double g[2], double& area)
{
    const fem2d_Point* const* p = t->points;
    const double x1 = p[1]->x - p[0]->x, y1 = p[1]->y - p[0]->y;
    const double x2 = p[2]->x - p[0]->x, y2 = p[2]->y - p[0]->y;
    const double det = x1 * y2 - x2 * y1;
    const double d1 = u[p[1]->id] - u[p[0]->id], d2 = u[p[2]->id] - u[p[0]->id];
    g[0] = (d1 * y2 - d2 * y1) / det / unit;
    g[1] = (x1 * d2 - x2 * d1) / det / unit;
    area = 0.5 * std::fabs(det) * unit * unit;
}

struct RoadResult {
    double bx_magnet = 0.0; // area mean in the magnet, T
    double by_magnet = 0.0;
    double stray_energy = 0.0; // 1/2 mu0 int |H|^2 over the half model, J/m
};

// H and B of each triangle: the A road has B = curl A and H = B / mu0 - M;
// the h road H = grad phi and B = mu0 (H + M).
RoadResult solve_road(int inner, int outer, double h, bool in_plane)
{
    ms_files::ReadProblem run(ms_files::half_disc(inner, outer, h), magnet_json(in_plane));
    std::snprintf(run.sys->dual_solution_name, sizeof run.sys->dual_solution_name, "%s_h.txt",
                  run.base.c_str());
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    const int status = m.fem2d_magnetostatic(run.sys.get(), run.mesh.get());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    for (const std::string& file :
         {std::string(run.sys->dual_solution_name), run.base + "_s_p.sol", run.base + "_one_f.sol"})
        EXPECT_EQ(std::filesystem::exists(file), in_plane) << file;
    const double* u = run.mesh->points->solution;
    const double unit = run.mesh->unit;
    RoadResult r;
    double magnet_area = 0.0;
    for (const fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next) {
        const bool magnet = t->domain && t->domain->id == 1;
        const double m_x = magnet ? kM : 0.0;
        double g[2], area;
        gradient(t, u, unit, g, area);
        double hx, hy, bx, by;
        if (in_plane) {
            hx = g[0];
            hy = g[1];
            bx = kMu0 * (hx + m_x);
            by = kMu0 * hy;
        } else {
            bx = g[1];
            by = -g[0];
            hx = bx / kMu0 - m_x;
            hy = by / kMu0;
        }
        r.stray_energy += 0.5 * kMu0 * (hx * hx + hy * hy) * area;
        if (magnet) {
            r.bx_magnet += bx * area;
            r.by_magnet += by * area;
            magnet_area += area;
        }
    }
    r.bx_magnet /= magnet_area;
    r.by_magnet /= magnet_area;
    return r;
}

// A B-H table in the problem file's form, sampled at H = 0 and 10^(k/8)
// A/m up to 1e7 A/m from b_of_h.
template <typename Curve> std::string bh_table(Curve b_of_h)
{
    std::ostringstream h_list, b_list;
    h_list.precision(17);
    b_list.precision(17);
    h_list << 0.0;
    b_list << 0.0;
    int n = 1;
    for (int k = 0; k <= 56; ++k, ++n) {
        const double h = std::pow(10.0, k / 8.0);
        h_list << ", " << h;
        b_list << ", " << b_of_h(h);
    }
    return R"("mu_r": {"bh_curve": {"num": )" + std::to_string(n) + R"(, "H": [)" + h_list.str() +
           R"(], "B": [)" + b_list.str() + "]}}";
}

// The constitutive law both roads solve: H = nu(B) B with nu the material's
// reluctivity spline over B. W(B) = int_0^B nu(b) b db by Simpson's rule;
// B(H) by bisection; the co-energy W*(H) = B H - W(B).
struct Curve {
    const Fem_Spline* nu;
    double h_of_b(double b) const
    {
        double v = 0.0, d = 0.0;
        nu->interpolation(b, &v, &d);
        return v * b;
    }
    double energy(double b) const
    {
        constexpr int n = 200;
        const double step = b / n;
        double sum = h_of_b(0.0) + h_of_b(b);
        for (int i = 1; i < n; ++i)
            sum += (i % 2 ? 4.0 : 2.0) * h_of_b(i * step);
        return sum * step / 3.0;
    }
    double b_of_h(double h) const
    {
        double lo = 0.0, hi = 1.0;
        while (h_of_b(hi) < h)
            hi *= 2.0;
        for (int k = 0; k < 200 && hi - lo > 1e-15 * hi; ++k)
            (h_of_b(0.5 * (lo + hi)) < h ? lo : hi) = 0.5 * (lo + hi);
        return 0.5 * (lo + hi);
    }
    double coenergy(double h) const
    {
        const double b = b_of_h(h);
        return b * h - energy(b);
    }
};

struct SaturatedRun {
    double bx_magnet = 0.0;  // area mean, T
    double functional = 0.0; // J/m: int W(B) (A road) or -int W*(H) (h road)
    int passes = 0;          // Newton passes printed
    bool warned = false;     // a "Warning:" line
    std::vector<double> nodal;
    std::vector<double> energies; // by domain, J/m
    std::string out;
};

std::vector<double> domain_energies(const Fem2d_Mesh& mesh)
{
    std::vector<double> energies;
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        energies.push_back(d->energy);
    return energies;
}

// The magnet (linear, B = mu0 (H + M)) in a shell of the given material on
// either road. Magnet: W(B) = |B|^2 / (2 mu0) - M . B, its conjugate
// W*(H) = mu0 |H + M|^2 / 2. Any pair of a divergence-free B and a gradient
// H meeting the boundary conditions has int B . H = 0, so int W(B_A) lies
// above and -int W*(H_h) below their common limit.
// direct: a direct MUMPS solve, the ranks' road under mpirun.
SaturatedRun solve_saturated_json(int inner, int outer, double h, bool in_plane,
                                  const std::string& json, bool direct)
{
    ms_files::ReadProblem run(ms_files::half_disc(inner, outer, h), json);
    std::snprintf(run.sys->dual_solution_name, sizeof run.sys->dual_solution_name, "%s_h.txt",
                  run.base.c_str());
    if (direct) {
        run.sys->use_direct_solver = true;
        run.sys->solver_method = 0;
    }
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.fem2d_magnetostatic(run.sys.get(), run.mesh.get()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    SaturatedRun r;
    for (std::size_t at = out.find("iteration "); at != std::string::npos;
         at = out.find("iteration ", at + 1))
        if (at == 0 || out[at - 1] == '\n')
            ++r.passes;
    r.warned = out.find("Warning:") != std::string::npos;
    r.out = out;
    const double* u = run.mesh->points->solution;
    r.nodal.assign(u, u + run.mesh->points->count);
    r.energies = domain_energies(*run.mesh);
    const double unit = run.mesh->unit;
    double magnet_area = 0.0;
    for (const fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next) {
        const bool magnet = t->domain && t->domain->id == 1;
        double g[2], area;
        gradient(t, u, unit, g, area);
        if (magnet) {
            const double bx = in_plane ? kMu0 * (g[0] + kM) : g[1];
            const double by = in_plane ? kMu0 * g[1] : -g[0];
            const double w = in_plane ? -0.5 * kMu0 * ((g[0] + kM) * (g[0] + kM) + g[1] * g[1])
                                      : (bx * bx + by * by) / (2.0 * kMu0) - kM * bx;
            r.functional += w * area;
            r.bx_magnet += bx * area;
            magnet_area += area;
            continue;
        }
        const Curve curve{t->domain->material->BH_spline(0)};
        if (!curve.nu)
            continue; // a linear shell: no functional wanted
        const double field = std::hypot(g[0], g[1]);
        r.functional += (in_plane ? -curve.coenergy(field) : curve.energy(field)) * area;
    }
    r.bx_magnet /= magnet_area;
    return r;
}

SaturatedRun solve_saturated(int inner, int outer, double h, bool in_plane,
                             const std::string& shell, bool direct = false,
                             bool axisymmetric = false)
{
    return solve_saturated_json(inner, outer, h, in_plane,
                                magnet_json(in_plane, shell, axisymmetric), direct);
}

// The h road's problem of magnet_json with the magnet's material (its mu_r
// entry) in place of mu_r 1.
std::string magnet_material_json(const std::string& shell, const std::string& magnet)
{
    std::string json = magnet_json(true, shell);
    const std::string linear = R"("name": "magnet", "id": 1, "mu_r": 1.0)";
    const std::size_t at = json.find(linear);
    EXPECT_NE(at, std::string::npos);
    json.replace(at, linear.size(), R"("name": "magnet", "id": 1, )" + magnet);
    return json;
}

// The magnet magnetised along the axis x = 0 of an axisymmetric problem: a
// sphere of radius a in a spherical flux wall of radius R, the axis side a
// flux wall too (the potential grounded, at zero mean). Inside B = 2/3 mu0 M
// (1 - a^3 / R^3) along the axis. The B-weighted mean B_y in the magnet, the
// passes printed and the potential.
SaturatedRun solve_sphere(int refinement, const std::string& shell, bool direct = false)
{
    std::string json = magnet_json(true, shell, true);
    const std::string neumann = R"({"Neumann": {"geo_type": "p", "geo_id": 2)";
    const std::string along_x = "[800000, 0.0]";
    EXPECT_NE(json.find(neumann), std::string::npos);
    EXPECT_NE(json.find(along_x), std::string::npos);
    json.replace(json.find(neumann), neumann.size(),
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": 2)");
    json.replace(json.find(along_x), along_x.size(), "[0.0, 800000]");
    const int k = refinement;
    ms_files::ReadProblem run(ms_files::half_disc(4 * k, 16 * k, 1.0 / k), json);
    std::snprintf(run.sys->dual_solution_name, sizeof run.sys->dual_solution_name, "%s_h.txt",
                  run.base.c_str());
    if (direct) {
        run.sys->use_direct_solver = true;
        run.sys->solver_method = 0;
    }
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.fem2d_magnetostatic(run.sys.get(), run.mesh.get()), 0);
    SaturatedRun r;
    r.out = testing::internal::GetCapturedStdout();
    r.passes = static_cast<int>(test_support::lines_starting(r.out, "iteration ").size());
    r.warned = r.out.find("Warning:") != std::string::npos;
    const double* u = run.mesh->points->solution;
    r.nodal.assign(u, u + run.mesh->points->count);
    r.energies = domain_energies(*run.mesh);
    double volume = 0.0;
    for (const fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next) {
        if (!t->domain || t->domain->id != 1)
            continue;
        double g[2], area;
        gradient(t, u, run.mesh->unit, g, area);
        const double radius = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
        r.bx_magnet += kMu0 * (g[1] + kM) * area * radius;
        volume += area * radius;
    }
    r.bx_magnet /= volume;
    return r;
}

} // namespace

TEST(MagnetoStaticScalarPotential, MagnetisedCylinderOnBothRoads)
{
    // a = 4 mm, R = 32 mm: B inside 0.5 mu0 M (1 - 1/64). Outside the
    // potential is (beta r + gamma / r) cos theta with gamma = M a^2 / 2,
    // beta = gamma / R^2; inside -alpha x, alpha = M / 2 (1 + a^2 / R^2).
    const double b_exact = 0.5 * kMu0 * kM * (1.0 - 1.0 / 64.0);
    const double a = 4e-3, R = 32e-3, pi = std::numbers::pi;
    const double alpha = 0.5 * kM * (1.0 + a * a / (R * R)), gamma = 0.5 * kM * a * a,
                 beta = gamma / (R * R);
    const double w_exact = 0.25 * kMu0 * alpha * alpha * pi * a * a +
                           0.5 * kMu0 * pi *
                               (0.5 * beta * beta * (R * R - a * a) +
                                0.5 * gamma * gamma * (1.0 / (a * a) - 1.0 / (R * R)));
    double previous_gap = 0.0;
    for (int level = 0; level < 3; ++level) {
        const int k = 1 << level;
        const double h = 1.0 / k; // mm
        const RoadResult vector_road = solve_road(4 * k, 32 * k, h, false);
        const RoadResult h_road = solve_road(4 * k, 32 * k, h, true);
        SCOPED_TRACE("refinement " + std::to_string(k));
        // The A road's mean B lies below the closed form, the h road's above,
        // both within 1.5 % h / mm.
        EXPECT_LT(vector_road.bx_magnet, b_exact);
        EXPECT_GT(h_road.bx_magnet, b_exact);
        EXPECT_NEAR(vector_road.bx_magnet, b_exact, 0.015 * h * b_exact);
        EXPECT_NEAR(h_road.bx_magnet, b_exact, 0.015 * h * b_exact);
        EXPECT_NEAR(vector_road.by_magnet, 0.0, 1e-3 * b_exact);
        EXPECT_NEAR(h_road.by_magnet, 0.0, 1e-3 * b_exact);
        EXPECT_GT(vector_road.stray_energy, w_exact);
        EXPECT_LT(h_road.stray_energy, w_exact);
        const double gap = vector_road.stray_energy - h_road.stray_energy;
        if (level > 0) { // the gap falls as h^2: ratio about 4 per halving
            EXPECT_LT(gap, 0.35 * previous_gap);
        }
        previous_gap = gap;
    }
}

TEST(MagnetoStaticScalarPotential, UnwritableSolutionFileIsReportedAndTheFieldStillMapped)
{
    ms_files::ReadProblem run(ms_files::half_disc(2, 8, 1.0), magnet_json(true));
    const std::string missing = run.base + "_no_folder/h.txt";
    std::snprintf(run.sys->dual_solution_name, sizeof run.sys->dual_solution_name, "%s",
                  missing.c_str());
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.fem2d_magnetostatic(run.sys.get(), run.mesh.get()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: cannot write the solution file \"" + missing + "\""),
              std::string::npos)
        << out;
    double largest = 0.0;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        largest = std::max(largest, std::fabs(run.mesh->points->solution[p->id]));
    EXPECT_GT(largest, 0.0);
    EXPECT_TRUE(std::filesystem::exists(run.base + "_one_f.sol"));
}

TEST(MagnetoStaticScalarPotential, StraightBhLineReproducesTheLinearRun)
{
    // A shell whose curve is the straight line B = mu_r mu0 H solves the
    // linear problem: Newton's second pass finds nothing left to correct,
    // in the plane and about the axis x = 0.
    const struct {
        double mu_r;
        bool axisymmetric;
    } cases[] = {{1.0, false}, {1000.0, false}, {1.0, true}, {1000.0, true}};
    for (const auto& c : cases) {
        const double mu_r = c.mu_r;
        SCOPED_TRACE("mu_r " + std::to_string(mu_r) + (c.axisymmetric ? ", axisymmetric" : ""));
        std::ostringstream linear;
        linear.precision(17);
        linear << R"("mu_r": )" << mu_r;
        const SaturatedRun reference =
            solve_saturated(2, 16, 1.0, true, linear.str(), false, c.axisymmetric);
        const SaturatedRun line = solve_saturated(
            2, 16, 1.0, true, bh_table([mu_r](double h) { return mu_r * kMu0 * h; }), false,
            c.axisymmetric);
        EXPECT_EQ(reference.passes, 0);
        EXPECT_EQ(line.passes, 2);
        EXPECT_FALSE(line.warned);
        ASSERT_EQ(line.nodal.size(), reference.nodal.size());
        double largest = 0.0;
        for (const double v : reference.nodal)
            largest = std::max(largest, std::fabs(v));
        ASSERT_GT(largest, 0.0);
        for (std::size_t i = 0; i < line.nodal.size(); ++i)
            ASSERT_NEAR(line.nodal[i], reference.nodal[i], 1e-9 * largest) << "node " << i;
    }
}

TEST(MagnetoStaticScalarPotential, MagnetisedSphereAboutTheAxis)
{
    // a = 4 mm, R = 16 mm. The magnets' load is weighed by the radius as the
    // stiffness is, on the linear road and in Newton's passes of a straight
    // B-H line (which find nothing left to correct after the second).
    const double b_exact = 2.0 / 3.0 * kMu0 * kM * (1.0 - 1.0 / 64.0);
    const struct {
        const char* name;
        std::string shell;
        int passes;
    } cases[] = {{"air", R"("mu_r": 1.0)", 0},
                 {"a straight B-H line", bh_table([](double h) { return kMu0 * h; }), 2}};
    for (const auto& c : cases) {
        for (const int k : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", refinement " + std::to_string(k));
            const SaturatedRun r = solve_sphere(k, c.shell);
            EXPECT_EQ(r.passes, c.passes) << r.out;
            EXPECT_FALSE(r.warned) << r.out;
            // 1.7 % and 0.45 % above measured: as h^2.
            EXPECT_GT(r.bx_magnet, b_exact);
            EXPECT_NEAR(r.bx_magnet, b_exact, 0.025 / (k * k) * b_exact);
        }
    }
}

TEST(MagnetoStaticScalarPotential, SaturatingShellAboutTheAxisConvergesQuadratically)
{
    // B = mu0 H + b_s tanh(H / 500 A/m) around the sphere. Newton's term of
    // an axisymmetric triangle divides out once the radius that its residual
    // carries: the passes close in quadratically (a term off by the radius
    // takes 4 passes at 1 T and misses the tolerance in 20 at 0.3 T).
    const struct {
        double b_s;
        std::size_t passes;
    } cases[] = {{1.0, 3}, {0.3, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE("b_s " + std::to_string(c.b_s));
        const double b_s = c.b_s;
        const SaturatedRun r = solve_sphere(
            1, bh_table([b_s](double h) { return kMu0 * h + b_s * std::tanh(h / 500.0); }));
        EXPECT_FALSE(r.warned) << r.out;
        EXPECT_LE(test_support::lines_starting(r.out, "iteration ").size(), c.passes) << r.out;
    }
}

TEST(MagnetoStaticScalarPotential, SaturatingShellMeetsTheVectorRoadFromBelow)
{
    // B = mu0 H + 1 T tanh(H / 500 A/m) (initial mu_r about 1600): the
    // magnet (mu0 M = 1 T) drives the shell around it into saturation. Both
    // roads converge within their caps; on every mesh their functionals
    // bracket that mesh's exact value, the gap closing about as h^2, and
    // their magnet fields meet.
    const std::string shell = bh_table([](double h) { return kMu0 * h + std::tanh(h / 500.0); });
    double previous_gap = 0.0;
    for (int level = 0; level < 3; ++level) {
        const int k = 1 << level;
        SCOPED_TRACE("refinement " + std::to_string(k));
        const SaturatedRun vector_road = solve_saturated(4 * k, 32 * k, 1.0 / k, false, shell);
        const SaturatedRun h_road = solve_saturated(4 * k, 32 * k, 1.0 / k, true, shell);
        EXPECT_FALSE(vector_road.warned);
        EXPECT_FALSE(h_road.warned);
        EXPECT_GE(h_road.passes, 3); // the curve is not straight: 4 here
        EXPECT_LE(h_road.passes, 20);
        const double gap = vector_road.functional - h_road.functional;
        EXPECT_GT(gap, 0.0);
        if (level > 0) { // 0.28 and 0.31 measured; 0.25 would be exactly h^2
            EXPECT_LT(gap, 0.4 * previous_gap);
        }
        previous_gap = gap;
        // 1.2e-4, 3e-5 and 8e-6 apart measured: as h^2.
        EXPECT_NEAR(h_road.bx_magnet, vector_road.bx_magnet,
                    3e-4 / (k * k) * vector_road.bx_magnet);
    }
}

namespace {

// The h road's potential by point and its printed text, of a half-disc
// magnet's problem on the direct solver (its potential file beside the
// problem); check sees the solved problem. On the ranks the ranks assemble.
struct HRoadRun {
    std::vector<double> values;
    std::string out;
};

HRoadRun solve_half_disc_h_road(const std::string& json,
                                const std::function<void(const ms_files::ReadProblem&)>& check)
{
    ms_files::ReadProblem problem(ms_files::half_disc(4, 16, 1.0), json);
    std::snprintf(problem.sys->dual_solution_name, sizeof problem.sys->dual_solution_name,
                  "%s_h.txt", problem.base.c_str());
    problem.sys->use_direct_solver = true;
    problem.sys->solver_method = 0;
    fem2d_MagnetoStatic m;
    HRoadRun r;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.fem2d_magnetostatic(problem.sys.get(), problem.mesh.get()), 0);
    r.out = testing::internal::GetCapturedStdout();
    const double* u = problem.mesh->points->solution;
    r.values.assign(u, u + problem.mesh->points->count);
    if (fem_MpiTeam::world_size() > 1 && fem_DistributedSystem::distributes(1, 1)) {
        EXPECT_EQ(r.out.find("rank 0 assembles the whole matrix"), std::string::npos) << r.out;
    }
    if (check)
        check(problem);
    return r;
}

} // namespace

// The linear h road under mpirun: every rank assembles the permeability
// stiffness of its own triangles, rank 0 forming the right-hand side (the
// magnet's load; the flux wall natural, the symmetry line fixed at 0), in
// air, in a permeable shell and in a shell of a permeability tensor. The
// potential agrees with rank 0's road to 1e-10, on as many ranks as run.
TEST(DistributedPasses, MagnetostaticScalarPotentialGivesRankZerosAnswer)
{
    const struct {
        const char* name;
        std::string shell;
    } cases[] = {{"air", R"("mu_r": 1.0)"},
                 {"a permeable shell", R"("mu_r": 40.0)"},
                 {"a shell of a permeability tensor", R"("mu_r": [40.0, 5.0, 1.0])"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&c] {
            HRoadRun r = solve_half_disc_h_road(magnet_json(true, c.shell), nullptr);
            EXPECT_GT(std::fabs(*std::min_element(r.values.begin(), r.values.end())), 1.0)
                << "no field";
            return r;
        };
        test_support::expect_roads_agree(run, true);
    }
}

// Without a Neumann line nothing fixes the h road's potential's constant:
// the symmetry side turned into a flux wall leaves a singular system whose
// constant the pivots picked, rank counts apart. The potential is grounded
// and ends at zero mean over the mesh, the same on one process and on the
// ranks.
TEST(DistributedPasses, MagnetostaticScalarPotentialWithoutNeumannLineHasZeroMean)
{
    const struct {
        const char* name;
        std::string shell;
    } cases[] = {{"a permeable shell", R"("mu_r": 40.0)"}, {"air", R"("mu_r": 1.0)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&c] {
            std::string json = magnet_json(true, c.shell);
            const std::string neumann = R"({"Neumann": {"geo_type": "p", "geo_id": 2)";
            const std::size_t at = json.find(neumann);
            EXPECT_NE(at, std::string::npos);
            json.replace(at, neumann.size(), R"({"Dirichlet": {"geo_type": "p", "geo_id": 2)");
            return solve_half_disc_h_road(json, [](const ms_files::ReadProblem& problem) {
                const double* u = problem.mesh->points->solution;
                double integral = 0.0, area = 0.0, largest = 0.0;
                for (const fem2d_Triangle* t = problem.mesh->triangles->head; t; t = t->next) {
                    double g[2], a;
                    gradient(t, u, 1.0, g, a);
                    for (const fem2d_Point* p : t->points) {
                        integral += a * u[p->id] / 3.0;
                        largest = std::max(largest, std::fabs(u[p->id]));
                    }
                    area += a;
                }
                EXPECT_GT(largest, 1.0) << "no field";
                EXPECT_LT(std::fabs(integral / area), 1e-10 * largest);
                // The file a reload reads holds the centred values too.
                std::ifstream file(problem.sys->dual_solution_name);
                std::string head;
                std::getline(file, head);
                int id = -1;
                double value = 0.0;
                EXPECT_TRUE(file >> id >> value);
                EXPECT_EQ(id, 0);
                EXPECT_NEAR(value, u[0], 1e-7 * largest);
            });
        };
        test_support::expect_roads_agree(run, true);
    }
}

// The h road's Newton passes under mpirun in a saturating shell: every rank
// forms its own triangles' tangent stiffness and residual at the working
// points rank 0 sends (mu(|H|) of the shell's curve and its Newton term), in
// the plane and about the axis (the radius in every triangle's scale). The
// passes printed, the potential, the domains' energies and the co-energy
// functional are rank 0's road's; a magnet of a permeability tensor takes
// its metric, a B-H magnet's load, which rank 0 forms per pass, the pass's
// permeability.
TEST(DistributedPasses, MagnetostaticScalarPotentialNewtonPassesGiveRankZerosAnswer)
{
    const std::string shell = bh_table([](double h) { return kMu0 * h + std::tanh(h / 500.0); });
    const std::string soft =
        bh_table([](double h) { return kMu0 * h + 0.3 * std::tanh(h / 500.0); });
    const std::string tensor_magnet = magnet_material_json(shell, R"("mu_r": [2.0, 1.5, 1.0])");
    const std::string bh_magnet = magnet_material_json(
        R"("mu_r": 40.0)", bh_table([](double h) { return kMu0 * h + 0.3 * std::tanh(h / 2e5); }));
    const struct {
        const char* name;
        std::function<SaturatedRun()> solve;
    } cases[] = {
        {"a saturating shell", [&shell] { return solve_saturated(4, 16, 1.0, true, shell, true); }},
        {"a saturating shell about the axis", [&soft] { return solve_sphere(1, soft, true); }},
        {"a saturating shell around a magnet of a permeability tensor",
         [&tensor_magnet] { return solve_saturated_json(4, 16, 1.0, true, tensor_magnet, true); }},
        {"a magnet on a B-H curve",
         [&bh_magnet] { return solve_saturated_json(4, 16, 1.0, true, bh_magnet, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaturatedRun spread, alone;
        if (!test_support::both_roads(1, c.solve, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out);
        if (fem_MpiTeam::world_size() > 1) {
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
                << spread.out;
        }
        EXPECT_FALSE(spread.warned) << spread.out;
        // The curve bends: Newton has work to do.
        EXPECT_GE(test_support::lines_starting(alone.out, "iteration ").size(), 3u) << alone.out;
        EXPECT_EQ(test_support::starting_lines_differ(spread.out, alone.out, "iteration "), "")
            << spread.out;
        ASSERT_EQ(spread.nodal.size(), alone.nodal.size());
        EXPECT_LT(test_support::relative_difference(spread.nodal, alone.nodal), 1e-10);
        EXPECT_LT(test_support::relative_difference(spread.energies, alone.energies), 1e-10);
        EXPECT_NEAR(spread.functional, alone.functional, 1e-10 * std::fabs(alone.functional));
    }
}
