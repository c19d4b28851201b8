// The source-panel (coil-link) constraint equations of the edge
// formulations: one equation per excited facet whose edge carries cut
// links, fixing the cut unknowns to the source's ampere-turns over the
// facet's orientation. The steady-current dual and the magnetostatic
// vector potential build them by the same walk; they differ in the rules
// below.
#pragma once

#include <vector>

class Fem3d_Mesh;
class Fem_LinEqn;

namespace voluna::detail {

struct CoilEquationRules {
    bool flux_sources = false;     // "MagneticFlux" panels take part too
    bool unit_sources = false;     // every right-hand side is N / h
    bool unit_expressions = false; // an expression source's is N / h
    double expression_time = 0.0;  // when an expression source is evaluated
    // The facet's side: its second element when that one exists and is
    // conducting (true) or not excluded (false).
    bool side_by_conductor = true;
    // Only "Current" panels (constant sources) take part: the electrodynamic
    // edge formulation takes its voltages as Dirichlet entries.
    bool current_sources_only = false;
};

// Appends the equations (owned by the caller, made with new) and prints
// the walk's lines.
void build_coil_equations(Fem3d_Mesh* mesh, const CoilEquationRules& rules,
                          std::vector<Fem_LinEqn*>& equations);

} // namespace voluna::detail
