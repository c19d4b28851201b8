// The direct-current pre-solve that turns "Current" sources into the edge
// sources of a vector-potential solve: its two announcing lines and the
// solve with its cancel and status checks, shared by the magnetostatic,
// eddy-current and Darwin formulations.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DirectCurrent;

namespace voluna::detail {

void print_source_field_lines(const Fem3d_Sys* sys);

enum class SourceField { Solved, Cancelled, Failed };

// Runs the configured pre-solve; when it solves, the source terminals leave
// the boundary-condition list. On Failed, status holds the solve's status.
SourceField solve_source_field(fem3d_DirectCurrent& dc, Fem3d_Sys* sys, Fem3d_Mesh* mesh, int& status);

}  // namespace voluna::detail
