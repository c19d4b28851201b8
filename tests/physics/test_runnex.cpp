// runnex end to end: each case writes a problem into a fresh run folder,
// runs the built program there and checks its exit code, its output lines
// and the files it leaves. The capacitor's plates are 10 x 2 mm at 0 and
// 1 V with free sides, so the field is uniform and P1 elements are exact.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include "box_mesh.h"
#include "darwin_layers.h"
#include "ring_mesh.h"
#include "shell_mesh.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

namespace {

constexpr double kEps0 = 8.854187817e-12; // F/m, the value the materials use

// The (x, y) cell vectors of the VTK block "VECTORS   <name>   double".
std::vector<std::pair<double, double>> vtk_cell_vectors(const std::string& vtk,
                                                        const std::string& name)
{
    std::vector<std::pair<double, double>> vectors;
    const std::size_t cells = vtk.find("CELL_DATA");
    const std::size_t at = vtk.find("VECTORS   " + name + "   double\n", cells);
    if (cells == std::string::npos || at == std::string::npos)
        return vectors;
    std::istringstream in(vtk.substr(vtk.find('\n', at) + 1));
    const int n = std::atoi(vtk.c_str() + cells + 9);
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < n && (in >> x >> y >> z); ++i)
        vectors.emplace_back(x, y);
    return vectors;
}

// The stored energy printed for domain name in out (J/m), or -1.
double printed_energy(const std::string& out, const std::string& name)
{
    // " energy in <name> = W J/m", or " energy in <name> (id:<n>) = W J/m"
    const std::size_t at = out.find(" energy in " + name + " ");
    const std::size_t value = at == std::string::npos ? at : out.find("= ", at);
    if (value == std::string::npos)
        return -1.0;
    return std::strtod(out.c_str() + value + 2, nullptr);
}

// The 1 mm square of 4 x 4 cells with A = 0 Wb/m at the bottom and 1e-3 Wb/m
// at the top, the sides free, under the given "Unit".
void write_uniform_field_square(const RunFolder& run, const std::string& unit)
{
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(4, 4, 1.0, 1.0));
    write_file(run.path() / "output/Kor.json",
               R"({"title": "square", "version": "v1.1", "Unit": ")" + unit + R"(",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 1e-3}}]}}})");
}

// A run whose input the reader refuses (refused: its text) ends with a
// library exception before any solve; with refused null it solves.
void expect_refused_at_read(const Outcome& o, const char* refused)
{
    if (!refused) {
        EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
        return;
    }
    EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
    EXPECT_NE(o.err.find(refused), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
}

// The capacitor with a Neumann condition "side" on reference 7, which its
// mesh lacks.
std::string capacitor_with_unmatched_neumann()
{
    std::string json = capacitor_json();
    const std::string count = R"("Boundary Condition": {"num": 2)";
    json.replace(json.find(count), count.size(), R"("Boundary Condition": {"num": 3)");
    const std::string last = R"(, "value": 1.0}}]}}})";
    json.replace(json.find(last), last.size(),
                 R"(, "value": 1.0}},
      {"Neumann": {"geo_type": "p", "geo_id": 7, "name": "side", "v_type": "scalar const", "value": 0.0}}]}}})");
    return json;
}

} // namespace

TEST(Runnex, UsageErrorsExitWithOne)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no arguments", {}},
        {"two arguments", {"2d", "output/Kor"}},
        {"four arguments", {"2d", "output/Kor", "es", "more"}},
        {"unknown option", {"--loud", "2d", "output/Kor", "es"}},
        {"settings without file", {"--free", "2d", "output/Kor", "es", "--settings"}},
        {"settings without --free", {"--settings", "s.json", "2d", "output/Kor", "es"}},
        {"unreadable settings", {"--free", "--settings", "missing.json", "2d", "output/Kor", "es"}},
        {"unknown dimension", {"4d", "output/Kor", "es"}},
        {"probe folder without folder", {"2d", "output/Kor", "es", "--probe-folder"}},
    };
    RunFolder run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_runnex(run.path(), c.args);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_NE(o.err.find("usage: runnex"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
    }
}

// A 3-D plate capacitor in a box of n^3 cubes (10 mm sides): plates on the
// sides z = 0 and z = 10 mm, the other sides free; eps_r as written. The
// 3-D road reads it through the run wrapper (or, with --free, runFem3d).
void write_box_3d(const RunFolder& run, int n = 2, const char* eps_r = "1")
{
    voluna_test::write_box_prbmsh((run.path() / "output/Kor.prbmsh").string(), n, 10.0);
    write_file(run.path() / "output/Kor.json",
               std::string(R"({"title": "box", "Unit": "mm", "ProblemType": "es",
        "Domain": {"num": 1, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false,
                                        "is_eddycurrent": false}]},
        "Material": {"num": 1, "items": [{"name": "air", "id": 1, "eps_r": )") +
                   eps_r + R"(}]},
        "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": 2, "items": [
            {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ground", "v_type": "scalar const", "value": 0.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "plate", "v_type": "scalar const", "value": 1.0}}]}}})");
}

TEST(Runnex, ThreeDimensionsSolveElectrostatics)
{
    RunFolder run;
    write_box_3d(run);
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.rfind("CFem3dRunWrapper::runFem3d\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("file_prb_name: output/Kor.json"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("[progress] Solving matrix equation ..."), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
    // The wrapper saves the solution list the backend publishes.
    EXPECT_FALSE(read_file(run.path() / "output/Kor0.korres").empty());

    const Outcome quiet = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "es"});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;

    const Outcome free = run_runnex(run.path(), {"--free", "3d", "output/Kor", "es"});
    EXPECT_EQ(free.exit_code, 0) << free.err;
    EXPECT_EQ(free.out.rfind("runFem3d\n", 0), 0u) << free.out;
}

// Node id -> z of a .prbmsh text's "Node" section.
std::vector<double> node_heights(const std::string& prbmsh)
{
    std::istringstream in(prbmsh.substr(prbmsh.find("Node")));
    std::string word;
    in >> word >> word; // "Node", "{n}"
    const int n = std::stoi(word.substr(1));
    std::vector<double> z(n, 0.0);
    for (int k = 0; k < n; ++k) {
        int id = 0;
        double x = 0.0, y = 0.0, h = 0.0;
        in >> id >> x >> y >> h;
        z.at(id) = h;
    }
    return z;
}

// The plate capacitor of write_box_3d in 35^3 bricks (46 656 points, above
// the shared size), alone and on two ranks: the ranks assemble their own
// blocks of the elements, said once, and both runs save the same nodal
// values to the file's printed digits: V z / d at every node (exact on
// bricks) of the plain box, and of a permittivity tensor rotated by 30
// degrees about x (its T_yz drives a flux across the free sides, taken by
// both roads) another potential.
TEST(Runnex, ThreeDimensionalCapacitorOfBricksIsSharedOnTwoRanks)
{
    constexpr int kCells = 35;
    const struct {
        const char* eps_r;
        bool uniform; // V z / d at every node
    } cases[] = {
        {"1", true},
        {"[2.0, 0.0, 0.0, 0.0, 3.5, -0.8660254037844386, 0.0, -0.8660254037844386, 4.5]", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eps_r);
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            write_box_3d(*run, 2, c.eps_r);
            write_file(run->path() / "output/Kor.prbmsh",
                       voluna_test::solid_layers_prbmsh_text(
                           2, kCells, 10.0, [](int, int, int) { return 1; }, true));
        }
        const auto [alone, shared] = expect_alone_and_shared(
            one.path(), two.path(), {"--quiet", "3d", "output/Kor", "es"}, 600);
        EXPECT_NE(shared.out.find(" ranks assemble their own blocks of the " +
                                  std::to_string(kCells * kCells * kCells) + " elements."),
                  std::string::npos)
            << shared.out;
        const std::vector<double> z = node_heights(read_file(one.path() / "output/Kor.prbmsh"));
        const std::vector<double> v1 =
            korres_nodal_values(read_file(one.path() / "output/Kor0.korres"));
        const std::vector<double> v2 =
            korres_nodal_values(read_file(two.path() / "output/Kor0.korres"));
        ASSERT_EQ(v1.size(), z.size());
        ASSERT_EQ(v2.size(), z.size());
        double departure = 0.0;
        for (std::size_t id = 0; id < z.size(); ++id) {
            if (c.uniform) {
                EXPECT_NEAR(v1[id], z[id] / 10.0, 1e-8) << "node " << id;
            }
            departure = std::max(departure, std::abs(v1[id] - z[id] / 10.0));
            EXPECT_NEAR(v2[id], v1[id], 1e-8) << "node " << id;
        }
        if (!c.uniform) {
            EXPECT_GT(departure, 1e-3);
        }
    }
}

// The plate capacitor of the box (0 V at z = 0, 1 V at z = d = 10 mm):
// Kor0.korres holds its header and V z / d at every node (exact in P1, up
// to the file's 8 digits); a sweep of three samples writes three label
// blocks with the sample numbers and reports 33, 66 and 100.
TEST(Runnex, ThreeDimensionalPlateCapacitorKorresAndSweep)
{
    RunFolder run;
    write_box_3d(run);
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    EXPECT_EQ(
        korres.rfind("VERSION {V2.0}\n\nVTYPE {NODAL_REAL 1}\nNrDOF {27}\nVAR {Potential(v)}\n\n"
                     "Nr_solutions     1\nPARAMS\nNr_params     0\n",
                     0),
        0u)
        << korres.substr(0, 160);
    const std::vector<double> z = node_heights(read_file(run.path() / "output/Kor.prbmsh"));
    const std::vector<double> v = korres_nodal_values(korres);
    ASSERT_EQ(v.size(), z.size());
    for (std::size_t id = 0; id < v.size(); ++id)
        EXPECT_NEAR(v[id], z[id] / 10.0, 1e-8) << "node " << id;

    std::string json = read_file(run.path() / "output/Kor.json");
    json.insert(json.find("\"es\": {"),
                R"("Parametric": {"num": 1, "items": [{"name": "gap", "id": 4,
        "range": [1, 3], "num_samples": 3, "sampling_type": "equal-spaced"}]}, )");
    write_file(run.path() / "output/Kor.json", json);
    const Outcome sweep = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    ASSERT_EQ(sweep.exit_code, 0) << sweep.out << sweep.err;
    const std::string swept = read_file(run.path() / "output/Kor0.korres");
    EXPECT_NE(swept.find("Nr_solutions     3\nPARAMS\nNr_params     1\n"), std::string::npos)
        << swept.substr(0, 200);
    std::size_t labels = 0;
    for (std::size_t at = swept.find("\nLABEL "); at != std::string::npos;
         at = swept.find("\nLABEL ", at + 1))
        ++labels;
    EXPECT_EQ(labels, 3u);
    for (int block = 0; block < 3; ++block) {
        const std::vector<double> w = korres_nodal_values(swept, block);
        ASSERT_EQ(w.size(), z.size()) << block;
        EXPECT_NEAR(w.back(), z.back() / 10.0, 1e-8) << block;
    }
    std::size_t last = 0;
    for (const char* position :
         {"[progress] position 33\n", "[progress] position 66\n", "[progress] position 100\n"}) {
        const std::size_t at = sweep.out.find(position, last);
        EXPECT_NE(at, std::string::npos) << position << sweep.out;
        last = at == std::string::npos ? last : at;
    }
}

// A copper bar of the box (10 mm cube, sigma = 5.8e7 S/m) between 0 V at
// z = 0 and 1 mV at z = 10 mm: "sc" keeps V z / d at every node and loses
// V^2 sigma A / d.
void write_bar_3d(const RunFolder& run, int n = 2)
{
    voluna_test::write_box_prbmsh((run.path() / "output/Kor.prbmsh").string(), n, 10.0);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "bar", "Unit": "mm", "ProblemType": "sc",
        "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false,
                                        "is_eddycurrent": false}]},
        "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7}]},
        "sc": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": 2, "items": [
            {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ground", "v_type": "scalar const", "value": 0.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "plate", "v_type": "scalar const", "value": 1e-3}}]}}})");
}

TEST(Runnex, ThreeDimensionalSteadyCurrentBar)
{
    RunFolder run;
    write_bar_3d(run);
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "sc"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<double> z = node_heights(read_file(run.path() / "output/Kor.prbmsh"));
    const std::vector<double> v = korres_nodal_values(read_file(run.path() / "output/Kor0.korres"));
    ASSERT_EQ(v.size(), z.size());
    for (std::size_t id = 0; id < v.size(); ++id)
        EXPECT_NEAR(v[id], 1e-3 * z[id] / 10.0, 1e-11) << "node " << id;
    // P = V^2 sigma A / d = 1e-6 * 5.8e7 * 1e-4 / 1e-2, the domain line's losses.
    const std::size_t at = o.out.find("losses = ");
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_NEAR(std::stod(o.out.substr(at + 9)), 0.58, 0.58e-6) << o.out.substr(at, 40);
}

namespace {

// The ring 1 <= r <= 2 m, 1 m high, sigma 1 S/m, of the dual steady
// current: 1 A through the cut of its cross-section (panel 5) dissipates
// I^2 R with R = 2 pi / (sigma h ln(b/a)).
void write_ring_3d(const RunFolder& run)
{
    voluna_test::write_ring_prbmsh((run.path() / "output/Kor.prbmsh").string(), 1000.0, 2000.0,
                                   1000.0, 2, 24, 2);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "ring", "Unit": "mm", "ProblemType": "sc",
        "Domain": {"num": 2, "items": [
          {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
          {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
        "Material": {"num": 1, "items": [{"name": "carbon", "id": 1, "sigma": 1.0}]},
        "sc": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": 0, "items": []},
          "Source": {"num": 1, "items": [{"Current": {"name": "ring", "value": 1.0,
            "v_type": "scalar const", "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}}})");
}

// The sum of the "<domain> <material>: losses = <P> W" lines of the last
// integration in out (one line per domain).
double printed_losses(const std::string& out, int domains)
{
    std::vector<double> all;
    const std::string key = ": losses = ";
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
        all.push_back(std::stod(out.substr(at + key.size())));
    double sum = 0.0;
    for (std::size_t k = all.size() >= std::size_t(domains) ? all.size() - domains : 0;
         k < all.size(); ++k)
        sum += all[k];
    return sum;
}

} // namespace

// A direct current loses its whole power, V^2 / R = I^2 R, not half of it
// (the 1/2 belongs to a time-harmonic amplitude): the domain lines and
// "Total_OhmLoss" of the nodal bar (exact: P1 holds the linear potential;
// the table's 7 digits) and of the dual ring (the edge solve bounds R from
// above, 1.2 % on this mesh, the halved loss 49 % below), alone and on two
// ranks.
TEST(Runnex, ThreeDimensionalSteadyCurrentLosesItsWholePowerOnOneAndTwoRanks)
{
    struct Case {
        const char* name;
        void (*write)(const RunFolder&);
        int domains;
        double power, tolerance; // W
    };
    const double ring = 2.0 * std::numbers::pi / std::log(2.0);
    const Case cases[] = {
        {"nodal bar", [](const RunFolder& run) { write_bar_3d(run); }, 1, 0.58, 1e-6 * 0.58},
        {"dual ring", write_ring_3d, 2, ring, 0.02 * ring},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            c.write(*run);
            write_file(run->path() / "output/postprocessing.json",
                       R"({"postprocessing_1": {"type": "GlobalQuantity",
                           "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
        }
        const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "sc"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const Outcome shared = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "sc"}, 300);
        ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
        const double total =
            last_number(read_file(one.path() / "output/table_Total_OhmLoss_POST1.txt"));
        EXPECT_GE(total, c.power * (1.0 - 1e-6));
        EXPECT_NEAR(total, c.power, c.tolerance);
        EXPECT_NEAR(printed_losses(alone.out, c.domains), total, 1e-6 * total) << alone.out;
        EXPECT_EQ(last_number(read_file(two.path() / "output/table_Total_OhmLoss_POST1.txt")),
                  total);
        EXPECT_NEAR(printed_losses(shared.out, c.domains), total, 1e-6 * total) << shared.out;
    }
}

namespace {

// The 10 x 2 mm grid as a copper conductor (sigma 5.8e7 S/m), in plane
// ("sc", 1 mV across its length: E = 0.1 V/m) or out of plane ("ms", 1
// A/mm^2 along z, A = 0 on its sides).
std::string direct_current_json(const char* code)
{
    const bool plane = std::string(code) == "sc";
    std::string doc =
        std::string(R"({"title": "strip", "version": "v1.1", "Unit": ")") + (plane ? "mm" : "m") +
        R"(", "ProblemType": ")" + code + R"(",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "strip", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7, "mu_r": 1.0, "eps_r": 1.0}]},
  ")" + code +
        R"(": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},)";
    if (plane)
        return doc + R"(
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "plate", "v_type": "scalar const", "value": 1e-3}}]}}})";
    std::string walls;
    for (int side = 1; side <= 4; ++side)
        walls += std::string(side > 1 ? ", " : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "wall", "v_type": "scalar const", "value": 0.0}})";
    return doc + R"(
    "Boundary Condition": {"num": 4, "items": [)" +
           walls + R"(]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": 1e6, "v_type": "scalar const",
      "geo_type": "d", "geo_id": 1}}]}}})";
}

} // namespace

// A direct current in 2-D loses sigma E^2 = J^2 / sigma at every point
// ("Ohmic_Loss"; it showed the time-harmonic half) and that density times
// the area in "Total_OhmLoss" (per unit of depth: 1 mm for "sc", 1 m for
// "ms"), alone and on two ranks. Both fields are uniform, so the values are
// exact up to the printed digits.
TEST(Runnex, TwoDimensionalDirectCurrentLosesSigmaESquaredOnOneAndTwoRanks)
{
    const double sigma = 5.8e7, area = 10e-3 * 2e-3; // S/m, m^2
    const struct {
        const char* code;
        double density, total; // W/m^3, W per unit depth
    } cases[] = {{"sc", sigma * 0.1 * 0.1, sigma * 0.1 * 0.1 * area * 1e-3},
                 {"ms", 1e12 / sigma, 1e12 / sigma * area}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            write_file(run->path() / "output/Kor.prbmsh", grid_prbmsh(10, 2, 10.0, 2.0));
            write_file(run->path() / "output/Kor.json", direct_current_json(c.code));
            write_file(
                run->path() / "output/postprocessing.json",
                R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}},
                           "postprocessing_2": {"type": "Field", "Field": {"name": "Ohmic_Loss"}}})");
        }
        const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", c.code});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", c.code}, 300);
        ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
        for (const RunFolder* run : {&one, &two}) {
            SCOPED_TRACE(run == &one ? "alone" : "two ranks");
            // The tables' 7 significant digits.
            EXPECT_NEAR(
                last_number(read_file(run->path() / "output/table_Total_OhmLoss_POST1.txt")),
                c.total, 1e-6 * c.total);
            const std::vector<double> density = vtk_point_scalars(
                read_file(run->path() / "output/Kor_Ohmic_Loss_POST2_0.vtk"), "Ohmic_Loss");
            ASSERT_FALSE(density.empty());
            for (double q : density)
                EXPECT_NEAR(q, c.density, 1e-6 * c.density);
        }
    }
}

// The spherical-shell resistor (radii 1 and 2 mm, inner sphere at 1 V) on
// two ranks writes the one-process Kor0.korres byte for byte.
TEST(Runnex, ThreeDimensionalSteadyCurrentOnTwoRanksWritesTheOneRankFile)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_bar_3d(*run);
        voluna_test::write_shell_prbmsh((run->path() / "output/Kor.prbmsh").string(), 1, 3, 1.0,
                                        2.0);
        std::string json = read_file(run->path() / "output/Kor.json");
        for (const auto& [from, to] : {std::pair{"\"geo_id\": 5", "\"geo_id\": 2"},
                                       {"\"geo_id\": 6", "\"geo_id\": 1"},
                                       {"\"value\": 1e-3", "\"value\": 1.0"}})
            json.replace(json.find(from), std::string(from).size(), to);
        write_file(run->path() / "output/Kor.json", json);
    }
    const Outcome alone = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "sc"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome o = run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "sc"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos) << o.out;
    const std::string korres = read_file(one.path() / "output/Kor0.korres");
    EXPECT_FALSE(korres.empty());
    EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), korres);
}

// The bar as a lossy dielectric at 1 kHz ("qes") solves through the run
// wrapper, which saves its complex potential.
TEST(Runnex, ThreeDimensionalQuasiElectrostaticsSolves)
{
    RunFolder run;
    write_bar_3d(run);
    std::string json = read_file(run.path() / "output/Kor.json");
    for (const auto& [from, to] :
         {std::pair{"\"ProblemType\": \"sc\"", "\"ProblemType\": \"qes\", \"Frequency\": 1000"},
          {"\"sigma\": 5.8e7", "\"sigma\": 1e-3, \"eps_r\": 4"},
          {"\"sc\": {", "\"qes\": {"}})
        json.replace(json.find(from), std::string(from).size(), to);
    write_file(run.path() / "output/Kor.json", json);
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "qes"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Problem_type: QuasiElectrostatic"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
    EXPECT_FALSE(read_file(run.path() / "output/Kor0.korres").empty());
}

// The same bar of 35^3 cubes (46 656 points, above the shared size) on two
// ranks: they assemble their own blocks, said once, and the saved
// potential is the one-process run's to the file's printed digits, linear
// in z at both.
TEST(Runnex, ThreeDimensionalQuasiElectrostaticsIsSharedOnTwoRanks)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_bar_3d(*run, 35);
        std::string json = read_file(run->path() / "output/Kor.json");
        for (const auto& [from, to] :
             {std::pair{"\"ProblemType\": \"sc\"", "\"ProblemType\": \"qes\", \"Frequency\": 1000"},
              {"\"sigma\": 5.8e7", "\"sigma\": 1e-3, \"eps_r\": 4"},
              {"\"sc\": {", "\"qes\": {"}})
            json.replace(json.find(from), std::string(from).size(), to);
        write_file(run->path() / "output/Kor.json", json);
    }
    expect_alone_and_shared(one.path(), two.path(), {"--quiet", "3d", "output/Kor", "qes"}, 600);
    const std::vector<double> z = node_heights(read_file(one.path() / "output/Kor.prbmsh"));
    // The "id ( re im )" entries of the first complex nodal block (zeros
    // left out), by point id.
    const auto potentials = [&z](const fs::path& korres) {
        const std::string text = read_file(korres);
        const std::string header = "\nNODAL_COMPLEX\n";
        std::vector<std::complex<double>> values(z.size());
        const std::size_t at = text.find(header);
        if (at == std::string::npos)
            return std::vector<std::complex<double>>{};
        std::istringstream in(text.substr(at + header.size()));
        std::string word, open, close;
        double re = 0.0, im = 0.0;
        while (in >> word) {
            if (word == "\\") // a continued line
                continue;
            char* end = nullptr;
            const unsigned long id = std::strtoul(word.c_str(), &end, 10);
            if (*end != '\0' || !(in >> open >> re >> im >> close) || open != "(" || close != ")" ||
                id >= values.size())
                break;
            values[id] = {re, im};
        }
        return values;
    };
    const std::vector<std::complex<double>> own = potentials(one.path() / "output/Kor0.korres");
    const std::vector<std::complex<double>> shared = potentials(two.path() / "output/Kor0.korres");
    ASSERT_EQ(own.size(), z.size());
    ASSERT_EQ(shared.size(), own.size());
    for (std::size_t id = 0; id < own.size(); ++id) {
        EXPECT_LT(std::abs(own[id] - 1e-3 * z[id] / 10.0), 1e-11) << "node " << id;
        EXPECT_LT(std::abs(shared[id] - own[id]), 1e-12) << "node " << id;
    }
}

// Two layers of the bar (lower sigma 1e-6 S/m, eps_r 4; upper 5e-6 S/m,
// eps_r 2) between 0 V at z = 0 and 1 V at z = 10 mm, n x A = 0 on the side
// walls, at 10 kHz: "*darwin" gives the quasi-static divider at the
// interface, phi = y2 / (y1 + y2) with y = sigma + j omega eps (the
// inductive part is of order omega mu sigma a^2, 1e-15 here).
void write_darwin_layers(const RunFolder& run, int cells = 2)
{
    voluna_test::write_box_domains_prbmsh(
        (run.path() / "output/Kor.prbmsh").string(), cells, 10.0,
        [cells](int, int, int k) { return 2 * k < cells ? 1 : 2; });
    write_file(run.path() / "output/Kor.json", voluna_test::darwin_layers_json());
}

// The primal solution file of a run (empty when none).
std::string primal_solution_of(const RunFolder& run)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.path()))
        if (entry.path().filename().string().ends_with("_primal_solution"))
            return read_file(entry.path());
    return {};
}

// The layers' potentials at their interface (z = 5 mm) against the
// divider, to 1e-3 of it; the count of interface nodes.
int expect_divider_at_interface(const RunFolder& run)
{
    // The complex nodal block of the primal solution file: " id re im" entries.
    const std::string primal = primal_solution_of(run);
    const std::string header = "NodalSolution1 (nodal dof)\n";
    const std::size_t at = primal.find(header);
    EXPECT_NE(at, std::string::npos) << primal.substr(0, 300);
    if (at == std::string::npos)
        return 0;
    std::istringstream in(primal.substr(at + header.size()));
    std::vector<std::optional<std::complex<double>>> phi;
    std::string word;
    while (in >> word) {
        if (word == "\\")
            continue;
        char* end = nullptr;
        const long id = std::strtol(word.c_str(), &end, 10);
        double re = 0.0, im = 0.0;
        if (*end != '\0' || id < 0 || !(in >> re >> im))
            break;
        if (phi.size() <= static_cast<std::size_t>(id))
            phi.resize(id + 1);
        phi[id] = std::complex<double>(re, im);
    }
    const double omega = 2.0 * M_PI * 1e4, eps0 = 8.8541878176e-12;
    const std::complex<double> y1(1e-6, omega * 4.0 * eps0), y2(5e-6, omega * 2.0 * eps0);
    const std::complex<double> divider = y2 / (y1 + y2);
    const std::vector<double> z = node_heights(read_file(run.path() / "output/Kor.prbmsh"));
    int interface = 0;
    for (std::size_t id = 0; id < z.size(); ++id) {
        if (std::fabs(z[id] - 5.0) > 1e-9)
            continue;
        const bool held = id < phi.size() && phi[id].has_value();
        EXPECT_TRUE(held) << id;
        if (held) {
            EXPECT_LT(std::abs(*phi[id] - divider), 1e-3 * std::abs(divider))
                << id << " " << phi[id]->real() << " " << phi[id]->imag();
        }
        ++interface;
    }
    return interface;
}

TEST(Runnex, ThreeDimensionalDarwinLayersGiveTheQuasiStaticDivider)
{
    RunFolder run;
    write_darwin_layers(run);
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "*darwin"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(" Frequency: 1.000000e+04"), std::string::npos) << o.out;
    EXPECT_EQ(expect_divider_at_interface(run), 9);
}

// A Darwin system that MUMPS cannot factorise (the permittivity and
// conductivity 1e-320 vanish in the element matrices) maps nothing and ends
// the run with the failed-solve status.
TEST(Runnex, ThreeDimensionalDarwinFailedSolveExitsWithTwo)
{
    RunFolder run;
    voluna_test::write_box_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 10.0);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "void", "Unit": "mm", "ProblemType": "*darwin",
        "Frequency": 1e4,
        "Domain": {"num": 1, "items": [
            {"id": 1, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
        "Material": {"num": 1, "items": [{"name": "none", "id": 1, "sigma": 1e-320, "eps_r": 1e-320}]},
        "*darwin": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": 2, "items": [
            {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ElecScalP_v_ground", "v_type": "scalar const", "value": 0.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "ElecScalP_v_plate", "v_type": "scalar const", "value": 1.0}}]}}})");
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "*darwin"});
    EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
    EXPECT_NE(o.out.find("Error: "), std::string::npos) << o.out;
    EXPECT_TRUE(primal_solution_of(run).empty());
}

// The layers on two ranks: the one-process primal solution, byte for byte.
TEST(Runnex, ThreeDimensionalDarwinOnTwoRanksWritesTheOneRankSolution)
{
    RunFolder one, two;
    write_darwin_layers(one);
    write_darwin_layers(two);
    const Outcome alone = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "*darwin"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome o =
        run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "*darwin"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos) << o.out;
    const std::string primal = primal_solution_of(one);
    EXPECT_FALSE(primal.empty());
    EXPECT_EQ(primal_solution_of(two), primal);
}

// The layers in 22^3 cubes (above the order from which the ranks share a
// solve): on two ranks both ranks assemble the Darwin system, said once,
// and both runs give the divider at all 529 interface nodes.
TEST(Runnex, ThreeDimensionalDarwinIsSharedOnTwoRanks)
{
    RunFolder one, two;
    write_darwin_layers(one, 22);
    write_darwin_layers(two, 22);
    expect_alone_and_shared(one.path(), two.path(), {"--quiet", "3d", "output/Kor", "*darwin"},
                            600);
    EXPECT_EQ(expect_divider_at_interface(one), 529);
    EXPECT_EQ(expect_divider_at_interface(two), 529);
}

// The 3-D road solves on rank 0 alone: under mpirun it says so once and
// ends every rank with the one-process exit code.
TEST(Runnex, ThreeDimensionsUnderMpirunRunOnRankZero)
{
    RunFolder run;
    write_box_3d(run);
    const Outcome o = run_runnex_ranks(run.path(), 2, {"--quiet", "3d", "output/Kor", "es"}, 300);
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos) << o.out;
    const std::string line = "rank 0 reads and solves the 3-D problem";
    const std::size_t first = o.out.find(line);
    EXPECT_NE(first, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(line, first + 1), std::string::npos) << o.out;
}

// A permittivity that passes the reader (above 0) but vanishes in the
// element matrices (1e-320 times eps0 is 0 in doubles) makes the system
// singular: MUMPS fails, nothing is mapped and the run ends with a status,
// through the wrapper and the free entry alike, without the success marker
// (the backend takes it for a solved run) and without a result file.
TEST(Runnex, ThreeDimensionalFailedSolveExitsWithTwo)
{
    for (const bool free_entry : {false, true}) {
        SCOPED_TRACE(free_entry ? "free entry" : "run wrapper");
        RunFolder run;
        write_box_3d(run, 2, "1e-320");
        std::vector<std::string> args = {"3d", "output/Kor", "es"};
        if (free_entry)
            args.insert(args.begin(), "--free");
        const Outcome o = run_runnex(run.path(), args);
        EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
        EXPECT_NE(o.out.find("Error: "), std::string::npos) << o.out;
        EXPECT_NE(o.err.find("status"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
        // The inputs and the system's log.
        for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh" || name == "Kor.log") << name;
        }
    }
}

// Quiet or not, SIGTERM ends a run cleanly: the library stops at its next
// checkpoint (no solution is saved) and runnex returns 128 + SIGTERM. A
// quiet run prints nothing before its solve ends; it is signalled once its
// log is written, as its reading starts.
TEST(Runnex, SigtermDuringAThreeDimensionalSolveEndsCleanly)
{
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "printing");
        RunFolder run;
        write_box_3d(run, 28); // a solve of about a second: time to signal
        const Outcome o =
            quiet ? run_runnex_signalled_at_file(run.path(), {"--quiet", "3d", "output/Kor", "es"},
                                                 "output/Kor.log")
                  : run_runnex(run.path(), {"3d", "output/Kor", "es"},
                               "[progress] Variable management ...");
        EXPECT_EQ(o.exit_code, 128 + SIGTERM) << o.out << o.err;
        if (!quiet) {
            EXPECT_NE(o.out.find("[progress] Aborted!"), std::string::npos) << o.out;
        }
        EXPECT_NE(o.err.find("runnex: the run was cancelled (signal 15)"), std::string::npos)
            << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
        EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
    }
}

TEST(Runnex, ThreeDimensionalReaderErrorsAreLibraryExceptions)
{
    RunFolder run;
    const Outcome no_mesh = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    EXPECT_EQ(no_mesh.exit_code, 3) << no_mesh.err;
    EXPECT_NE(no_mesh.err.find("code 1050017"), std::string::npos) << no_mesh.err;

    write_box_3d(run);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "box", "Unit": "mm", "ProblemType": "es",
        "Domain": {"num": 0}, "Material": {"num": 0}, "es": {}})");
    const Outcome unreadable = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    EXPECT_EQ(unreadable.exit_code, 3) << unreadable.err;
    EXPECT_EQ(unreadable.out.find(kSolvedLine), std::string::npos);

    // A required key missing is the reader's error naming it, not the JSON
    // library's "any other failure".
    write_file(run.path() / "output/Kor.json", R"({"title": "box", "ProblemType": "es",
        "Domain": {"num": 0}, "Material": {"num": 0}, "es": {}})");
    const Outcome no_unit = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    EXPECT_EQ(no_unit.exit_code, 3) << no_unit.err;
    EXPECT_NE(no_unit.out.find("Error: the problem document has no \"Unit\" key"),
              std::string::npos)
        << no_unit.out;
    EXPECT_NE(no_unit.err.find("code 1050046"), std::string::npos) << no_unit.err;
}

// An unknown 3-D code is a usage error naming the code, whether or not its
// document could be read; nothing is solved or saved.
TEST(Runnex, UnknownThreeDimensionalCodeIsAUsageError)
{
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "a readable document" : "an unreadable document");
        RunFolder run;
        write_box_3d(run);
        if (!readable)
            write_file(run.path() / "output/Kor.json", R"({"title": "box", "Domain": {"num": 0}})");
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "qmsx"});
        EXPECT_EQ(o.exit_code, 1) << o.out << o.err;
        EXPECT_NE(o.err.find("runnex: unknown problem code \"qmsx\" for 3d"), std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("usage: runnex"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
        EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
    }
}

// Material values that no material has, and tensor properties of another
// length than 1, 3 or 9, are refused by the 3-D reader too, naming the
// material and the property; a conductivity of 0 is an insulator.
TEST(Runnex, ThreeDimensionalMaterialValuesThatCannotBeRightAreRefused)
{
    struct Case {
        const char* eps_r;   // the material's properties after "eps_r":
        const char* refused; // the reader's text, or null when the run solves
    };
    const Case cases[] = {
        {"0", "material \"air\": eps_r = 0 must be above 0"},
        {"-2", "material \"air\": eps_r = -2 must be above 0"},
        {"[1.0, -1.0, 1.0]", "material \"air\": eps_r = -1 must be above 0"},
        {"[1, 0, 0, 0, 1, 0, 0, 0, 0]", "material \"air\": eps_r = 0 must be above 0"},
        {"1, \"mu_r\": 0.0", "material \"air\": mu_r = 0 must be above 0"},
        {"1, \"mu_r\": [1.0, 1.0, -3.0]", "material \"air\": mu_r = -3 must be above 0"},
        {"1, \"sigma\": -0.001", "material \"air\": sigma = -0.001 must be at least 0"},
        {"1, \"k\": 0.0", "material \"air\": k = 0 must be above 0"},
        {"[1, 2]", "material \"air\": the length of eps_r should be 1,3 or 9, not 2"},
        {"1, \"mu_r\": [1000, 1000]",
         "material \"air\": the length of mu_r should be 1,3 or 9, not 2"},
        {"1, \"sigma\": [1, 2, 3, 4]",
         "material \"air\": the length of sigma should be 1,3 or 9, not 4"},
        {"1, \"k\": [20, 20]", "material \"air\": k must be one number (2 entries given)"},
        {"1, \"sigma\": 0.0", nullptr},
        {"[2, 0.5, 0, 0.5, 2, 0, 0, 0, 2]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eps_r);
        RunFolder run;
        write_box_3d(run, 2, c.eps_r);
        expect_refused_at_read(run_runnex(run.path(), {"3d", "output/Kor", "es"}), c.refused);
        if (c.refused) {
            EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
        }
    }
}

// An unknown code is a usage error naming the code.
TEST(Runnex, UnknownCodeIsAUsageError)
{
    RunFolder run;
    write_capacitor(run);
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "fcc"});
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err.find("runnex: unknown problem code \"fcc\""), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("usage: runnex"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
}

// A code that names another problem than the document's is refused before
// anything is solved: the "es" capacitor run as "ms" or "qms" leaves no
// solution and no VTK file.
TEST(Runnex, CodeThatIsNotTheDocumentsProblemIsRefused)
{
    for (const char* code : {"ms", "qms", "hcs"}) {
        SCOPED_TRACE(code);
        RunFolder run;
        write_capacitor(run);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", code});
        EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
        EXPECT_NE(o.out.find(std::string("Error: the problem code \"") + code +
                             "\" does not match the document's \"ProblemType\" \"es\""),
                  std::string::npos)
            << o.out;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
        for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh") << name;
        }
    }
}

TEST(Runnex, MissingProblemFilesGiveALibraryException)
{
    RunFolder run;
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 3);
    EXPECT_NE(o.err.find("library exception type"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
}

TEST(Runnex, CapacitorSolvesToTheParallelPlateEnergy)
{
    RunFolder run;
    write_capacitor(run);
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
    // W' = eps0 V^2 w / (2 d) with w = 10 mm, d = 2 mm, V = 1 V. The linear
    // field is exact on P1 elements; the line prints 7 digits.
    const double expected = 0.5 * kEps0 * 1.0 * 10.0 / 2.0;
    EXPECT_NEAR(printed_energy(o.out, "vacuum"), expected, 1e-6 * expected);
    // The host objects were passed: progress, log and the end messages.
    EXPECT_NE(o.out.find("[progress] Starting output/Kor"), std::string::npos);
    EXPECT_NE(o.out.find("[log] FEMSOLVER2D parser done"), std::string::npos);
    EXPECT_NE(o.out.find("[progress] Completed!"), std::string::npos);
    EXPECT_EQ(o.out.find("error = nan"), std::string::npos);
}

TEST(Runnex, CapacitorPotentialAndSolutionFile)
{
    RunFolder run;
    write_capacitor(run, 10, 2);
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    EXPECT_EQ(
        korres.rfind(
            "VERSION {V2.0}\n\nVTYPE {NODAL_REAL 1}\nNrDOF {33}\nVAR {Electric_Potential(v)} 1\n",
            0),
        0u)
        << korres.substr(0, 120);
    // Rows of 11 nodes at y = 0, 1, 2 mm carry 0, 1/2 and 1 V: the linear
    // potential is exact on P1 elements, up to the 8 digits of the file.
    const std::vector<double> v = korres_nodal_values(korres);
    ASSERT_EQ(v.size(), 33u);
    for (int id = 0; id < 33; ++id)
        EXPECT_NEAR(v[id], 0.5 * (id / 11), 1e-8) << "node " << id;
}

// The capacitor's plates as two ports, in the formulation given: C' =
// eps0 w / d (exact in P1 in both) in fF per metre. "both" writes the
// primal, dual and mean matrices; "dual" writes none, and its energy per
// port (1 V) is C' / 2. With the sides grounded as well, the electrodes
// meet at the corners, where the dual cannot split their charges: the run
// says so and fails.
TEST(Runnex, CapacitanceExtractionInTheDualAndBothFormulations)
{
    const double c = kEps0 * 10.0 / 2.0 * 1e15; // fF per metre of depth
    const std::string ports = R"("PortList": {"num": 2, "items": [
      {"C_Port": {"name": "ground", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [1], "panel_id_1": 3}},
      {"C_Port": {"name": "plate", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [3], "panel_id_1": 1}}]},
    )";
    const std::string sides = R"(,
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "side", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "side", "v_type": "scalar const", "value": 0.0}})";
    const struct {
        const char* formulation;
        bool grounded_sides;
        int exit_code;
    } cases[] = {{"both", false, 0}, {"dual", false, 0}, {"both", true, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.formulation) + (k.grounded_sides ? ", grounded sides" : ""));
        std::string text = capacitor_json();
        text.replace(text.find(R"("Boundary Condition")"), 0, ports);
        const std::string description = R"("Problem Description": {)";
        text.replace(text.find(description) + description.size(), 0,
                     std::string(R"("Formulation": {"type": ")") + k.formulation + R"("}, )");
        if (k.grounded_sides) {
            const std::string two = R"("Boundary Condition": {"num": 2)";
            text.replace(text.find(two), two.size(), R"("Boundary Condition": {"num": 4)");
            text.replace(text.rfind("}}]"), 2, "}}" + sides);
        }
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json", text);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
        ASSERT_EQ(o.exit_code, k.exit_code) << o.out << o.err;
        const std::string lumped = read_file(run.path() / "output/Kor_lumped_capacitance");
        if (k.grounded_sides) {
            EXPECT_NE(o.err.find("meet at point"), std::string::npos) << o.err;
            EXPECT_TRUE(lumped.empty());
            continue;
        }
        if (std::string(k.formulation) == "dual") {
            EXPECT_TRUE(lumped.empty());
            EXPECT_NEAR(printed_energy(o.out, "vacuum"), 0.5 * c * 1e-15, 1e-6 * c * 1e-15);
            continue;
        }
        // Three blocks of the four entries, each {c, -c, -c, c} to the
        // file's six digits.
        std::size_t at = 0;
        for (int block = 0; block < 3; ++block) {
            SCOPED_TRACE(block);
            at = lumped.find("LumpedSolution(" + std::to_string(block) + ")", at);
            ASSERT_NE(at, std::string::npos) << lumped;
            const std::vector<double> v = lumped_entries(lumped.substr(at));
            ASSERT_EQ(v.size(), 4u) << lumped;
            for (int e = 0; e < 4; ++e)
                EXPECT_NEAR(v[e], e == 0 || e == 3 ? c : -c, 1e-5 * c) << e;
            ++at;
        }
    }
}

namespace {

// The capacitor's plates as two ports in the formulation given, with the
// top plate's height as a sensitive parameter when asked.
std::string capacitor_ports_json(const std::string& formulation, bool sensitivity)
{
    std::string text = capacitor_json();
    std::string ports = R"("PortList": {"num": 2, "items": [
      {"C_Port": {"name": "ground", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [1], "panel_id_1": 3}},
      {"C_Port": {"name": "plate", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [3], "panel_id_1": 1}}]},
    )";
    if (sensitivity)
        ports += R"("Sensitive Parameter": {"num": 1, "items": [{"Panel_oriented": {"name": "gap",
      "num_panel_id": 1, "panel_id": [3], "Out_normal or not": 0, "Direction": [0, 1]}}]},
    )";
    text.replace(text.find(R"("Boundary Condition")"), 0, ports);
    const std::string description = R"("Problem Description": {)";
    text.replace(text.find(description) + description.size(), 0,
                 R"("Formulation": {"type": ")" + formulation + R"("}, )");
    return text;
}

} // namespace

// The extraction's port and sensitivity solutions are files the adjoint
// derivatives read back: run from a working directory of its own, the
// run leaves nothing there (the link paths' diagnostic mesh of the dual
// pass included); the files stand beside the problem's other results and
// the capacitance matrix is eps0 w / d.
TEST(Runnex, CapacitanceExtractionLeavesTheWorkingDirectoryAlone)
{
    const double c = kEps0 * 10.0 / 2.0 * 1e15; // fF per metre of depth
    for (const char* formulation : {"primal", "both"}) {
        SCOPED_TRACE(formulation);
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json", capacitor_ports_json(formulation, true));
        const fs::path cwd = run.path() / "cwd";
        fs::create_directories(cwd);
        const Outcome o = run_runnex(cwd, {"2d", (run.path() / "output/Kor").string(), "es"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        for (const auto& entry : fs::directory_iterator(cwd)) {
            const std::string name = entry.path().filename().string();
            if (name != "stdout.txt" && name != "stderr.txt") // the run's captured output
                ADD_FAILURE() << "left in the working directory: " << name;
        }
        for (const char* name :
             {"Kor_primal_solution_0", "Kor_primal_solution_1", "Kor_primal_solution_senstv_0_0",
              "Kor_primal_solution_senstv_1_0"})
            EXPECT_TRUE(fs::exists(run.path() / "output" / name)) << name;
        const bool both = std::string(formulation) == "both";
        EXPECT_EQ(fs::exists(run.path() / "output/Kor_dual_solution"), both);
        EXPECT_EQ(fs::exists(run.path() / "output/q_CUT.post.msh"), both);
        const std::string lumped =
            read_file(run.path() / (both ? "output/Kor_lumped_capacitance"
                                         : "output/Kor_primal_solution_lumped_capacitance"));
        const std::vector<double> v = lumped_entries(lumped);
        ASSERT_EQ(v.size(), 4u) << lumped;
        for (int e = 0; e < 4; ++e)
            EXPECT_NEAR(v[e], e == 0 || e == 3 ? c : -c, 1e-5 * c) << e;
        EXPECT_FALSE(
            lumped_entries(
                read_file(run.path() /
                          "output/Kor_primal_solution_lumped_capacitance_sensitivity_1st_0"))
                .empty());
    }
}

// The solution file a run saves is the one a later run's reload reads:
// Kor0 for "primal" and for "both" (which keeps its primal solution), Kor1
// for "dual". The free entry saves nothing, so its post-processing reloads
// the problem and restores the first run's file. For the primal solution
// the energy it finds is the one the first run's own post-processing
// found, the plates' eps0 V^2 w / (2 d) per metre of depth at 1 mm (the
// last port's solution: the plate at 1 V); the dual's file is found and
// read, and its energy refused (the file holds no flux function).
TEST(Runnex, ExtractionSolutionFileIsTheOneTheReloadReads)
{
    const double expected = 0.5 * kEps0 * 10.0 / 2.0 * 1e-3;
    const struct {
        const char* formulation;
        const char* korres;
        bool primal;
    } cases[] = {{"primal", "Kor0.korres", true},
                 {"dual", "Kor1.korres", false},
                 {"both", "Kor0.korres", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.formulation);
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json", capacitor_ports_json(k.formulation, false));
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
        const Outcome saved = run_runnex(run.path(), {"2d", "output/Kor", "es"});
        ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
        for (const auto& entry : fs::directory_iterator(run.path() / "output"))
            EXPECT_NE(entry.path().filename(), "Kor.korres");
        ASSERT_TRUE(fs::exists(run.path() / "output" / k.korres));
        const fs::path table = run.path() / "output/table_energy_POST1.txt";
        const double in_run = last_number(read_file(table));
        if (k.primal) {
            EXPECT_NEAR(in_run, expected, 1e-6 * expected);
        }
        fs::remove(table);
        const Outcome reloaded = run_runnex(run.path(), {"--free", "2d", "output/Kor", "es"});
        // The dual's file holds no flux function: its energy is refused.
        ASSERT_EQ(reloaded.exit_code, k.primal ? 0 : 6) << reloaded.out << reloaded.err;
        EXPECT_NE(reloaded.out.find("[log] Reload the problem..."), std::string::npos);
        ASSERT_EQ(fs::exists(table), k.primal);
        if (k.primal) {
            EXPECT_EQ(last_number(read_file(table)), in_run);
        }
    }
}

// A "both" run keeps its primal solution, which the dual pass had
// overwritten: the file it saves holds the primal run's values (the heat
// transient's last step included). Steady current is left out: its "both"
// leaves the h-oriented field of a Current source, as its own tests ask.
TEST(Runnex, BothFormulationsSaveThePrimalRunsSolution)
{
    const struct {
        const char* code;
        const char* material;
        const char* time;
    } cases[] = {
        {"es", R"("eps_r": 1.0)", ""},
        {"hcs", R"("k": 2.0)", ""},
        {"hct", R"("k": 2.0, "rho": 1000, "Cp": 1000)",
         R"(, "time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string saved[2];
        for (int k = 0; k < 2; ++k) {
            const char* formulation = k == 0 ? "primal" : "both";
            std::string text = capacitor_json();
            const auto replace = [&text](const std::string& from, const std::string& to) {
                const std::size_t at = text.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                text.replace(at, from.size(), to);
            };
            replace(R"("eps_r": 1.0)", c.material);
            replace(R"("ProblemType": "es",)", std::string(R"("ProblemType": ")") + c.code +
                                                   R"(",)" +
                                                   (*c.time ? R"( "TimeDependent": true,)" : ""));
            replace(R"("es": {"Problem Description": {)",
                    std::string(R"(")") + c.code +
                        R"(": {"Problem Description": {"Formulation": {"type": ")" + formulation +
                        R"("}, )");
            replace(R"({"type": "mumps"}})", std::string(R"({"type": "mumps"})") + c.time + "}");
            RunFolder run;
            write_capacitor(run, 10, 2);
            write_file(run.path() / "output/Kor.json", text);
            const Outcome o = run_runnex(run.path(), {"--quiet", "2d", "output/Kor", c.code});
            ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
            saved[k] = read_file(run.path() / "output/Kor0.korres");
        }
        EXPECT_FALSE(korres_nodal_values(saved[0], -1).empty());
        EXPECT_EQ(saved[1], saved[0]);
    }
}

namespace {

// The capacitor document with its "es" section given over to code, the
// material's properties, the formulation, the time stepping when given
// (the solver's "time" entry) and, when asked, the plates as ports.
std::string capacitor_in(const std::string& code, const std::string& material,
                         const std::string& formulation, bool ports, const std::string& time = "")
{
    std::string text = ports ? capacitor_ports_json(formulation, false) : capacitor_json();
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    if (!ports)
        replace(R"("Problem Description": {)",
                R"("Problem Description": {"Formulation": {"type": ")" + formulation + R"("}, )");
    replace(R"("eps_r": 1.0)", material);
    replace(R"("ProblemType": "es")", R"("ProblemType": ")" + code + R"(")" +
                                          (time.empty() ? "" : R"(, "TimeDependent": true)"));
    if (!time.empty())
        replace(R"({"type": "mumps"}})", R"({"type": "mumps"}, )" + time + "}");
    replace(R"("es": {"Problem Description")", R"(")" + code + R"(": {"Problem Description")");
    return text;
}

} // namespace

// The post-processing energy of a dual run integrates the dual field, the
// flux function's |D|^2 / (2 eps) (|q|^2 / (2 k) for the heat), as the
// primal run's integrates its potential: both give the plates'
// eps0 V^2 w / (2 d) (k dT^2 w / (2 d), the transient's dual included)
// per millimetre of depth, to the table's seven digits. The label-1 file holds the link fluxes but
// not the flux function, so after a reload the dual's energy is refused by name instead of read as
// zero. No run prints an error line.
TEST(Runnex, PostProcessingEnergyOfTheDualField)
{
    const double es = 0.5 * kEps0 * 10.0 / 2.0 * 1e-3;
    const double heat = 0.5 * 2.0 * 10.0 / 2.0 * 1e-3;
    constexpr const char* kEps = R"("eps_r": 1.0)";
    constexpr const char* kSteel = R"("k": 2.0, "rho": 1000, "Cp": 1000)";
    constexpr const char* kSteps =
        R"("time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})";
    const struct {
        const char* code;
        const char* formulation;
        bool ports;
        const char* material;
        const char* time;
        double expected;
    } cases[] = {
        {"es", "primal", false, kEps, "", es},    {"es", "dual", false, kEps, "", es},
        {"es", "dual", true, kEps, "", es},       {"hcs", "primal", false, kSteel, "", heat},
        {"hcs", "dual", false, kSteel, "", heat}, {"hct", "dual", false, kSteel, kSteps, heat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.formulation + (c.ports ? " ports" : ""));
        const bool dual = std::string(c.formulation) == "dual";
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json",
                   capacitor_in(c.code, c.material, c.formulation, c.ports, c.time));
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
        const Outcome solved = run_runnex(run.path(), {"2d", "output/Kor", c.code});
        ASSERT_EQ(solved.exit_code, 0) << solved.out << solved.err;
        // The dual's links end on the plates' border edges, which is no error.
        EXPECT_EQ(solved.out.find("ERROR"), std::string::npos) << solved.out;
        const fs::path table = run.path() / "output/table_energy_POST1.txt";
        EXPECT_NEAR(last_number(read_file(table)), c.expected, 1e-6 * c.expected);
        fs::remove(table);
        const Outcome reloaded = run_runnex(run.path(), {"--free", "2d", "output/Kor", c.code});
        if (!dual) {
            ASSERT_EQ(reloaded.exit_code, 0) << reloaded.out << reloaded.err;
            EXPECT_NEAR(last_number(read_file(table)), c.expected, 1e-6 * c.expected);
            continue;
        }
        EXPECT_EQ(reloaded.exit_code, 6) << reloaded.out << reloaded.err;
        EXPECT_NE(
            reloaded.out.find("Error: the energy of the dual formulation is not answered after a "
                              "reload: its solution file holds no flux function"),
            std::string::npos)
            << reloaded.out;
        EXPECT_FALSE(fs::exists(table));
    }
}

// Every other triangle of the capacitor filled with eps_r 9: on this mesh
// the primal potential stays linear (the arithmetic mean of eps, 5) and the
// dual flux stays uniform (the harmonic mean, 1.8), the two sides of the
// exact energy: the primal above it, the dual below.
TEST(Runnex, DualEnergyLiesBelowThePrimalOne)
{
    double energy[2] = {};
    for (int k = 0; k < 2; ++k) {
        const char* formulation = k == 0 ? "primal" : "dual";
        SCOPED_TRACE(formulation);
        RunFolder run;
        std::string mesh = grid_prbmsh(10, 2, 10.0, 2.0);
        for (int t = 1; t < 40; t += 2) {
            const std::string from = "  " + std::to_string(t) + " TRI3LIN 1 ";
            const std::size_t at = mesh.find(from);
            ASSERT_NE(at, std::string::npos) << t;
            mesh.replace(at, from.size(), "  " + std::to_string(t) + " TRI3LIN 2 ");
        }
        write_file(run.path() / "output/Kor.prbmsh", mesh);
        std::string text = capacitor_in("es", R"("eps_r": 1.0)", formulation, false);
        const auto replace = [&text](const std::string& from, const std::string& to) {
            const std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        replace(R"("Domain": {"num": 1, "items": [)",
                R"("Domain": {"num": 2, "items": [{"id": 2, "name": "filling", "materialID": 2, )"
                R"("is_force": false, "is_eddycurrent": false}, )");
        replace(R"("Material": {"num": 1, "items": [)",
                R"("Material": {"num": 2, "items": [{"name": "ceramic", "id": 2, "eps_r": 9.0}, )");
        write_file(run.path() / "output/Kor.json", text);
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        energy[k] = last_number(read_file(run.path() / "output/table_energy_POST1.txt"));
    }
    const double plates = 0.5 * kEps0 * 10.0 / 2.0 * 1e-3;
    EXPECT_NEAR(energy[0], 5.0 * plates, 1e-6 * 5.0 * plates);
    EXPECT_NEAR(energy[1], 1.8 * plates, 1e-6 * 1.8 * plates);
    EXPECT_LT(energy[1], energy[0]);
}

namespace {

// The VTK files of a run's field post-processing, by name.
std::map<std::string, std::string> field_files(const fs::path& output, const std::string& field)
{
    std::map<std::string, std::string> files;
    const std::string prefix = "Kor_" + field + "_POST1_";
    for (const auto& entry : fs::directory_iterator(output)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".vtk"))
            files[name] = read_file(entry.path());
    }
    return files;
}

} // namespace

// A dual run's record holds the flux function, which is no potential or
// temperature: those fields are refused by name. A primal run writes them
// (the plate's 1 V, the hot side's 1 K, at the top corner), and a "both"
// run, whose record keeps the primal solution, writes the same files.
TEST(Runnex, DualRunRefusesThePotentialFields)
{
    const struct {
        const char* code;
        const char* material;
        const char* time;
        const char* field;
    } cases[] = {
        {"es", R"("eps_r": 1.0)", "", "Potential"},
        {"hcs", R"("k": 2.0)", "", "Temp"},
        {"hct", R"("k": 2.0, "rho": 1000, "Cp": 1000)",
         R"("time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})", "Temp"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> primal;
        for (const std::string formulation : {"primal", "both", "dual"}) {
            SCOPED_TRACE(std::string(c.code) + " " + c.field + " " + formulation);
            RunFolder run;
            write_capacitor(run, 10, 2);
            write_file(run.path() / "output/Kor.json",
                       capacitor_in(c.code, c.material, formulation, false, c.time));
            write_file(
                run.path() / "output/postprocessing.json",
                std::string(R"({"postprocessing_1": {"type": "Field", "Field": {"name": ")") +
                    c.field + R"("}}})");
            const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", c.code});
            const std::map<std::string, std::string> written =
                field_files(run.path() / "output", c.field);
            if (formulation == "dual") {
                EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
                EXPECT_NE(o.out.find(std::string("Error: ") + c.field +
                                     " is not answered in the dual formulation: its record holds "
                                     "the flux function"),
                          std::string::npos)
                    << o.out;
                EXPECT_TRUE(written.empty());
                continue;
            }
            ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
            ASSERT_FALSE(written.empty());
            if (formulation == "primal") {
                for (const auto& [name, text] : written) {
                    SCOPED_TRACE(name);
                    ASSERT_NE(text.find("LOOKUP_TABLE"), std::string::npos) << text.substr(0, 400);
                    EXPECT_NEAR(last_number(text), 1.0,
                                1e-12); // the last point: the top right corner
                }
                primal = written;
                continue;
            }
            EXPECT_EQ(written, primal);
        }
    }
}

// The transient heat and the electro-quasistatic solves number no
// periodic slave, so a periodic pair (the capacitor's sides) would leave
// a singular system: it is refused by the entry, naming the problem code,
// in every formulation, before anything is solved or saved.
TEST(Runnex, PeriodicPairIsRefusedWhereNoSlaveIsNumbered)
{
    constexpr const char* kSteps =
        R"("time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})";
    const struct {
        const char* code;
        const char* formulation;
        const char* material;
        const char* refused;
    } cases[] = {
        {"hct", "primal", R"("k": 2.0, "rho": 1000, "Cp": 1000)",
         "Heat Transient solver: a \"hct\" problem"},
        {"hct", "dual", R"("k": 2.0, "rho": 1000, "Cp": 1000)",
         "Heat Transient solver: a \"hct\" problem"},
        {"qest", "primal", R"("eps_r": 1.0, "sigma": 1e-3)",
         "Electro Dynamic Transient solver: a \"qest\" problem"},
        {"qes", "primal", R"("eps_r": 1.0, "sigma": 1e-3)",
         "ElectroDynamic solver: a \"qes\" problem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.formulation);
        const bool steps = std::string(c.code) != "qes";
        std::string text =
            capacitor_in(c.code, c.material, c.formulation, false, steps ? kSteps : "");
        const std::string items = R"("Boundary Condition": {"num": 2, "items": [)";
        const std::size_t at = text.find(items);
        ASSERT_NE(at, std::string::npos);
        text.replace(
            at, items.size(),
            R"("Boundary Condition": {"num": 3, "items": [)"
            R"({"matching_boundary": {"name": "sides", "master": 4, "slave": 2, "sign": 1}}, )");
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json", text);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", c.code});
        EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
        EXPECT_NE(o.err.find(std::string(c.refused) +
                             " takes no periodic or anti-periodic pair (\"matching_boundary\")"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
        for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh") << name;
        }
    }
}

TEST(Runnex, UniformFieldInAMillimetreSquare)
{
    // A = B y with B = 1 T along x, y in m: A is 0 at the bottom and 1e-3 Wb/m
    // at the top of the 1 mm square, free on the sides. P1 is exact for a
    // linear A, so every cell carries B = (1, 0) T and the energy is
    // B^2 / (2 mu0) x 1 mm^2 = 0.397887357729738 J/m (printed to 7 digits).
    // Coordinates are written in mm; under "Unit": "m" the values are SI.
    RunFolder run;
    write_uniform_field_square(run, "m");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NEAR(printed_energy(o.out, "air"), 0.397887357729738, 1e-6 * 0.397887357729738);
    const auto B = vtk_cell_vectors(read_file(run.path() / "output/Kor.vtk"), "B");
    ASSERT_EQ(B.size(), 32u);
    for (const auto& [bx, by] : B) {
        EXPECT_NEAR(bx, 1.0, 1e-9); // rounding of the solve, printed to 7 digits
        EXPECT_NEAR(by, 0.0, 1e-9);
    }
    // A by row (5 nodes per row, rows 0.25 mm apart), the top row included.
    const std::vector<double> a = korres_nodal_values(read_file(run.path() / "output/Kor0.korres"));
    ASSERT_EQ(a.size(), 25u);
    for (int id = 0; id < 25; ++id)
        EXPECT_NEAR(a[id], 0.25e-3 * (id / 5), 1e-12) << "node " << id;
}

// The same square and a plate under tension given under "Unit": "mm" with
// SI values: the potential in Wb/m, the traction in Pa. The square carries
// B = (1, 0) T and 0.397887357729738 J/m as under "m". The 20 x 10 mm steel
// plate (E = 200 GPa, nu = 0.3) on rollers, pulled by 100 MPa on its right
// side, stores sigma^2 / (2 E) x 200 mm^2 = 5 J/m; its displacements are
// written in the model unit: the right side moves 1e-2 mm (sigma L / E).
TEST(Runnex, MillimetreProblemsTakeSIValues)
{
    RunFolder square;
    write_uniform_field_square(square, "mm");
    const Outcome field = run_runnex(square.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(field.exit_code, 0) << field.out << field.err;
    EXPECT_NEAR(printed_energy(field.out, "air"), 0.397887357729738, 1e-6 * 0.397887357729738);
    for (const auto& [bx, by] :
         vtk_cell_vectors(read_file(square.path() / "output/Kor.vtk"), "B")) {
        EXPECT_NEAR(bx, 1.0, 1e-9); // rounding of the solve, printed to 7 digits
        EXPECT_NEAR(by, 0.0, 1e-9);
    }

    RunFolder plate;
    write_file(plate.path() / "output/Kor.prbmsh", grid_prbmsh(4, 2, 20.0, 10.0));
    write_file(plate.path() / "output/Kor.json",
               R"({"title": "plate", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "steel", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "YoungsModulus": 2e11, "PoissonsRatio": 0.3}]},
  "ProblemType": "elst",
  "elst": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [{"SurfaceTraction": {"name": "pull", "value": [1e8, 0.0],
      "v_type": "vector const", "geo_type": "p", "geo_id": 2}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "y": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "left", "v_type": "scalar const", "x": 0.0}}]}}})");
    const Outcome elastic = run_runnex(plate.path(), {"2d", "output/Kor", "elst"});
    ASSERT_EQ(elastic.exit_code, 0) << elastic.out << elastic.err;
    EXPECT_NEAR(printed_energy(elastic.out, "steel"), 5.0, 1e-6 * 5.0);
    // "id ux uy" by node (5 per row, rows at y = 0, 5, 10 mm): ux = 1e-2 x / 20 mm.
    const std::string korres = read_file(plate.path() / "output/Kor0.korres");
    const std::size_t values = korres.find("\nNODAL_REAL\n");
    ASSERT_NE(values, std::string::npos);
    std::istringstream in(korres.substr(values + 12));
    for (int id = 0; id < 15; ++id) {
        int read_id = -1;
        double ux = 0.0, uy = 0.0;
        ASSERT_TRUE(in >> read_id >> ux >> uy) << "node " << id;
        ASSERT_EQ(read_id, id);
        EXPECT_NEAR(ux, 2.5e-3 * (id % 5), 1e-10) << "node " << id; // 8 digits of the file
        in >> std::ws;
        if (in.peek() == '\\')
            in.get();
    }
}

// Quiet, a run prints its own result, warning and error lines only; by
// default the host objects' and the libraries' lines come too, and the
// linear solver's statistics and trace lines only with --verbose.
TEST(Runnex, QuietPrintsOnlyTheRunsOwnLinesAndVerboseAddsTheSolversStatistics)
{
    RunFolder run;
    write_capacitor(run);
    // A Neumann condition's reference misses the mesh: a warning, and the
    // run still solves.
    write_file(run.path() / "output/Kor.json", capacitor_with_unmatched_neumann());
    const char* const kStatistics = "DMUMPS";
    const char* const kTrace = "fem_MSolver::Mumpsolver1360";
    const char* const kWarning = "Warning: the Neumann boundary condition \"side\"";

    const Outcome quiet = run_runnex(run.path(), {"--quiet", "2d", "output/Kor", "es"});
    ASSERT_EQ(quiet.exit_code, 0) << quiet.out << quiet.err;
    EXPECT_NE(quiet.out.find(kSolvedLine), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find(" energy = "), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find(kWarning), std::string::npos) << quiet.out;
    // Warnings only where they apply: the capacitor has no current terminal.
    EXPECT_EQ(quiet.out.find("only 2 current source"), std::string::npos) << quiet.out;
    for (const char* noise : {"[progress]", "[log]", "Timestamp ", "reading domain", "rank: 0",
                              kStatistics, kTrace, "*****"})
        EXPECT_EQ(quiet.out.find(noise), std::string::npos) << noise << "\n" << quiet.out;

    const Outcome normal = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(normal.exit_code, 0) << normal.out << normal.err;
    EXPECT_NE(normal.out.find("[progress]"), std::string::npos);
    EXPECT_NE(normal.out.find("reading domain"), std::string::npos);
    EXPECT_EQ(normal.out.find(kStatistics), std::string::npos) << normal.out;
    EXPECT_EQ(normal.out.find(kTrace), std::string::npos) << normal.out;

    const Outcome verbose = run_runnex(run.path(), {"--verbose", "2d", "output/Kor", "es"});
    ASSERT_EQ(verbose.exit_code, 0) << verbose.out << verbose.err;
    EXPECT_NE(verbose.out.find(kStatistics), std::string::npos);
    EXPECT_NE(verbose.out.find(kTrace), std::string::npos);
    EXPECT_NE(verbose.out.find("[progress]"), std::string::npos);

    // A refused run says why on its error stream, quiet or not.
    write_file(
        run.path() / "output/Kor.json",
        capacitor_json().replace(capacitor_json().find(R"("eps_r": 1.0)"), 12, R"("eps_r": -1.0)"));
    const Outcome refused = run_runnex(run.path(), {"--quiet", "2d", "output/Kor", "es"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_NE(refused.err.find("eps_r = -1 must be above 0"), std::string::npos) << refused.err;

    const Outcome both = run_runnex(run.path(), {"--quiet", "--verbose", "2d", "output/Kor", "es"});
    EXPECT_EQ(both.exit_code, 1);
    EXPECT_NE(both.err.find("usage: runnex"), std::string::npos);
}

TEST(Runnex, FreeEntryTakesTheSettingsFile)
{
    RunFolder run;
    write_capacitor(run);
    write_file(run.path() / "good.json",
               R"({"MatrixSolver": {"formula": 0, "iterlimit": 50, "tol": 1e-9}})");
    write_file(run.path() / "bad.json", R"({"MatrixSolver": {"formula": 2}})");
    const Outcome good =
        run_runnex(run.path(), {"--free", "--settings", "good.json", "2d", "output/Kor", "es"});
    EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("runFem2d\n"), std::string::npos);
    EXPECT_NE(good.out.find(kSolvedLine), std::string::npos);
    EXPECT_NE(good.out.find("[progress] Aborted! return 0"), std::string::npos);

    const Outcome bad =
        run_runnex(run.path(), {"--free", "--settings", "bad.json", "2d", "output/Kor", "es"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("status 1040004"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out.find(kSolvedLine), std::string::npos);
}

// Two entries after the solve, in the same process and in numeric order:
// the energy table (W' times sector number, thickness and the metre per
// model unit) and the field map with its outline. No .korres is needed
// beforehand: the pass folder holds only the request.
TEST(Runnex, PostProcessingEntriesRunAfterTheSolve)
{
    RunFolder run;
    write_capacitor(run);
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_2": {"type": "Field", "Field": {"name": "Mag_E"}},
                   "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::size_t marker = o.out.find(kSolvedLine);
    const std::size_t first = o.out.find("CFem2dRunWrapper::PostProcessingEntry");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(marker, first);

    // W' = eps0 V^2 w / (2 d) per metre; depth 1 mm (thickness 1 in "mm").
    const double expected = 0.5 * kEps0 * 10.0 / 2.0 * 1e-3;
    const std::string table = read_file(run.path() / "output/table_energy_POST1.txt");
    ASSERT_EQ(table.substr(0, 9), "energy\n1\n") << table;
    EXPECT_NEAR(std::strtod(table.c_str() + 9, nullptr), expected,
                1e-6 * expected); // "%e": 7 digits
    EXPECT_TRUE(fs::exists(run.path() / "output/Kor_Mag_E_POST2_0.vtk"));
    EXPECT_TRUE(fs::exists(run.path() / "output/Kor_Mag_E_POST2_0_Outline2D.vtk"));
}

// "DataTable" reads its probe points from the folder given on the command
// line: |E| = V / d = 1 V / 2 mm inside, zeros for the point outside.
TEST(Runnex, ProbeFolderFeedsTheDataTable)
{
    RunFolder run;
    write_capacitor(run);
    fs::create_directories(run.path() / "probes");
    write_file(run.path() / "probes/middle_line_E_field.txt", "5.0 1.0\n50.0 1.0\n");
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"type": "DataTable", "DataTable": {"name": "Mag_E"}}})");
    const Outcome o =
        run_runnex(run.path(), {"--probe-folder", "probes", "2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    std::istringstream table(read_file(run.path() / "output/table_Mag_E_POST1.txt"));
    std::string labels, counts;
    std::getline(table, labels);
    std::getline(table, counts);
    EXPECT_EQ(labels, "x  y  Mag_E  ");
    double x = 0, y = 0, e = 0;
    table >> x >> y >> e;
    EXPECT_NEAR(e, 500.0, 500.0 * 1e-6); // linear field, exact on P1; "%e" 7 digits
    table >> x >> y >> e;
    EXPECT_EQ(x, 50.0);
    EXPECT_EQ(e, 0.0);
}

// The free entry keeps nothing and saves no solution file: the entry
// reloads the problem, finds no solution to restore and fails after the
// marker.
TEST(Runnex, FreeEntryHasNoSolutionToPostProcess)
{
    RunFolder run;
    write_capacitor(run);
    write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run.path(), {"--free", "2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
    EXPECT_NE(o.out.find("[log] Reload the problem..."), std::string::npos);
    EXPECT_NE(o.err.find("code 1053004"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/table_energy_POST1.txt"));
}

// A request that fails reaches the exit code after the marker; the other
// entries still run and nothing of the failed one is left behind.
TEST(Runnex, FailedPostProcessingEntryExitsWithSix)
{
    RunFolder run;
    write_capacitor(run);
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"GlobalQuantity": {"name": "energy"}},
                   "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}},
                   "postprocessing_3": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Mag_B"}},
                   "postprocessing_4": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
    EXPECT_NE(o.err.find("entry 1: library exception type 10 code 2"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\"type\""), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("entry 3 failed with status 1"), std::string::npos) << o.err;
    // The entry and the quantity are named, and nothing says it succeeded.
    const std::size_t failure =
        o.out.find("Error: post-processing entry 3 (GlobalQuantity \"Mag_B\") failed");
    EXPECT_NE(failure, std::string::npos) << o.out;
    const std::size_t entry_start = o.out.rfind("CFem2dRunWrapper::PostProcessingEntry", failure);
    EXPECT_EQ(o.out.substr(entry_start, failure - entry_start).find("The vtk files are generated!"),
              std::string::npos)
        << o.out;
    EXPECT_FALSE(fs::exists(run.path() / "output/table_Mag_B_POST3.txt"));
    EXPECT_TRUE(fs::exists(run.path() / "output/table_Torque_POST2.txt"));
    EXPECT_TRUE(fs::exists(run.path() / "output/table_energy_POST4.txt"));
}

// A request file that is not JSON, or not a JSON object, fails the run
// after its solve (exit 4) naming the file and where the text stops being
// JSON; no request is evaluated and the solve's saved results stay: the run
// leaves what a run without the request leaves, file by file.
TEST(Runnex, BrokenRequestFileKeepsTheSolvesResults)
{
    struct Case {
        const char* request;
        const char* named;
    };
    const Case cases[] = {
        {"{\"postprocessing_1\": {\"type\": \"GlobalQuantity\",\n"
         "  \"GlobalQuantity\": {\"name\": \"energy\"}}",
         "the post-processing request output/postprocessing.json is not valid JSON: parse error "
         "at line 2, column 40: syntax error while parsing object - unexpected end of input; "
         "expected '}'"},
        {R"(["postprocessing_1"])",
         "the post-processing request output/postprocessing.json is not a JSON object"},
    };
    for (const char* dimension : {"2d", "3d"}) {
        const bool plane = std::string(dimension) == "2d";
        const auto write_problem = [&](const RunFolder& run) {
            if (plane)
                write_capacitor(run);
            else
                write_box_3d(run);
        };
        RunFolder reference;
        write_problem(reference);
        const Outcome solved = run_runnex(reference.path(), {dimension, "output/Kor", "es"});
        ASSERT_EQ(solved.exit_code, 0) << solved.out << solved.err;
        const std::vector<std::string> saved = files_but_the_log(reference.path() / "output");
        ASSERT_NE(std::find(saved.begin(), saved.end(), "Kor0.korres"), saved.end());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dimension) + ": " + c.request);
            RunFolder run;
            write_problem(run);
            write_file(run.path() / "output/postprocessing.json", c.request);
            const Outcome o = run_runnex(run.path(), {dimension, "output/Kor", "es"});
            EXPECT_EQ(o.exit_code, 4) << o.out << o.err;
            EXPECT_NE(o.out.find(kSolvedLine), std::string::npos) << o.out;
            EXPECT_NE(o.err.find(std::string("runnex: ") + c.named +
                                 "; no request was evaluated, the solve's results stay"),
                      std::string::npos)
                << o.err;
            std::vector<std::string> left = files_but_the_log(run.path() / "output");
            std::erase(left, "postprocessing.json");
            EXPECT_EQ(left, saved);
            for (const std::string& name : saved) {
                if (name != "Kor.json" && name != "Kor.prbmsh") {
                    EXPECT_EQ(read_file(run.path() / "output" / name),
                              read_file(reference.path() / "output" / name))
                        << name;
                }
            }
        }
    }
}

// A field map that cannot be written (a folder in its place, a full disk)
// fails its entry: runnex exits 6 after the marker, names the file, and the
// other entries still run.
TEST(Runnex, FieldFileThatCannotBeWrittenExitsWithSix)
{
    for (const bool full_disk : {false, true}) {
        SCOPED_TRACE(full_disk ? "a link to /dev/full" : "a folder");
        RunFolder run;
        write_capacitor(run);
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
                       "postprocessing_2": {"type": "Field", "Field": {"name": "Mag_E"}}})");
        const fs::path map = run.path() / "output/Kor_Mag_E_POST2_0.vtk";
        if (full_disk)
            fs::create_symlink("/dev/full", map);
        else
            fs::create_directory(map);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
        EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
        EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
        EXPECT_NE(o.out.find("Error: cannot create the VTK file output/Kor_Mag_E_POST2_0.vtk\n"),
                  std::string::npos)
            << o.out;
        EXPECT_NE(o.err.find("entry 2 failed with status 1"), std::string::npos) << o.err;
        EXPECT_TRUE(fs::exists(run.path() / "output/table_energy_POST1.txt"));
        EXPECT_EQ(fs::is_directory(map), !full_disk);
        EXPECT_FALSE(fs::is_symlink(map)) << "the partial file is removed";
    }
}

namespace {

// A 10 x 6 mm magnet in the middle of a 40 mm air box, 1 mm cells; region 2
// is the magnet and carries the force flag; boundary references 1 bottom,
// 2 right, 3 top, 4 left.
std::string magnet_prbmsh()
{
    constexpr int n = 40;
    std::ostringstream out;
    out.precision(17);
    out << "; magnet in air\nPRBMSH v1.0\nNode  {" << (n + 1) * (n + 1) << "}\n";
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            out << "  " << j * (n + 1) + i << "  " << i << "  " << j << "  0\n";
    out << "Element  {" << 2 * n * n << "}\n";
    int k = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = b + n + 1, d = a + n + 1;
            const int region = (i >= 15 && i < 25 && j >= 17 && j < 23) ? 2 : 1;
            const int bottom = j == 0 ? 1 : 0, right = i == n - 1 ? 2 : 0;
            const int top = j == n - 1 ? 3 : 0, left = i == 0 ? 4 : 0;
            out << "  " << k++ << " TRI3LIN " << region << "  " << a << " " << b << " " << c << "  "
                << bottom << " 0 " << right << "\n";
            out << "  " << k++ << " TRI3LIN " << region << "  " << a << " " << d << " " << c << "  "
                << left << " 0 " << top << "\n";
        }
    return out.str();
}

constexpr double kMagnetArea = 10.0 * 6.0; // mm^2
constexpr double kBoxHeight = 40.0;        // mm
constexpr double kRemanence = 1.2;         // T, 30 degrees from y towards x
constexpr double kMu0 = 4e-7 * 3.14159265358979323846;

// Without applied: A = 0 on the whole outline. With applied = a: A = 0 at
// the bottom, a at the top and the sides natural, so the box carries the
// uniform field Bx = a / height besides the magnet's own.
std::string magnet_json(int sectors, double thickness, const std::string& unit = "mm",
                        std::optional<double> applied = std::nullopt)
{
    // SI values (A/m, Wb/m) in every unit.
    const double m = kRemanence / kMu0;
    std::ostringstream out;
    out.precision(17);
    out << R"({"title": "magnet in air", "version": "v1.1", "Unit": ")" << unit
        << R"(", "nr_sym": )" << sectors << R"(, "thickness": )" << thickness << R"(,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
                                 {"id": 2, "name": "magnet", "materialID": 2, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "magnet", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": )"
        << (applied ? 2 : 4) << R"(, "items": [)";
    for (int ref = 1; ref <= 4; ++ref) {
        if (applied && (ref == 2 || ref == 4))
            continue;
        const double value = applied && ref == 3 ? *applied : 0.0;
        out << (ref > 1 ? ", " : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << ref
            << R"(, "name": "wall)" << ref << R"(", "v_type": "scalar const", "value": )" << value
            << "}}";
    }
    out << R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "magnet", "value": [)"
        << m * 0.5 << ", " << m * std::sqrt(0.75)
        << R"(], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
    return out.str();
}

// "name\n1\n<value>" of a value table.
double table_value(const fs::path& path, const std::string& name)
{
    const std::string text = read_file(path);
    const std::string head = name + "\n1\n";
    if (text.compare(0, head.size(), head) != 0)
        return std::nan("");
    return std::strtod(text.c_str() + head.size(), nullptr);
}

// The count after a legacy VTK keyword ("POINTS 1681 double", "CELLS 3200 12800").
long vtk_count(const std::string& text, const std::string& keyword)
{
    const std::size_t at = text.find("\n" + keyword + " ");
    return at == std::string::npos
               ? -1
               : std::strtol(text.c_str() + at + keyword.size() + 2, nullptr, 10);
}

} // namespace

// The backend's pass: the request holds "postprocessing_1" (the torque) and
// "postprocessing_2" (the flux density map); no .korres exists beforehand.
// The torque table scales with sector number and thickness, the map has the
// mesh's points and triangles, and the solve leaves Kor0.korres.
TEST(Runnex, MagnetTorqueTableAndFluxDensityMap)
{
    const std::string request =
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}},
        "postprocessing_2": {"type": "Field", "Field": {"name": "Mag_B"}}})";
    double torque[2] = {0.0, 0.0};
    const int sectors[2] = {1, 4};
    const double thickness[2] = {1.0, 2.5};
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        RunFolder run;
        write_file(run.path() / "output/Kor.prbmsh", magnet_prbmsh());
        write_file(run.path() / "output/Kor.json", magnet_json(sectors[r], thickness[r]));
        write_file(run.path() / "output/postprocessing.json", request);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_TRUE(fs::exists(run.path() / "output/Kor0.korres"));
        torque[r] = table_value(run.path() / "output/table_Torque_POST1.txt", "Torque");
        const std::string field = read_file(run.path() / "output/Kor_Mag_B_POST2_0.vtk");
        EXPECT_EQ(vtk_count(field, "POINTS"), 41 * 41);
        EXPECT_EQ(vtk_count(field, "CELLS"), 2 * 40 * 40);
        EXPECT_EQ(vtk_count(field, "POINT_DATA"), 41 * 41);
        EXPECT_TRUE(fs::exists(run.path() / "output/Kor_Mag_B_POST2_0_Outline2D.vtk"));
    }
    // The tilted magnet turns in its box; the table is the torque per metre
    // times sector number, thickness and 1e-3 m per mm ("%e": 7 digits).
    EXPECT_NE(torque[0], 0.0);
    EXPECT_NEAR(torque[1], 10.0 * torque[0], 1e-6 * std::fabs(10.0 * torque[0]));
}

// The same magnet in "m" units (the mesh's millimetres become metres, every
// value SI) inside the uniform field B0 = (a / height, 0). The torque is
// quadratic in the field: T(+a) - T(-a) = 2 S (M x B0)_z = -2 S My B0x, the
// couple of a uniform field on the magnet's moment whatever the box, and
// T(+a) + T(-a) = 2 T(0), since a uniform field alone turns no air.
TEST(Runnex, MagnetTorqueInAUniformFieldIsItsMomentCrossTheField)
{
    const double a = 0.004; // Wb/m: B0x = 0.1 T across the 0.04 m box
    const double applied[3] = {a, -a, 0.0};
    double torque[3];
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(testing::Message() << "top potential " << applied[r]);
        RunFolder run;
        write_file(run.path() / "output/Kor.prbmsh", magnet_prbmsh());
        write_file(run.path() / "output/Kor.json", magnet_json(1, 1.0, "m", applied[r]));
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}}})");
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        torque[r] = table_value(run.path() / "output/table_Torque_POST1.txt", "Torque");
    }
    const double area = kMagnetArea * 1e-6;                // m^2
    const double my = kRemanence / kMu0 * std::sqrt(0.75); // A/m
    const double b0x = a / (kBoxHeight * 1e-3);            // T
    const double couple = -area * my * b0x;                // N m per metre, about -4.96
    // The table's "%e" keeps 7 digits of values near 5; the discrete couple of
    // a field that P1 holds exactly is exact up to rounding.
    EXPECT_NEAR((torque[0] - torque[1]) / 2.0, couple, 1e-5 * std::fabs(couple));
    EXPECT_NEAR((torque[0] + torque[1]) / 2.0, torque[2], 1e-5 * std::fabs(couple));
    EXPECT_GT(std::fabs(torque[2]),
              0.1); // the box's own pull on the tilted magnet is not negligible
}

// Quiet or not, SIGTERM ends a run cleanly: runnex returns (no death by the
// signal) with 128 + SIGTERM after the library saw the cancel query and
// stopped its solve. A quiet run is signalled at the mesh warning its
// reading starts with.
TEST(Runnex, SigtermDuringASolveEndsCleanly)
{
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "printing");
        RunFolder run;
        write_capacitor(run, 400, 80); // a solve of about a second: time to signal
        const Outcome o = quiet ? run_runnex(run.path(), {"--quiet", "2d", "output/Kor", "es"},
                                             "Warning: there are no existing GModel object.")
                                : run_runnex(run.path(), {"2d", "output/Kor", "es"},
                                             "[log] FEMSOLVER2D parser done");
        EXPECT_EQ(o.exit_code, 128 + SIGTERM) << o.out << o.err;
        if (!quiet) {
            EXPECT_NE(o.out.find("[progress] Aborted!"), std::string::npos);
        }
        EXPECT_NE(o.err.find("runnex: the run was cancelled (signal 15)"), std::string::npos)
            << o.err;
        // The solve stopped before its energy.
        EXPECT_EQ(o.out.find(" energy = "), std::string::npos) << o.out;
    }
}

// A solve that fails is no success: a mesh whose two triangles have no
// area (a node moved onto another) makes MUMPS refuse the system; the run
// exits with 2 and an "Error:" line naming the phase, and writes no
// result file.
TEST(Runnex, FailedSolveExitsWithTwoAndWritesNoResults)
{
    RunFolder run;
    write_file(run.path() / "output/Kor.prbmsh", R"(PRBMSH v1.0
Node  {6}
  0  0  0  0
  1  5  0  0
  2  10  0  0
  3  0  2  0
  4  5  0  0
  5  10  2  0
Element  {4}
  0 TRI3LIN 1  0 1 4  1 0 0
  1 TRI3LIN 1  0 3 4  4 0 3
  2 TRI3LIN 1  1 2 5  1 0 2
  3 TRI3LIN 1  1 4 5  0 0 3
)");
    write_file(run.path() / "output/Kor.json", capacitor_json());
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
    EXPECT_NE(o.err.find("Error: the linear solve failed: status "), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
    for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh") << name;
    }
}

// Material values that no material has, and tensors of another length
// than 1, 3 or 9 (two entries are no anisotropic form), are refused at read,
// naming the material and the property; a conductivity of 0 is an insulator.
TEST(Runnex, MaterialValuesThatCannotBeRightAreRefused)
{
    struct Case {
        const char* properties; // the material's properties after its id
        const char* refused;    // the reader's text, or null when the run solves
    };
    const Case cases[] = {
        {R"("eps_r": 0.0)", "material \"vacuum\": eps_r = 0 must be above 0"},
        {R"("eps_r": -2.0)", "material \"vacuum\": eps_r = -2 must be above 0"},
        {R"("eps_r": [1.0, -1.0, 1.0])", "material \"vacuum\": eps_r = -1 must be above 0"},
        {R"("eps_r": 1.0, "mu_r": 0.0)", "material \"vacuum\": mu_r = 0 must be above 0"},
        {R"("eps_r": 1.0, "sigma": -0.001)",
         "material \"vacuum\": sigma = -0.001 must be at least 0"},
        {R"("eps_r": 1.0, "k": 0.0)", "material \"vacuum\": k = 0 must be above 0"},
        {R"("eps_r": [1.0, 1.0])",
         "material \"vacuum\": the length of eps_r should be 1,3 or 9, not 2"},
        {R"("eps_r": 1.0, "mu_r": [1000, 1000])",
         "material \"vacuum\": the length of mu_r should be 1,3 or 9, not 2"},
        {R"("eps_r": 1.0, "sigma": 0.0)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        RunFolder run;
        std::string json = capacitor_json();
        const std::string given = R"("eps_r": 1.0)";
        json.replace(json.find(given), given.size(), c.properties);
        write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(10, 2, 10.0, 2.0));
        write_file(run.path() / "output/Kor.json", json);
        expect_refused_at_read(run_runnex(run.path(), {"2d", "output/Kor", "es"}), c.refused);
    }
}

// A Neumann condition whose reference the mesh lacks is named by a warning
// and the run goes on (the capacitor's free sides carry no flux either);
// a Dirichlet condition's is refused (RunnexInputs).
TEST(Runnex, NeumannReferencesThatTheMeshLacksAreNamed)
{
    RunFolder run;
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(10, 2, 10.0, 2.0));
    write_file(run.path() / "output/Kor.json", capacitor_with_unmatched_neumann());
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Warning: the Neumann boundary condition \"side\" refers to boundary "
                         "reference 7, which the mesh does not have; it is ignored."),
              std::string::npos)
        << o.out;
}
