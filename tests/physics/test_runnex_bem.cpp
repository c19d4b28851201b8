// The electrostatic boundary elements through the built runnex: "bem-es"
// and "es" with the method "bem" on surface meshes of spheres in one void
// domain, the charges read back from "multidomain_notsame_side1.vtk" (its
// points, triangles, panel masks and charge densities). Known answers: the
// isolated sphere's 4 pi eps0 R, and the capacitance coefficients of two
// equal spheres from their image series. Also the solves of every
// boundary-element road that miss their tolerance: failed runs.
#include "eddy_sphere.h"
#include "replace_once.h"
#include "runnex_runs.h"
#include "shell_mesh.h"
#include "sphere_surface.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kEpsilon0 = 8.8541878176e-12;
constexpr char kVtk[] = "multidomain_notsame_side1.vtk";
// What the electrostatic FEM-BEM prints when its exterior takes the trees.
constexpr char kTrees[] = "The FEM-BEM exterior through multipole trees";

struct Sphere {
    double radius;
    std::array<double, 3> centre;
    int ref;
    int side1 = 1, side2 = -1; // the domains on the facets' two sides
};

// One surface mesh of the spheres (radii and centres in metres, written in
// millimetres as every mesh file is), side 1 the void domain 1, side 2 none,
// every facet turned so that its normal points into its sphere (out of the
// void domain, as the solve of one or two materials takes it).
std::string spheres_prbmsh(const std::vector<Sphere>& spheres, int level)
{
    std::vector<std::string> nodes, facets;
    int offset = 0;
    for (const Sphere& s : spheres) {
        const double centre[3] = {1e3 * s.centre[0], 1e3 * s.centre[1], 1e3 * s.centre[2]};
        std::istringstream in(
            voluna_test::sphere_surface_text(1e3 * s.radius, level, s.ref, centre));
        std::string line;
        int n_here = 0;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (line.find("TRI3LIN") != std::string::npos) {
                std::string word;
                int a = 0, b = 0, c = 0, s1 = 0, s2 = 0, ref = 0;
                words >> word >> s1 >> s2 >> a >> b >> c >> ref;
                facets.push_back(" " + std::to_string(facets.size()) + " TRI3LIN " +
                                 std::to_string(s.side1) + " " + std::to_string(s.side2) + " " +
                                 std::to_string(a + offset) + " " + std::to_string(c + offset) +
                                 " " + std::to_string(b + offset) + " " + std::to_string(ref));
            } else if (first != "SurfaceMesh" && first != "Version" && first != "Node" &&
                       first != "Element" && !first.empty()) {
                double x = 0, y = 0, z = 0;
                words >> x >> y >> z;
                char text[200];
                std::snprintf(text, sizeof text, " %zu %.17g %.17g %.17g", nodes.size(), x, y, z);
                nodes.push_back(text);
                ++n_here;
            }
        }
        offset += n_here;
    }
    std::string out = "SurfaceMesh\nNode " + std::to_string(nodes.size()) + "\n";
    for (const std::string& n : nodes)
        out += n + "\n";
    out += "Element " + std::to_string(facets.size()) + "\n";
    for (const std::string& f : facets)
        out += f + "\n";
    return out;
}

// Potentials on panels; the method key given or not.
std::string bem_json(const std::string& code, const std::vector<std::pair<int, double>>& potentials,
                     const std::string& unit = "m", const std::string& method = "bem")
{
    std::string conditions;
    for (std::size_t i = 0; i < potentials.size(); ++i)
        conditions += (i ? "," : "") +
                      std::string(R"({"Dirichlet": {"geo_type": "p", "geo_id": )") +
                      std::to_string(potentials[i].first) + R"(, "name": "v)" + std::to_string(i) +
                      R"(", "v_type": "scalar const", "value": )" +
                      std::to_string(potentials[i].second) + "}}";
    return R"({"title": "spheres", "Unit": ")" + unit + R"(", "ProblemType": ")" + code + R"(",
        "Domain": {"num": 1, "items": [{"id": 1, "name": "void", "materialID": 1, "is_force": false,
                   "is_eddycurrent": false, "bem": true}]},
        "Material": {"num": 1, "items": [{"name": "air", "id": 1, "eps_r": 1.0}]},
        ")" +
           code + R"(": {"Problem Description": {"Method": ")" + method +
           R"(", "Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": )" +
           std::to_string(potentials.size()) + R"(, "items": [)" + conditions + "]}}}";
}

// The charge of each panel (by mask) of the VTK file: area (the points in
// problem units of `unit` metres) times density.
std::map<int, double> panel_charges(const std::string& vtk, double unit)
{
    std::istringstream in(vtk);
    std::string word;
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 3>> cells;
    std::vector<int> masks;
    std::vector<double> charges;
    while (in >> word) {
        if (word == "POINTS") {
            std::size_t n = 0;
            in >> n >> word;
            points.resize(n);
            for (auto& p : points)
                in >> p[0] >> p[1] >> p[2];
        } else if (word == "CELLS") {
            std::size_t n = 0, total = 0;
            in >> n >> total;
            cells.resize(n);
            for (auto& c : cells) {
                int three = 0;
                in >> three >> c[0] >> c[1] >> c[2];
            }
        } else if (word == "mask" || word == "q") {
            const bool mask = word == "mask";
            std::string rest;
            std::getline(in, rest);
            in >> word >> word; // LOOKUP_TABLE default
            std::vector<double> values(cells.size());
            for (double& v : values)
                in >> v;
            if (mask)
                for (double v : values)
                    masks.push_back(static_cast<int>(v));
            else
                charges = values;
        }
    }
    std::map<int, double> out;
    for (std::size_t k = 0; k < cells.size() && k < charges.size(); ++k) {
        const auto& a = points[static_cast<std::size_t>(cells[k][0])];
        const auto& b = points[static_cast<std::size_t>(cells[k][1])];
        const auto& c = points[static_cast<std::size_t>(cells[k][2])];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                     v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        out[masks[k]] +=
            0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * unit * unit * charges[k];
    }
    return out;
}

std::map<int, double> solve(const RunFolder& run, const std::vector<Sphere>& spheres, int level,
                            const std::vector<std::pair<int, double>>& potentials,
                            const std::string& code = "bem-es", const std::string& unit = "m",
                            const std::string& method = "bem")
{
    write_file(run.path() / "output/Kor.prbmsh", spheres_prbmsh(spheres, level));
    write_file(run.path() / "output/Kor.json", bem_json(code, potentials, unit, method));
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", code});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    std::map<int, double> q =
        panel_charges(read_file(run.path() / kVtk), unit == "mm" ? 1e-3 : 1.0);
    // A quiet run still reports the charges: panel 1's leads its "Q:" line
    // (printed to 7 digits).
    const std::string lines = "\n" + o.out;
    const std::size_t at = lines.find("\nQ: ");
    EXPECT_NE(at, std::string::npos) << o.out;
    if (at != std::string::npos && q.count(1)) {
        EXPECT_NEAR(std::strtod(lines.c_str() + at + 4, nullptr), q.at(1),
                    1e-6 * std::fabs(q.at(1)));
    }
    return q;
}

} // namespace

// An isolated sphere at 1 V: C = 4 pi eps0 R, the error falling with the
// panel size over three meshes and 0.28 % at 1280 flat panels (the single
// layer alone gives 0.12 %, the double layer's quadrature the rest); "es"
// with the method "bem", and the same file under "Unit" "mm", give the same
// charge.
TEST(RunnexBoundaryElements, IsolatedSphereHasItsCapacitance)
{
    const double R = 0.5, exact = 4 * M_PI * kEpsilon0 * R;
    double previous = 1.0, level2 = 0.0;
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        RunFolder run;
        const std::map<int, double> q = solve(run, {{R, {0.0, 0.0, 0.0}, 1}}, level, {{1, 1.0}});
        ASSERT_EQ(q.count(1), 1u);
        const double error = std::fabs(q.at(1) / exact - 1.0);
        EXPECT_LT(error, previous);
        previous = error;
        if (level == 2)
            level2 = q.at(1);
    }
    EXPECT_LT(previous, 4e-3);
    RunFolder es;
    const std::map<int, double> q = solve(es, {{R, {0.0, 0.0, 0.0}, 1}}, 2, {{1, 1.0}}, "es");
    ASSERT_EQ(q.count(1), 1u);
    EXPECT_NEAR(q.at(1), level2, 1e-12 * level2);
    RunFolder mm;
    const std::map<int, double> in_mm =
        solve(mm, {{R, {0.0, 0.0, 0.0}, 1}}, 2, {{1, 1.0}}, "bem-es", "mm");
    ASSERT_EQ(in_mm.count(1), 1u);
    EXPECT_NEAR(in_mm.at(1), level2, 1e-9 * level2);
}

// A surface written in metres under "Unit" "m" is read in millimetres, as
// the volume mesh is, and says so: the sphere of 0.1 m written as 0.1 has
// the charge 4 pi eps0 0.1e-3 of a sphere of 0.1 mm within the 1280
// panels' 0.4 % (0.28 % seen on the metre sphere), and a warning names the
// extent (its bounding box's diagonal, sqrt(12) 0.1 mm) that does not fit
// the unit.
TEST(RunnexBoundaryElements, SurfaceWrittenInMetresIsReadInMillimetresAndWarned)
{
    const double R = 0.1, exact = 4 * M_PI * kEpsilon0 * R * 1e-3;
    RunFolder run;
    write_file(run.path() / "output/Kor.prbmsh",
               spheres_prbmsh({{R * 1e-3, {0.0, 0.0, 0.0}, 1}}, 3));
    write_file(run.path() / "output/Kor.json", bem_json("bem-es", {{1, 1.0}}));
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "bem-es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Warning: the surface mesh spans 0.00034641 m, implausible for a model "
                         "in \"m\": the mesh file's coordinates are read as millimetres "
                         "whatever the \"Unit\"."),
              std::string::npos)
        << o.out;
    const std::map<int, double> q = panel_charges(read_file(run.path() / kVtk), 1.0);
    ASSERT_EQ(q.count(1), 1u);
    EXPECT_NEAR(q.at(1), exact, 4e-3 * exact);
}

// Two equal spheres (radius a, centres 3a apart), one at 1 V and one at 0
// V, then the other way: the charges are the capacitance coefficients
// C11 = 4 pi eps0 a sinh(b) sum 1/sinh((2n-1) b) and C12 = -4 pi eps0 a
// sinh(b) sum 1/sinh(2n b), cosh b = d / 2a; the matrix is symmetric.
TEST(RunnexBoundaryElements, TwoSpheresHaveTheirCapacitanceMatrix)
{
    const double a = 0.1, d = 0.3;
    const double beta = std::acosh(d / (2 * a));
    double c11 = 0.0, c12 = 0.0;
    for (int n = 1; n < 60; ++n) {
        c11 += 1.0 / std::sinh((2 * n - 1) * beta);
        c12 -= 1.0 / std::sinh(2 * n * beta);
    }
    c11 *= 4 * M_PI * kEpsilon0 * a * std::sinh(beta);
    c12 *= 4 * M_PI * kEpsilon0 * a * std::sinh(beta);
    const std::vector<Sphere> spheres = {{a, {0.0, 0.0, 0.0}, 1}, {a, {d, 0.0, 0.0}, 2}};
    RunFolder first, second;
    const std::map<int, double> q1 = solve(first, spheres, 3, {{1, 1.0}, {2, 0.0}});
    const std::map<int, double> q2 = solve(second, spheres, 3, {{1, 0.0}, {2, 1.0}});
    ASSERT_EQ(q1.size(), 2u);
    ASSERT_EQ(q2.size(), 2u);
    // 1280 panels a sphere: C11 within 0.6 %, C12 (a sixth of it) within 2 %.
    EXPECT_NEAR(q1.at(1), c11, 6e-3 * c11);
    EXPECT_NEAR(q2.at(2), c11, 6e-3 * c11);
    EXPECT_NEAR(q1.at(2), c12, 2e-2 * std::fabs(c12));
    EXPECT_NEAR(q2.at(1), q1.at(2), 1e-6 * std::fabs(c12));
}

// Under mpirun -n 2 rank 0 solves alone (runnex says so at its start) and
// writes the one-rank file.
TEST(RunnexBoundaryElements, TwoRanksWriteTheOneRankCharges)
{
    const std::vector<Sphere> sphere = {{0.5, {0.0, 0.0, 0.0}, 1}};
    RunFolder one, two;
    solve(one, sphere, 2, {{1, 1.0}});
    const std::string expected = read_file(one.path() / kVtk);
    ASSERT_FALSE(expected.empty());
    write_file(two.path() / "output/Kor.prbmsh", spheres_prbmsh(sphere, 2));
    write_file(two.path() / "output/Kor.json", bem_json("bem-es", {{1, 1.0}}));
    const Outcome o = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "bem-es"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos) << o.out;
    EXPECT_EQ(read_file(two.path() / kVtk), expected);
}

// The method "fem_bem_fmm": each panel with itself through trees (p = 4,
// depth 3 at 320 panels a sphere), the pairs of different panels dense.
// The isolated sphere's charge equals the dense road's within the
// truncation (7e-6 seen); under mpirun -n 2 rank 0 solves alone and
// writes the one-rank file.
TEST(RunnexBoundaryElements, FastMultipoleRoadHasTheDenseRoadsCharges)
{
    const std::vector<Sphere> sphere = {{0.5, {0.0, 0.0, 0.0}, 1}};
    RunFolder dense, fast, two;
    const std::map<int, double> q_dense = solve(dense, sphere, 2, {{1, 1.0}});
    const std::map<int, double> q_fast =
        solve(fast, sphere, 2, {{1, 1.0}}, "bem-es", "m", "fem_bem_fmm");
    ASSERT_EQ(q_fast.count(1), 1u);
    EXPECT_NEAR(q_fast.at(1), q_dense.at(1), 1e-4 * q_dense.at(1));
    EXPECT_NE(q_fast.at(1), q_dense.at(1)); // the trees were used

    write_file(two.path() / "output/Kor.prbmsh", spheres_prbmsh(sphere, 2));
    write_file(two.path() / "output/Kor.json", bem_json("bem-es", {{1, 1.0}}, "m", "fem_bem_fmm"));
    const Outcome o = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "bem-es"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos) << o.out;
    EXPECT_EQ(read_file(two.path() / kVtk), read_file(fast.path() / kVtk));
}

// "es" with "Method" "fem_bem": a metal sphere (a = 10 mm, 1 V) in a
// dielectric shell (eps_r 4, out to b = 20 mm) meshed in tetrahedra, the
// open space outside in boundary elements on the shell's surface, no
// truncation box. The potential is the closed form's,
// 1 - C / (4 pi eps0 eps_r) (1/a - 1/r) with C = 4 pi eps0 / ((1/a - 1/b) / eps_r + 1/b),
// 0.8 V on the outer surface. The same with "fem_bem_fmm": the exterior a
// single layer on the facets through multipole trees; under mpirun -n 2
// rank 0 solves (runnex says so) and writes the one-rank potentials.
TEST(RunnexBoundaryElements, DielectricShellWithABoundaryElementExterior)
{
    for (const std::string method : {"fem_bem", "fem_bem_fmm"}) {
        SCOPED_TRACE(method);
        RunFolder run;
        const double a = 0.01, b = 0.02, eps_r = 4.0;
        voluna_test::write_shell_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 6, 1000 * a,
                                        1000 * b);
        write_file(run.path() / "output/Kor.json",
                   R"({"title": "shell", "Unit": "mm", "ProblemType": "es",
        "Domain": {"num": 1, "items": [{"id": 1, "name": "dielectric", "materialID": 1, "is_force": false,
                   "is_eddycurrent": false}]},
        "Material": {"num": 1, "items": [{"name": "coat", "id": 1, "eps_r": 4.0}]},
        "es": {"Problem Description": {"Method": ")" +
                       method + R"(", "Formulation": "primal",
                                       "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
          "Boundary Condition": {"num": 2, "items": [
            {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "sphere", "v_type": "scalar const", "value": 1.0}},
            {"bem": {"geo_type": "p", "geo_id": 2, "name": "open space"}}]}}})");
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "es"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_EQ(o.out.find(kTrees) != std::string::npos, method == "fem_bem_fmm") << o.out;
        const std::vector<double> phi =
            korres_nodal_values(read_file(run.path() / "output/Kor0.korres"));
        std::istringstream mesh(read_file(run.path() / "output/Kor.prbmsh"));
        std::string line;
        std::vector<double> radius;
        bool nodes = false;
        while (std::getline(mesh, line)) {
            if (line.rfind("Node", 0) == 0) {
                nodes = true;
                continue;
            }
            if (!nodes)
                continue;
            std::istringstream words(line);
            long id = 0;
            double x = 0, y = 0, z = 0;
            if (!(words >> id >> x >> y >> z))
                break;
            radius.push_back(1e-3 * std::sqrt(x * x + y * y + z * z));
        }
        ASSERT_EQ(phi.size(), radius.size());
        const double C = 4 * M_PI * kEpsilon0 / ((1 / a - 1 / b) / eps_r + 1 / b);
        double worst = 0.0, outer = 0.0;
        int n_outer = 0;
        for (std::size_t i = 0; i < phi.size(); ++i) {
            const double exact = 1.0 - C / (4 * M_PI * kEpsilon0 * eps_r) * (1 / a - 1 / radius[i]);
            worst = std::fmax(worst, std::fabs(phi[i] - exact));
            if (radius[i] > 0.999 * b) {
                outer += phi[i];
                ++n_outer;
            }
        }
        ASSERT_GT(n_outer, 0);
        // The outer potential is C / (4 pi eps0 b): the capacitance within 1 %.
        EXPECT_NEAR(4 * M_PI * kEpsilon0 * b * outer / n_outer, C, 1e-2 * C);
        EXPECT_LT(worst, 1e-2);
        if (method == "fem_bem_fmm") {
            const std::string one = read_file(run.path() / "output/Kor0.korres");
            fs::remove(run.path() / "output/Kor0.korres");
            const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "es"}, 300);
            ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
            EXPECT_NE(two.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos)
                << two.out;
            EXPECT_EQ(read_file(run.path() / "output/Kor0.korres"), one);
        }
    }
}

namespace {

// The coated sphere: its mesh at a level and its problem with a method, the
// metal's potential and the coating's permittivity.
void write_coated_sphere(const RunFolder& run, int level, const std::string& method,
                         const std::string& volts = "1.0", const std::string& eps_r = "4.0")
{
    write_file(
        run.path() / "output/Kor.prbmsh",
        spheres_prbmsh({{0.1, {0.0, 0.0, 0.0}, 1, 2, 1}, {0.2, {0.0, 0.0, 0.0}, 2, 2, 3}}, level));
    write_file(run.path() / "output/Kor.json",
               R"({"title": "coated", "Unit": "m", "ProblemType": "bem-es",
        "Domain": {"num": 3, "items": [
          {"id": 1, "name": "metal", "materialID": 1, "is_force": false, "is_eddycurrent": false},
          {"id": 2, "name": "dielectric", "materialID": 2, "is_force": false, "is_eddycurrent": false, "bem": true},
          {"id": 3, "name": "void", "materialID": 3, "is_force": false, "is_eddycurrent": false, "bem": true}]},
        "Material": {"num": 3, "items": [{"name": "copper", "id": 1, "eps_r": 1.0},
          {"name": "coat", "id": 2, "eps_r": )" +
                   eps_r + R"(}, {"name": "air", "id": 3, "eps_r": 1.0}]},
        "bem-es": {"Problem Description": {"Method": ")" +
                   method + R"(", "Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "v",
            "v_type": "scalar const", "value": )" +
                   volts + "}}]}}}");
}

} // namespace

// Three materials: a metal sphere (a = 0.1 m) coated with a dielectric
// (eps_r 4) out to b = 0.2 m, void outside, each region a boundary-element
// domain but the metal. The coating's outer surface is an interface with a
// flux row in the dielectric and a potential row in the void. The metal's
// charge is C V, C = 4 pi eps0 / ((1/a - 1/b) / eps_r + 1/b), within 0.4 % at
// 1280 panels a sphere (0.364 % measured). BiCGSTAB breaks down here (its
// shadow residual turns orthogonal to the residual: r^ . v / |r^| |v| falls
// from 0.8 to 1e-7 by the 20th step and the residual grows from 2e-4
// again); restarted GMRES from its best iterate reaches the tolerance (58
// steps). At 1 nV the charge is 1e-9 times the 1 V one: the tolerance is
// relative to the right-hand side (an absolute 1e-10 stopped BiCGSTAB at
// its third step there, the charge 2.1e-4 off, and failed the run at 1 TV).
TEST(RunnexBoundaryElements, CoatedSphereAcrossThreeMaterials)
{
    const double a = 0.1, b = 0.2, eps_r = 4.0;
    const double C = 4 * M_PI * kEpsilon0 / ((1 / a - 1 / b) / eps_r + 1 / b);
    double one_volt = 0.0;
    for (const char* volts : {"1.0", "1e-9"}) {
        SCOPED_TRACE(testing::Message() << volts << " V");
        RunFolder run;
        write_coated_sphere(run, 3, "bem", volts);
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "bem-es"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const std::map<int, double> q = panel_charges(read_file(run.path() / kVtk), 1.0);
        ASSERT_EQ(q.count(1), 1u);
        const double V = std::strtod(volts, nullptr);
        EXPECT_NEAR(q.at(1) / V, C, 4e-3 * C);
        if (V == 1.0)
            one_volt = q.at(1);
        else // both solves to 1e-10 of their right-hand side
            EXPECT_NEAR(q.at(1) / V, one_volt, 1e-8 * one_volt);
    }
}

// The coated sphere by "fem_bem_fmm" (320 panels a sphere): the
// interface's double layer is an operator too (the potential row in the
// void), through the tree with half its local term beside it; the pairs of
// different panels stay dense. The metal's charge is the dense road's
// within the truncation (4.8e-5 seen).
TEST(RunnexBoundaryElements, FastMultipoleRoadOfACoatedSphere)
{
    std::map<int, double> q[2];
    for (int fast = 0; fast < 2; ++fast) {
        RunFolder run;
        write_coated_sphere(run, 2, fast ? "fem_bem_fmm" : "bem");
        const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "bem-es"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        q[fast] = panel_charges(read_file(run.path() / kVtk), 1.0);
        ASSERT_EQ(q[fast].count(1), 1u);
    }
    EXPECT_NEAR(q[1].at(1), q[0].at(1), 2e-4 * q[0].at(1));
    EXPECT_NE(q[1].at(1), q[0].at(1)); // the trees were used
}

namespace {

// The sphere-in-a-shell problem of the test above as a capacitance
// extraction with "fem_bem": the port "sphere" on the metal sphere
// (panel 1, a = 10 mm) against the open space at infinity, the points of
// the sphere's surface moved by shift mm along z; the design parameter of
// the panel `moved` (0: none) moves along z.
struct ShellMove {
    int k = 2, m = 6;       // the shell mesh's grid (write_shell_prbmsh)
    double grow = 0.0;      // the sphere's points moved radially (mm)
    bool by_normal = false; // the design parameter moves along the normal
    bool mirrored = false;  // the "bem" entry takes the image in x = 0
};

void write_shell_extraction(const RunFolder& run, double shift, int moved,
                            const std::string& formulation = "primal", const ShellMove& move = {},
                            const std::string& method = "fem_bem")
{
    const fs::path mesh = run.path() / "output/Kor.prbmsh";
    voluna_test::write_shell_prbmsh(mesh.string(), move.k, move.m, 10.0, 20.0);
    std::istringstream in(read_file(mesh));
    std::ostringstream out;
    out.precision(17);
    std::string line;
    bool nodes = false;
    while (std::getline(in, line)) {
        if (line.rfind("Node", 0) == 0) {
            nodes = true;
        } else if (nodes) {
            std::istringstream words(line);
            long id = 0;
            double x = 0, y = 0, z = 0;
            if (words >> id >> x >> y >> z) {
                const bool inner = std::sqrt(x * x + y * y + z * z) < 10.0 + 1e-9;
                const double s = inner ? (10.0 + move.grow) / 10.0 : 1.0;
                out << id << "  " << s * x << "  " << s * y << "  " << s * z + (inner ? shift : 0.0)
                    << "\n";
                continue;
            }
            nodes = false;
        }
        out << line << "\n";
    }
    write_file(mesh, out.str());
    const std::string parameter = moved == 0 ? ""
                                             : R"(,
          "Sensitive Parameter": {"num": 1, "items": [{"Panel_oriented": {"name": "shift", "num_panel_id": 1,
              "panel_id": [)" + std::to_string(moved) +
                                                   R"(], "Out_normal or not": )" +
                                                   (move.by_normal ? "1" : "0") +
                                                   R"(, "Direction": [0, 0, 1]}}]})";
    write_file(run.path() / "output/Kor.json",
               R"({"title": "shell", "Unit": "mm", "ProblemType": "es",
        "Domain": {"num": 1, "items": [{"id": 1, "name": "dielectric", "materialID": 1, "is_force": false,
                   "is_eddycurrent": false}]},
        "Material": {"num": 1, "items": [{"name": "coat", "id": 1, "eps_r": 4.0}]},
        "es": {"Problem Description": {"Method": ")" +
                   method + R"(", "Formulation": ")" + formulation + R"(",
                                       "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
          "Boundary Condition": {"num": 1, "items": [
            {"bem": {"geo_type": "p", "geo_id": 2, "name": "open space")" +
                   std::string(move.mirrored ? R"(, "sym": [1, 0, 0])" : "") + R"(}}]},
          "PortList": {"num": 1, "items": [
            {"C_Port": {"name": "sphere", "domain_id_0": -1, "domain_id_1": -1, "num_panel_0_id": 1,
                        "panel_id_0": [1], "panel_id_1": -1}}]})" +
                   parameter + "}}");
}

} // namespace

// The capacitance extraction through the coupled FEM-BEM matrix (factorised
// once), the sensitivities on it:
// - the sphere's capacitance within 1 % of the closed form (the charge
//   integrated on the sphere: 0.8 % low on this mesh);
// - the direct derivative of the potential for the sphere moved along z,
//   K du = -(dK/dz) u on the coupled matrix, equals at every point the
//   central difference of the potentials of two extractions with the
//   sphere's surface moved by +-0.1 mm (within 1e-3 of its largest value),
//   and the adjoint dC/dz is 0 (the concentric sphere is a symmetric point);
// - under mpirun -n 2 the extraction runs on rank 0, says so, and writes
//   the one-rank capacitance and sensitivity files.
TEST(RunnexBoundaryElements, FemBemCapacitanceExtractionAndItsSensitivities)
{
    const double a = 0.01, b = 0.02, eps_r = 4.0;
    const double C = 4 * M_PI * kEpsilon0 / ((1 / a - 1 / b) / eps_r + 1 / b);
    const fs::path capacitance_file = "output/Kor_primal_solution_lumped_capacitance";
    const fs::path sensitivity_file =
        "output/Kor_primal_solution_lumped_capacitance_sensitivity_1st_0";
    const auto extract = [&](const RunFolder& run, double shift) {
        write_shell_extraction(run, shift, 1);
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "es"});
        EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
        return dump_values(read_file(run.path() / "output/Kor_primal_solution_0"));
    };

    RunFolder run;
    extract(run, 0.0);
    const std::string capacitance = read_file(run.path() / capacitance_file);
    const std::vector<double> c = lumped_entries(capacitance);
    ASSERT_EQ(c.size(), 1u) << capacitance;
    EXPECT_NEAR(c[0] * 1e-15, C, 1e-2 * C);
    const std::string lumped = read_file(run.path() / sensitivity_file);
    const std::vector<double> adjoint = lumped_entries(lumped);
    ASSERT_EQ(adjoint.size(), 1u) << lumped;
    EXPECT_LT(std::fabs(adjoint[0] * 1e-12), 1e-4 * C / 10.0); // F per mm

    constexpr double h = 0.1; // mm
    const std::map<int, double> du =
        dump_values(read_file(run.path() / "output/Kor_primal_solution_senstv_0_0"));
    RunFolder up, down;
    const std::map<int, double> u_up = extract(up, h), u_down = extract(down, -h);
    ASSERT_FALSE(du.empty());
    ASSERT_EQ(u_up.size(), u_down.size());
    double largest = 0.0;
    for (const auto& [id, v] : du)
        largest = std::fmax(largest, std::fabs(v));
    EXPECT_GT(largest, 1e-3); // V per mm: the sphere's move changes the field
    double worst = 0.0;
    for (const auto& [id, v] : du) {
        ASSERT_TRUE(u_up.count(id) && u_down.count(id)) << id;
        worst = std::fmax(worst, std::fabs(v - (u_up.at(id) - u_down.at(id)) / (2 * h)));
    }
    EXPECT_LT(worst, 1e-3 * largest) << largest;

    fs::remove(run.path() / capacitance_file);
    fs::remove(run.path() / sensitivity_file);
    const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "es"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_NE(two.out.find("Circuit extraction runs on rank 0"), std::string::npos) << two.out;
    EXPECT_EQ(read_file(run.path() / capacitance_file), capacitance);
    EXPECT_EQ(read_file(run.path() / sensitivity_file), lumped);
}

// The sphere's capacitance extracted with the two exteriors: the dense
// operator R (866 boundary points, under the size where the trees take
// over) and, with "fem_bem_fmm", the single layer through multipole trees:
// each 0.8 % below the closed form (the charge integrated on the sphere's
// grid), the two within 1e-4 of each other (1766.01 and 1766.02 fF
// printed). A finer shell grid (1 178 boundary points) takes the trees by
// its size alone, with "fem_bem", within 1 % of the closed form. Under
// mpirun -n 2 the trees' extraction runs on rank 0, says so, and writes the
// one-rank capacitance.
TEST(RunnexBoundaryElements, MultipoleExteriorHasTheDenseExteriorsCapacitance)
{
    const double a = 0.01, b = 0.02, eps_r = 4.0;
    const double C = 4 * M_PI * kEpsilon0 / ((1 / a - 1 / b) / eps_r + 1 / b);
    const fs::path capacitance_file = "output/Kor_primal_solution_lumped_capacitance";
    const auto extract = [&](const RunFolder& run, const std::string& method, int m, bool trees) {
        write_shell_extraction(run, 0.0, 0, "primal", ShellMove{2, m}, method);
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "es"});
        EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_EQ(o.out.find(kTrees) != std::string::npos, trees) << o.out;
        const std::vector<double> c = lumped_entries(read_file(run.path() / capacitance_file));
        EXPECT_EQ(c.size(), 1u);
        return c.empty() ? 0.0 : c[0] * 1e-15;
    };
    RunFolder dense, trees, finer;
    const double c_dense = extract(dense, "fem_bem", 6, false);
    const double c_trees = extract(trees, "fem_bem_fmm", 6, true);
    const double c_finer = extract(finer, "fem_bem", 7, true);
    EXPECT_NEAR(c_dense, C, 1e-2 * C);
    EXPECT_NEAR(c_trees, C, 1e-2 * C);
    EXPECT_NEAR(c_trees, c_dense, 1e-4 * c_dense);
    EXPECT_NEAR(c_finer, C, 1e-2 * C);

    const std::string one = read_file(trees.path() / capacitance_file);
    fs::remove(trees.path() / capacitance_file);
    const Outcome two = run_runnex_ranks(trees.path(), 2, {"3d", "output/Kor", "es"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_NE(two.out.find("Circuit extraction runs on rank 0"), std::string::npos) << two.out;
    EXPECT_EQ(read_file(trees.path() / capacitance_file), one);
}

// What the FEM-BEM extraction does not compute refuses by name: the dual
// formulation's pass, and the derivative of a design point on the
// boundary-element surface (the operator's derivative is not formed), and
// of the multipole exterior the sensitivities (no coupled matrix) and
// symmetry images (the trees hold none).
TEST(RunnexBoundaryElements, FemBemExtractionRefusesWhatItDoesNotCompute)
{
    const struct {
        const char* formulation;
        int moved;
        const char* method;
        bool mirrored;
        const char* message;
    } cases[] = {
        {"both", 0, "fem_bem", false,
         "the electrostatic FEM-BEM coupling of the dual formulation: not available in this build"},
        {"primal", 2, "fem_bem", false,
         "the capacitance sensitivities of a design point on the boundary-element surface: not "
         "available in "
         "this build"},
        {"primal", 1, "fem_bem_fmm", false,
         "the coupled matrix of the multipole FEM-BEM exterior (the capacitance sensitivities of "
         "a surface of that size): not available in this build"},
        {"primal", 0, "fem_bem_fmm", true,
         "the multipole FEM-BEM exterior of a \"bem\" boundary with symmetry images: not "
         "available in this build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        RunFolder run;
        ShellMove move;
        move.mirrored = c.mirrored;
        write_shell_extraction(run, 0.0, c.moved, c.formulation, move, c.method);
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "es"});
        EXPECT_NE(o.exit_code, 0);
        EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << o.out << o.err;
        EXPECT_FALSE(fs::exists(run.path() / "output/Kor_primal_solution_lumped_capacitance"));
    }
}

// The metal sphere's radius in the dielectric shell with the
// boundary-element exterior, a design parameter moved along its normal (each
// point of the sphere along its own point normal):
// - the adjoint dC/da against d/da of the closed form,
//   4 pi eps0 / (eps_r a^2 ((1/a - 1/b) / eps_r + 1/b)^2): 4.8 % low on the
//   10 000 tetrahedra of the tests above, 2.3 % on the next grid (33 700),
//   at least 1.8 times smaller and within 3 %;
// - on the first mesh, the central difference of the capacitances of two
//   extractions with the sphere's points moved radially by +-0.05 mm within
//   1e-3, and the direct derivative of the potential their potentials'
//   difference within 1 % of its largest value.
TEST(RunnexBoundaryElements, FemBemSphereRadiusSensitivityFallsToTheClosedForm)
{
    const double a = 0.01, b = 0.02, eps_r = 4.0;
    const double den = (1 / a - 1 / b) / eps_r + 1 / b;
    const double exact = 4 * M_PI * kEpsilon0 / (eps_r * a * a * den * den) * 1e-3; // F per mm
    const auto adjoint_of = [&](const RunFolder& run) {
        const std::vector<double> c = lumped_entries(read_file(
            run.path() / "output/Kor_primal_solution_lumped_capacitance_sensitivity_1st_0"));
        EXPECT_EQ(c.size(), 1u);
        return c.empty() ? 0.0 : c[0] * 1e-12;
    };

    RunFolder coarse, fine;
    write_shell_extraction(coarse, 0.0, 1, "primal", {2, 6, 0.0, true});
    Outcome o = run_runnex(coarse.path(), {"3d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    write_shell_extraction(fine, 0.0, 1, "primal", {3, 9, 0.0, true});
    o = run_runnex(fine.path(), {"3d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double first = adjoint_of(coarse), second = adjoint_of(fine);
    const double e1 = std::fabs(first - exact) / exact, e2 = std::fabs(second - exact) / exact;
    EXPECT_LT(e2, e1 / 1.8) << first << ", " << second << " against " << exact;
    EXPECT_LT(e2, 0.03) << second << " against " << exact;

    constexpr double h = 0.05; // mm
    std::map<int, double> potential[2];
    double capacitance[2];
    for (int side = 0; side < 2; ++side) {
        RunFolder moved;
        write_shell_extraction(moved, 0.0, 1, "primal",
                               {2, 6, side == 0 ? h : -h, true}); // the potential file too
        const Outcome m = run_runnex(moved.path(), {"3d", "output/Kor", "es"});
        ASSERT_EQ(m.exit_code, 0) << m.out << m.err;
        const std::size_t at = m.out.rfind(" sphere, value = ");
        ASSERT_NE(at, std::string::npos) << m.out;
        capacitance[side] = std::strtod(m.out.c_str() + at + 17, nullptr) * 1e-15;
        potential[side] = dump_values(read_file(moved.path() / "output/Kor_primal_solution_0"));
    }
    const double difference = (capacitance[0] - capacitance[1]) / (2 * h);
    EXPECT_NEAR(first, difference, 1e-3 * difference);

    const std::map<int, double> du =
        dump_values(read_file(coarse.path() / "output/Kor_primal_solution_senstv_0_0"));
    double largest = 0.0, worst = 0.0;
    for (const auto& [id, v] : du) {
        largest = std::fmax(largest, std::fabs(v));
        const double up = potential[0].count(id) ? potential[0].at(id) : 0.0;
        const double down = potential[1].count(id) ? potential[1].at(id) : 0.0;
        worst = std::fmax(worst, std::fabs(v - (up - down) / (2 * h)));
    }
    EXPECT_GT(largest, 1e-3); // V per mm
    EXPECT_LT(worst, 1e-2 * largest) << largest;
}

namespace {

// A problem of the Voluna tests' data on its mesh, its solver made
// iterative of two steps when `stopped`.
std::function<void(const RunFolder&)> data_problem(const char* mesh, const std::string& json,
                                                   const std::string& stopped)
{
    return [=](const RunFolder& run) {
        fs::copy_file(fs::path(VOLUNA_TEST_DATA) / mesh, run.path() / "output/Kor.prbmsh");
        std::string text = json;
        test_support::replace_once(text, R"("Solver": {"type": "direct"})", stopped, mesh);
        write_file(run.path() / "output/Kor.json", text);
    };
}

} // namespace

// The solves of every boundary-element road that miss their tolerance fail
// the run (exit 2), naming the solve, and leave the problem, its mesh and
// the run's log only, alone and on two ranks. "bem-es": a coating of eps_r
// 1e8 on the coated sphere, whose scaled system BiCGSTAB and GMRES cannot
// solve to 1e-10 (they stop 1e3 times above it); before, the run answered
// from BiCGSTAB's best iterate with a warning and exit 0 (61 000 times the
// closed form's charge). The FEM-BEM roads ("es" and "ms") and "bemmd", and
// the multipole road's finite-element block, solve with the problem's
// solver: SSOR-CG of two steps.
TEST(RunnexBoundaryElements, SolvesThatMissTheirToleranceFailTheRun)
{
    const std::string stopped =
        R"("Solver": {"type": "iterative", "iterative": {"type": "ssorcg", "max_iter": 2}})";
    const std::string bem_es = "Error: the boundary-element solve failed: BiCGSTAB and GMRES did "
                               "not reach the tolerance";
    const struct {
        const char* name;
        const char* code;
        std::function<void(const RunFolder&)> write;
        std::string says; // in the standard output or error
    } cases[] = {
        {"bem-es, eps_r 1e8", "bem-es",
         [](const RunFolder& run) { write_coated_sphere(run, 2, "bem", "1.0", "1e8"); }, bem_es},
        {"bem-es by fem_bem_fmm, eps_r 1e8", "bem-es",
         [](const RunFolder& run) { write_coated_sphere(run, 2, "fem_bem_fmm", "1.0", "1e8"); },
         bem_es},
        {"es, fem_bem capacitance extraction", "es",
         [&](const RunFolder& run) {
             write_shell_extraction(run, 0.0, 0);
             std::string text = read_file(run.path() / "output/Kor.json");
             test_support::replace_once(
                 text, R"("Solver": {"type": "direct", "direct": {"type": "mumps"}})", stopped,
                 "the shell's problem");
             write_file(run.path() / "output/Kor.json", text);
         },
         "did not reach its tolerance: 2 iterations"},
        {"ms, fem_bem", "ms",
         data_problem("eddy_sphere_shell.prbmsh", voluna_test::permeable_sphere_fembem_json(true),
                      stopped),
         "did not reach its tolerance: 2 iterations"},
        {"ms, fem_bem_fmm", "ms",
         data_problem("permeable_sphere_whole.prbmsh",
                      voluna_test::whole_sphere_fembem_json("fem_bem_fmm", "100.0", 1000.0),
                      stopped),
         "did not reach its tolerance: 2 iterations"},
        {"bemmd, t-phi", "bemmd",
         data_problem(
             "eddy_sphere_shell.prbmsh",
             voluna_test::conducting_sphere_bemmd_json(voluna_test::conducting_sphere_frequency()),
             stopped),
         "did not reach its tolerance: 2 iterations"},
        {"bemmd, a-v", "bemmd",
         data_problem("permeable_sphere_whole.prbmsh",
                      voluna_test::whole_sphere_bemmd_json("primal", 5.0e5, 1000.0), stopped),
         "did not reach its tolerance: 2 iterations"},
    };
    for (const auto& c : cases)
        for (const int ranks : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << ranks << " ranks");
            RunFolder run;
            c.write(run);
            const std::vector<std::string> args = {"3d", "output/Kor", c.code};
            const Outcome o = ranks == 1 ? run_runnex(run.path(), args)
                                         : run_runnex_ranks(run.path(), ranks, args, 300);
            EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
            EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
            EXPECT_EQ(files_but_the_log(run.path() / "output"),
                      (std::vector<std::string>{"Kor.json", "Kor.prbmsh"}));
            EXPECT_FALSE(fs::exists(run.path() / kVtk));
        }
}
