// Which triangles the distributed vector-potential roads' kernels serve:
// planar P1 nodal unknowns on a region of an isotropic material.
#pragma once

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"

namespace planix::magnetic {

// The mesh's triangles not excluded, or -1 when one of them is not served.
inline int isotropic_nodal_triangles(const Fem2d_Mesh& mesh)
{
    int included = 0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const fem2d_Domain* d = t->domain;
        if (!d || !d->material || d->num_edge_dofs() != 0 || d->material->is_anisotropic())
            return -1;
        ++included;
    }
    return included;
}

} // namespace planix::magnetic
