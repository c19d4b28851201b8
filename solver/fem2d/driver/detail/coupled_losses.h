// The ohmic loss a coupled magnetic stage leaves on the points for the heat
// stage after it: the eddy-current stage its time-averaged loss, the
// magnetostatic stage of the magneto-thermal chain the direct loss of its
// conductors' current densities.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;

namespace planix_detail {

// Sets every point's point_loss (W/m^3) from the solution's ohmic loss
// density, as the run wrapper's "Ohmic_Loss" evaluation stores it. The
// system and mesh are borrowed.
void store_ohmic_loss(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution);

} // namespace planix_detail
