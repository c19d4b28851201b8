// The wrapper's flux query: the filtered conductor flux of one stored
// solution (a time-harmonic one at the evaluators' angle) as a 1 x 1
// record.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem3d_Basis.h"
#include "fem3d_Flux.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Prism_Basis.h"
#include "yException3D.h"

namespace {

// The integral-table kind that fills both the primal and the dual blocks.
constexpr int kAllTables = 2;
constexpr int kMissingArgumentType = 11;
constexpr int kMissingArgumentCode = 5;

} // namespace

void CFem3dRunWrapper::evaluate_flux(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                                     double angle)
{
    if (mesh)
        mesh->require_facets();
    if (system == nullptr || mesh == nullptr || solution == nullptr || record == nullptr)
        throw yException3D(kMissingArgumentType, kMissingArgumentCode,
                           "evaluate_flux: no problem, solution or record");
    if (system->tetra_table == nullptr)
        system->tetra_table = new fem3d_Basis;
    if (system->prism_table == nullptr)
        system->prism_table = new fem3d_Prism_Basis;
    if (system->hexa_table == nullptr)
        system->hexa_table = new fem3d_Hexa_Basis;
    system->tetra_table->set_integration(kAllTables);
    system->prism_table->set_integration(kAllTables);
    system->hexa_table->set_integration(kAllTables);
    fem3d_Flux flux;
    flux.fem3d_sys_ = system;
    flux.fem3d_mesh_ = mesh;
    flux.solution_ = solution;
    const double value = flux.filtered_domain_flux_integration(angle);
    if (record->values == nullptr) {
        record->Init(1, 1);
        record->values[0] = 0.0;
    }
    record->values[0] = value;
}
