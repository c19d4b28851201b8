// runnex end to end in 3-D: plate capacitors, steady currents, direct
// currents, quasi-electrostatics and Darwin layers, alone and on two ranks.
#include "runnex_cases.h"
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
