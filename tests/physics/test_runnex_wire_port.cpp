// The inductance of a round wire's port through runnex: a copper wire of
// radius a = 1 m on a 16-sided section in a ring of air out to b = 1.5 m,
// 1 m long in 12 layers, n x A = 0 on the outer surface and on both ends,
// whose faces on the wire are the port's terminals. The magnetostatic
// extraction ("ms", "L_Port") and the eddy-current one at 1 mHz ("qms",
// "RL_Port") against each other and against the coax with a thin return,
// L' = mu0 / (2 pi) (ln(b / a) + 1 / 4) per metre of the length the
// extractions keep (a layer at each terminal is left out), alone and on two
// ranks.
// Mended: the magnetostatic pass grounded the conductor's cells beside the
// terminals' links, which ran along the wire: a grounded strip from end to
// end that took its share of the current and returned the rest, so "ms"
// gave 0.66 of "qms" (and of the closed form).
#include "runnex_runs.h"

#include "cylinder_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kA = 1.0, kB = 1.5, kLength = 1.0; // m
constexpr int kLayers = 12, kSides = 16;
constexpr int kFirstTerminal = 7, kSecondTerminal = 8;

void write_wire(const RunFolder& run, const std::string& code)
{
    const std::vector<double> r = {0.0, 0.4, 0.7, 0.9, kA, kB};
    const int wire_cells = static_cast<int>(r.size()) - 2;
    std::vector<double> phi, z;
    for (int j = 0; j < kSides; ++j)
        phi.push_back(2.0 * std::numbers::pi * j / kSides);
    for (int k = 0; k <= kLayers; ++k)
        z.push_back(kLength * k / kLayers);
    voluna_test::write_wire_prbmsh((run.path() / "output/Kor.prbmsh").string(), r, phi, z,
                                   wire_cells, kFirstTerminal, kSecondTerminal);
    const bool eddy = code == "qms";
    std::ostringstream json;
    json << R"({"title": "wire", "Unit": "m", "mode": 2, "ProblemType": ")" << code << R"(",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "wire", "materialID": 1, "is_force": false, "is_eddycurrent": )"
         << (eddy ? "true" : "false") << R"(},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1e6},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  ")" << code
         << R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct")"
         << (eddy ? R"(, "Frequency": 1e-3)" : "") << R"(}},
    "Boundary Condition": {"num": 3, "items": [)";
    for (int side = 1; side <= 3; ++side)
        json << (side > 1 ? "," : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << side
             << R"(, "name": "walls", "v_type": "scalar const", "value": 0.0}})";
    json << R"(]},
    "PortList": {"num": 1, "items": [
      {")"
         << (eddy ? "RL_Port" : "L_Port")
         << R"(": {"name": "wire", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                   "num_panel_1_id": 1, "panel_id_0": [7], "panel_id_1": [8]}}]}}})";
    write_file(run.path() / "output/Kor.json", json.str());
}

// The port's L (H) from the lumped file of a run of code, alone and on two
// ranks (the same file).
double wire_inductance(const std::string& code)
{
    SCOPED_TRACE(code);
    const fs::path name = code == "qms" ? "output/Kor_primal_solution_lumped_resistance_inductance"
                                        : "output/Kor_primal_solution_lumped_inductance";
    RunFolder one, two;
    write_wire(one, code);
    write_wire(two, code);
    const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", code});
    EXPECT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", code}, 300);
    EXPECT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    const std::string text = read_file(one.path() / name);
    EXPECT_EQ(read_file(two.path() / name), text);
    // The block's one entry: index, L, the second value.
    std::istringstream in(text.substr(text.find('\n') + 1));
    std::string index;
    double L = 0.0;
    in >> index >> L;
    return L;
}

// At 1 mHz (omega L / R about 1e-8) the eddy-current inductance is the
// magnetostatic one: 0.5 % (measured equal to the file's six digits; the
// fault gave 0.66). Against the closed form of the kept length 3 %: the
// field round the left-out layers and the 16-sided section (measured 1.0 %
// above; the fault 34 % below).
TEST(RunnexWirePort, EddyCurrentInductanceAtLowFrequencyIsTheMagnetostatic)
{
    const double ms = wire_inductance("ms");
    const double qms = wire_inductance("qms");
    EXPECT_NEAR(qms, ms, 0.005 * ms);
    const double kept = kLength * (kLayers - 2) / kLayers;
    const double closed = kMu0 / (2.0 * std::numbers::pi) * (std::log(kB / kA) + 0.25) * kept;
    EXPECT_NEAR(ms, closed, 0.03 * closed);
    EXPECT_NEAR(qms, closed, 0.03 * closed);
}

} // namespace
