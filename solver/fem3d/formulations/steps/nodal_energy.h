// The domain energies of a nodal (scalar-potential) solution, the body the
// electrostatic, steady-current and quasi-electrostatic formulations share:
// an energy integrator in mode 1 with its 20 x 20 work matrix.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;

namespace voluna::detail {

// Domain energies (fem_Domain::energy, one printed line per domain); with
// losses, then the ohmic losses of problem type 1 in their place.
void integrate_nodal_energy(Fem3d_Sys* sys, Fem3d_Mesh* mesh, FILE* log_file, bool losses);

} // namespace voluna::detail
