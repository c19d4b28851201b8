// The inductance matrix of two coaxial loops through runnex: closed copper
// loops of mean radius a = 1 m and square section c = 0.1 m, d = 1 m
// apart, each in two halves (the current solve's cuts need a seam between
// two domains) on a 24-sided grid, in a cylinder of air of radius 6 m and
// height 12 m whose walls are held: n x A = 0 for the vector potential
// (walls of no flux), phi = 0 for the scalar one (walls of iron). Each
// loop is an "L_Port" driven through its cross-section at phi = 0 (one
// panel, no second terminal). "ms" "dual" extracts the matrix by the
// reduced scalar potential, "both" by it and then by the vector
// potential; against Neumann's mutual inductance of two coaxial filaments,
// the thin ring of the loop's section and its resistance, alone and on
// two ranks.
// Mended: each port's current solve kept the previous port's cut values
// on the air's edges, so the second port's scalar potential also carried
// the first loop's cut (L22 and L12 came out 2.1 and 8.1 times their
// values).
#include "runnex_runs.h"

#include "cylinder_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kMu0 = 1.2566370614359e-6;                          // H/m, the materials' value
constexpr double kLoopRadius = 1.0, kSection = 0.1, kDistance = 1.0; // m
constexpr double kSigma = 1e6;                                       // S/m
constexpr int kPanels[2] = {11, 21};                                 // the loops' cross-sections

// Neumann's mutual inductance of two coaxial circular filaments of radii
// a and b at axial distance d: M = mu0 sqrt(a b) ((2 / k - k) K(k) - (2 /
// k) E(k)), k^2 = 4 a b / ((a + b)^2 + d^2).
double neumann_mutual(double a, double b, double d)
{
    const double k = std::sqrt(4.0 * a * b / ((a + b) * (a + b) + d * d));
    return kMu0 * std::sqrt(a * b) *
           ((2.0 / k - k) * std::comp_ellint_1(k) - 2.0 / k * std::comp_ellint_2(k));
}

// A thin ring of radius a whose current spreads uniformly over a section
// of geometric mean distance g: L = mu0 a (ln(8 a / g) - 2). A round wire
// of radius r has g = r exp(-1/4) (its internal term 1/4); a square of
// side c has ln g = ln c - 25/12 + pi/3 + ln(2)/3 (g = 0.44705 c).
double thin_ring_self(double a, double c)
{
    const double g = c * std::exp(-25.0 / 12.0 + std::numbers::pi / 3.0 + std::log(2.0) / 3.0);
    return kMu0 * a * (std::log(8.0 * a / g) - 2.0);
}

// The loops' resistance with the steady current's 1/r spread over the
// square section: 2 pi / (sigma c ln((a + c/2) / (a - c/2))).
double loop_resistance(double sigma)
{
    return 2.0 * std::numbers::pi /
           (sigma * kSection *
            std::log((kLoopRadius + 0.5 * kSection) / (kLoopRadius - 0.5 * kSection)));
}

void write_loops(const RunFolder& run, const std::string& formulation)
{
    const std::vector<double> r = {0.0, 0.3, 0.6,  0.8, 0.9, 0.95, 1.0, 1.05,
                                   1.1, 1.2, 1.45, 1.8, 2.4, 3.2,  4.4, 6.0};
    const std::vector<double> z = {-6.0,  -4.0, -2.7, -1.8,  -1.25, -0.9, -0.7, -0.6, -0.55, -0.5,
                                   -0.45, -0.4, -0.3, -0.12, 0.12,  0.3,  0.4,  0.45, 0.5,   0.55,
                                   0.6,   0.7,  0.9,  1.25,  1.8,   2.7,  4.0,  6.0};
    constexpr int kSides = 24;
    std::vector<double> phi;
    for (int j = 0; j < kSides; ++j)
        phi.push_back(2.0 * std::numbers::pi * j / kSides);
    // Loop l (0 below, 1 above) in the cells whose centre lies in its section.
    const auto loop_of = [&](int i, int k) {
        const double rc = 0.5 * (r[i] + r[i + 1]), zc = 0.5 * (z[k] + z[k + 1]);
        if (std::fabs(rc - kLoopRadius) > 0.5 * kSection)
            return -1;
        for (int l = 0; l < 2; ++l)
            if (std::fabs(zc - (l - 0.5) * kDistance) < 0.5 * kSection)
                return l;
        return -1;
    };
    voluna_test::write_cylinder_prbmsh((run.path() / "output/Kor.prbmsh").string(), r, phi, z,
                                       [&](int i, int j, int k) {
                                           const int l = loop_of(i, k);
                                           return l < 0 ? 1 : j < kSides / 2 ? 2 + l : 4 + l;
                                       },
                                       [&](int i, int j, int k, int side) {
                                           const int l = loop_of(i, k);
                                           const bool section = (j == 0 && side == 0) ||
                                                                (j == kSides - 1 && side == 1);
                                           return l >= 0 && section ? kPanels[l] : 0;
                                       });
    std::ostringstream json;
    json << R"({"title": "loops", "Unit": "m", "mode": 2, "ProblemType": "ms",
  "Domain": {"num": 5, "items": [
    {"id": 1, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "lower", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "upper", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "lower half", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 5, "name": "upper half", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )"
         << kSigma << R"(},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ms": {"Problem Description": {"Formulation": ")"
         << formulation << R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [)";
    for (int side = 1; side <= 3; ++side)
        json << (side > 1 ? "," : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << side
             << R"(, "name": "walls", "v_type": "scalar const", "value": 0.0}})";
    json << R"(]},
    "PortList": {"num": 2, "items": [)";
    for (int l = 0; l < 2; ++l)
        json << (l > 0 ? "," : "") << R"({"L_Port": {"name": ")" << (l == 0 ? "lower" : "upper")
             << R"(", "domain_id_0": )" << l + 2 << R"(, "domain_id_1": )" << l + 4
             << R"(, "num_panel_0_id": 1, "num_panel_1_id": 1, "panel_id_0": [)" << kPanels[l]
             << R"(], "panel_id_1": [-1]}})";
    json << "]}}}";
    write_file(run.path() / "output/Kor.json", json.str());
}

// The complex blocks of a lumped-solution file by header: each entry's
// (L, second value), row by row.
std::map<std::string, std::vector<std::complex<double>>> lumped_blocks(const std::string& text)
{
    std::map<std::string, std::vector<std::complex<double>>> blocks;
    std::istringstream in(text);
    std::string word;
    std::vector<std::complex<double>>* block = nullptr;
    while (in >> word) {
        if (word.find("Lumped") != std::string::npos) {
            block = &blocks[word];
            continue;
        }
        if (word == "\\" || block == nullptr)
            continue;
        double re = 0.0, im = 0.0;
        in >> re >> im;
        block->emplace_back(re, im);
    }
    return blocks;
}

// The run of formulation alone and on two ranks, both solved, the second
// saying that the extraction runs on rank 0, and their lumped-solution
// files the same: that file. With paraext, "paraext" of the same problem
// (the driver's extraction, which hands "dual" and "both" to the current
// sources) writes it too.
std::string run_loops(const std::string& formulation, bool paraext = false)
{
    SCOPED_TRACE(formulation);
    RunFolder one, two;
    write_loops(one, formulation);
    write_loops(two, formulation);
    const std::vector<std::string> args = {"3d", "output/Kor", "ms"};
    const Outcome alone = run_runnex(one.path(), args);
    EXPECT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome shared = run_runnex_ranks(two.path(), 2, args, 300);
    EXPECT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    EXPECT_NE(shared.out.find("Circuit extraction runs on rank 0; the other 1 ranks join"),
              std::string::npos)
        << shared.out;
    const fs::path name = "output/Kor_primal_solution_lumped_inductance";
    const std::string text = read_file(one.path() / name);
    EXPECT_EQ(read_file(two.path() / name), text);
    if (paraext) {
        fs::remove(one.path() / name);
        const Outcome driver = run_runnex(one.path(), {"3d", "output/Kor", "paraext"});
        EXPECT_EQ(driver.exit_code, 0) << driver.out << driver.err;
        EXPECT_EQ(read_file(one.path() / name), text);
    }
    return text;
}

// "both": the scalar pass ("LumpedComplexSolution(0)") and the vector pass
// ("(1)"), each a symmetric 2 x 2 matrix of (L, R) pairs. The scalar
// potential's energy bounds the field's from above, the vector
// potential's from below (the walls of iron and of no flux each push their
// own way): the self terms bracket the thin ring, measured +5.7 % and
// -6.5 % on this grid (+3.5 %, -4.1 % on cells of half the size round the
// loops), their mean within 0.4 %. The mutual terms measured +0.5 % and
// -2.8 % of Neumann's (the 24-sided polygon and the walls). A lost factor
// 2, a field of the wrong port or of both loops, or a pass that integrates
// the other pass's records fails these. The resistances are the loop's
// (measured +0.6 %: the coarse section's current bounds it from above),
// the mutual ones 0. 1e-5: the file's six digits.
TEST(RunnexLoopPorts, ScalarAndVectorPassesBracketTheThinRingAndNeumannsMutual)
{
    const std::map<std::string, std::vector<std::complex<double>>> blocks =
        lumped_blocks(run_loops("both"));
    ASSERT_EQ(blocks.size(), 2u);
    const double M = neumann_mutual(kLoopRadius, kLoopRadius, kDistance);
    const double L = thin_ring_self(kLoopRadius, kSection);
    const double R = loop_resistance(kSigma);
    double self[2] = {0.0, 0.0}, mutual[2] = {0.0, 0.0};
    for (const int pass : {0, 1}) {
        const std::string header = "LumpedComplexSolution(" + std::to_string(pass) + ")";
        SCOPED_TRACE(header);
        ASSERT_EQ(blocks.count(header), 1u);
        const std::vector<std::complex<double>>& e = blocks.at(header);
        ASSERT_EQ(e.size(), 4u);
        EXPECT_NEAR(e[1].real(), e[2].real(), 1e-5 * e[1].real());
        EXPECT_NEAR(e[0].real(), e[3].real(), 1e-3 * e[0].real()); // the mirrored loops
        EXPECT_NEAR(e[1].real(), M, 0.04 * M);
        for (const int k : {0, 3}) {
            EXPECT_NEAR(e[k].real(), L, 0.08 * L);
            EXPECT_NEAR(e[k].imag(), R, 0.01 * R);
        }
        EXPECT_LT(std::fabs(e[1].imag()), 1e-6 * R);
        self[pass] = e[0].real();
        mutual[pass] = e[1].real();
    }
    EXPECT_GT(self[0], L);
    EXPECT_LT(self[1], L);
    EXPECT_NEAR(0.5 * (self[0] + self[1]), L, 0.01 * L);
    EXPECT_GT(mutual[0], mutual[1]);
    EXPECT_NEAR(0.5 * (mutual[0] + mutual[1]), M, 0.02 * M);
}

// "dual" runs the scalar pass alone: its block, as "both" wrote it; so
// does "paraext" of the same problem (before, the driver refused "dual").
TEST(RunnexLoopPorts, DualWritesTheScalarPassAlone)
{
    const std::string dual = run_loops("dual", true);
    const std::string both = run_loops("both");
    const std::string header = "LumpedComplexSolution(0)";
    ASSERT_EQ(dual.rfind(header + "\n", 0), 0u) << dual;
    EXPECT_EQ(dual.find("LumpedComplexSolution(1)"), std::string::npos) << dual;
    EXPECT_EQ(both.substr(0, both.find("LumpedComplexSolution(1)")), dual);
}

} // namespace
