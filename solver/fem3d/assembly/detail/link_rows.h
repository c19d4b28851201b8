// The matrix rows of an edge link's unknowns, as the edge assemblies read them.
#pragma once

#include "fem3d_Dof.h"
#include "fem3d_EdgeLink.h"

namespace voluna::detail {

// The row of the link's unknown g, -1 when it has none.
inline int link_row(const fem3d_EdgeLink* links, int g)
{
    return links->dofs && links->dofs[g] ? links->dofs[g]->row : -1;
}

} // namespace voluna::detail
