// The port inductances of one motion step: ports from the terminal current
// sources, the inductance extraction on the step's dof list into a local
// solution record, and the rows into the caller's table (one column per
// port entry, one row per step).
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem_Table_Multicol;

namespace planix_circuits {

// table may be null (the extraction still runs and writes its file). An
// index outside the table throws its range error.
void tabulate_step_ports(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& dofs, int step,
                         fem_Table_Multicol* table);

} // namespace planix_circuits
