// Field-circuit fixtures: the inductance matrix of a problem's windings by
// the port extraction (static solves on the same mesh), the circuit-current
// table read back, a small transformer (two windings on the leg of a linear
// core, each its own circuit) and a small machine (two stator windings
// round a turning rotor).
#pragma once

#include "support/ms_problem_files.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ms_files {

class ReadProblem;

// Runs body with standard output captured, in folder when one is given
// (the working folder is restored); returns the output. Exceptions pass
// through once the capture has ended.
std::string captured(const std::function<void()>& body, const std::filesystem::path& folder = {});
// The magnetostatic entry on pb, its output captured; returns its status.
int run_magnetostatic(ReadProblem& pb, std::string* output = nullptr);

// One winding as a port: its conductor domains and their directions (+1, -1).
struct WindingPort {
    const char* name;
    std::vector<int> domains, signs;
};

// L[i][j]: flux linked with winding i per ampere in winding j (H, over the
// problem's thickness), from the magnetostatic entry's port extraction.
std::vector<std::vector<double>> extracted_inductances(ReadProblem& pb,
                                                       const std::vector<WindingPort>& windings,
                                                       std::string* out = nullptr);

// "table_Circuit_Current.txt" and its kin: the label row, the declared row
// and column counts and the rows of numbers.
struct Table {
    std::vector<std::string> labels;
    int rows = 0, cols = 0;
    std::vector<std::vector<double>> values;
};
Table read_table(const std::string& path);

// The transformer: [0, 6] x [0, 6] m in 0.25 m cells, A = 0 on the border.
// A core leg of mu_r = 200 fills 2 <= x <= 4, 1 <= y <= 5; the primary goes
// in at 1 <= x <= 2 and returns at 4 <= x <= 5 for 3 <= y <= 5, the
// secondary likewise for 1 <= y <= 3. Domains: 1, 2 the primary's go and
// return, 3, 4 the secondary's, 5 the core, 6 air.
inline constexpr int kPrimaryGo = 1, kPrimaryReturn = 2, kSecondaryGo = 3, kSecondaryReturn = 4;
Mesh transformer_mesh();
// Its problem, by default in unit "m" and 1 deep; with circuits (at least
// one) it is stepped dt for steps, without them it is the static problem.
// unit and thickness are written as given ("thickness" in model units).
std::string transformer_json(const std::vector<CircuitSpec>& circuits, double dt = 0.0,
                             int steps = 0, const char* unit = "m", double thickness = 1.0);
// The two windings as ports, primary first.
std::vector<WindingPort> transformer_windings();

// The machine: machine_files' full-circle polar mesh (rotor disc of radius
// 10, a band layer of 0.5, air out to 20, A = 0 there) in 5 degree
// steps, with two windings in the air between 12.08 and 15.25: phase a
// goes in within 30 degrees of 0 and returns within 30 degrees of 180,
// phase b likewise at 60 and 240 (the two couple). Everything has mu_r = 1; the rotor
// (domain 1) carries the magnetisation (mx, my) A/m.
inline constexpr int kPhaseAGo = 4, kPhaseAReturn = 5, kPhaseBGo = 6, kPhaseBReturn = 7;
Mesh machine_mesh();
// Its problem (unit "m", 1 m deep, no motion section: a full circle read
// with one gets a mortar, so the caller adds the rotor's motion), stepped
// dt for steps.
std::string machine_json(const std::vector<CircuitSpec>& circuits, double mx, double my, double dt,
                         int steps);
// The two windings as ports, phase a first.
std::vector<WindingPort> machine_windings();

} // namespace ms_files
