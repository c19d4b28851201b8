// The reduced-order model record: construction, the numbering of the
// unknowns the basis vectors run over, and the release of what it owns.
// Basis generation and the sample rows belong to the reduced runs.
#include "fem2d_MOR.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"

#include "detail/local_bndcd_list.h"

namespace {

template <class T>
void free_rows(T**& rows, int count)
{
    if (rows)
        for (int i = 0; i < count; ++i)
            delete[] rows[i];
    delete[] rows;
    rows = nullptr;
}

}  // namespace

fem2d_MOR::fem2d_MOR(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, bool dofs_from_mesh_)
    : sys(sys_), mesh(mesh_), dofs_from_mesh(dofs_from_mesh_)
{
    if (dofs_from_mesh)
        init_dof();
}

fem2d_MOR::~fem2d_MOR()
{
    free_rows(complex_basis, num_basis);
    free_rows(real_basis, num_basis);
    free_rows(complex_coords, num_samples);
    free_rows(real_coords, num_samples);
    free_rows(labels, num_samples);
    delete force_table;
    delete torque_table;
}

void fem2d_MOR::init_dof()
{
    fem2d_DofList list(sys, mesh);
    mesh->points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    {
        planix_detail::LocalBndcdList local;
        sys->bndcd_list->copy_dirichlet_to(local.list);
        sys->bndcd_list->copy_matching_to(local.list);
        list.vector_potential_dof_initiation(local.list, nullptr);
    }
    list.build_vector_potential_dof();
    num_dofs = list.num_dofs();
}
