// The numbering of the h-oriented unknowns that the time-harmonic and the
// transient roads share: the conductors found as in a steady-current
// problem, the cuts generated once, then the scalar potential on every point
// and the edge field in the eddy-current domains.
#pragma once

#include <functional>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Cut;
class fem3d_DofList;

namespace voluna::detail {

struct HOrientedNumbering {
    // The formulation's own problem type, restored after the conductor stage.
    int problem_type = 0;
    // Mark the problem's Dirichlet entries and number from them.
    bool with_dirichlet = false;
    // Generates the cuts when the mesh has none yet.
    std::function<void(fem3d_Cut&)> build_cuts;
    // Runs after the cut stage, whether it generated cuts or not (may be empty).
    std::function<void()> after_cuts;
};

void number_h_oriented_unknowns(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs,
                                const HOrientedNumbering& how);

// The number of leading unknowns, the points' and edges' (the cuts' links
// follow them): the first cut row.
int field_unknowns(const Fem3d_Mesh* mesh);

} // namespace voluna::detail
