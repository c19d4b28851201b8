// Coupling records and their list.
#include "fem2d_Coupling.h"

#include "Fem2d_Sys.h"
#include "fem2d_CouplingList.h"
#include "fem2d_DofList.h"

#include "detail/list_chain.h"

fem2d_Coupling::fem2d_Coupling(Fem2d_Mesh* mesh_) : mesh(mesh_) {}

fem2d_Coupling::fem2d_Coupling(Fem2d_Sys* system_, Fem2d_Mesh* mesh_)
    : strong(true), system(system_), mesh(mesh_)
{
}

// The object owns its parts and its three dof lists; system and mesh are not deleted here.
fem2d_Coupling::~fem2d_Coupling()
{
    for (Fem2d_Sys* part : parts)
        delete part;
    parts.clear();
    delete moving_dofs;
    delete stationary_dofs;
    delete dofs;
}

void fem2d_CouplingList::delete_couplings()
{
    planix_detail::delete_chain(head);
    // The entries are gone, so both ends are cleared to leave a valid empty list.
    head = tail = nullptr;
    count = 0;
}
