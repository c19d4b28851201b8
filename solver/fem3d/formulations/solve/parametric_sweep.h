// The parameter sweep the 3-D formulations share: one solution record per
// sample in a chain behind the list's head, the sample's parameter values
// set before its solve, the host told the sample and its position, and the
// chain's last record marked as the list's tail on every way out (the last
// sample, a host cancel, a failed solve).
#pragma once

#include <functional>
#include <string>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Solution;

namespace voluna::detail {

// How a formulation tells the host about its samples.
struct SweepStyle {
    int position_scale;   // position of sample i of n: (i + 1) * scale / n
    bool name_parameters; // the stage line names every parameter and value
};
// The shared form: "-----------Solving with %d th parameters -----------".
inline constexpr SweepStyle kSharedSweep{100, false};
// The magnetostatic form: "Solving with parameter <i>: <name> (<value> ); ".
inline constexpr SweepStyle kMagnetostaticSweep{99, true};

struct SampleOutcome {
    int status;     // the run entry's result; non-zero ends the sweep
    bool cancelled; // the host cancelled inside the solve
};
using SampleSolve = std::function<SampleOutcome(fem3d_Solution* record)>;

// Runs solve once per sample of the system's parameters (the list's
// n_combinations after the labels are made) into the sample's record;
// returns 0, or the status of the first sample whose solve failed. A host
// cancel at a sample's stage line ends the sweep before that solve.
int run_parametric_sweep(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const SweepStyle& style,
                         const SampleSolve& solve);

// The sweep of the eigen-analyses: as run_parametric_sweep, but each
// sample's solve makes a chain of records (one per mode) from the record it
// is handed, and the next sample starts behind that chain's last record.
// On every way out the records, in chain order, take their positions as
// indices and their sample's label row (fem3d_SolutionList::label_records):
// the list's count becomes the number of records.
int run_chained_sweep(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const SweepStyle& style,
                      const SampleSolve& solve);

// The stage line of sample i (0-based) in the given style.
std::string sweep_line(const Fem3d_Sys* sys, const SweepStyle& style, int i);

} // namespace voluna::detail
