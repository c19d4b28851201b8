// The direct-current pre-solve that turns "Current" sources into the edge
// sources of a vector-potential solve: its two announcing lines and the
// solve with its cancel and status checks, shared by the magnetostatic,
// eddy-current, Darwin and wave formulations.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DirectCurrent;
class fem3d_Solution;

namespace voluna::detail {

void print_source_field_lines(const Fem3d_Sys* sys);

// Whether a "Current" or "Voltage" source drives a coil of the problem.
bool has_coil_sources(const Fem3d_Sys* sys);

enum class SourceField { Solved, Cancelled, Failed };

// Runs the configured pre-solve; when it solves, the source terminals leave
// the boundary-condition list. On Failed, status holds the solve's status.
SourceField solve_source_field(fem3d_DirectCurrent& dc, Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                               int& status);

// The options of the steady-current object of a pre-solve, the record that
// receives its solution (null: the object's own), whether it solves with
// the direct solver, the solver's name for its refusals, and whether the
// voltage terminals of each conductor take their signs from the solution
// (orient_voltage_terminals) for the circuit rows of a coupled solve.
struct SourceFieldSetup {
    bool cuts_per_conductor = false;
    bool third_flag = false;
    fem3d_Solution* record = nullptr;
    bool direct = false;
    const char* solver = "";
    bool orient_terminals = false;
};

// The whole pre-solve of a formulation of problem type `type`: problem type
// 1 and the dual formulation while it runs (the type and the caller's
// formulation come back however it ends), the element domains, the lines,
// the solve, the check that every coil carries its current (see
// check_coil_currents) and, when it solves, its edge solution as the edge
// source.
SourceField presolve_sources(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int type,
                             const SourceFieldSetup& setup, int& status);

} // namespace voluna::detail
