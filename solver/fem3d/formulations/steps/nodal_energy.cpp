// The shared nodal energy integration of the scalar-potential formulations.
#include "formulations/steps/nodal_energy.h"

#include "fem3d_Energy.h"

namespace voluna::detail {

void integrate_nodal_energy(Fem3d_Sys* sys, Fem3d_Mesh* mesh, FILE* log_file, bool losses)
{
    fem3d_Energy energy(sys, mesh, 1);
    energy.log_file = log_file;
    energy.elm_mtx_allocation();
    energy.nodal_element_energy_integration(true);
    if (losses)
        energy.nodal_element_loss_integration(true);
    energy.elm_mtx_delete();
}

} // namespace voluna::detail
