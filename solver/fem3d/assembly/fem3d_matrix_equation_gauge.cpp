// The potential gauge coupling of the vector potential with point
// unknowns: the conductivity-weighted edge-vertex block of every
// tetrahedron, stored in both orders so that the system stays symmetric.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "detail/error_codes.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_elementary_matrix.h"
#include "yException3D.h"

#include <cstdio>

// Walks the mesh elements, lets each tetrahedron's elementary matrix fill the shared elm_mtx, and
// scatters that block into the global matrix before the next element overwrites it. An element of
// another kind throws even when the coupling is switched off, because the switch is tested only in
// the per-element step; elements ahead of it have already been added.
void fem3d_matrix_equation::potential_gauge_matrix_assembly()
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        fem3d_elementary_matrix em(1, el, 0.0, elm_mtx, unit_scale, 1);
        if (el->kind != 0) {
            std::printf("Error: The other type of elements are not supported!\n");
            throw yException3D(voluna::detail::kLaterBuildType, voluna::detail::kLaterBuildCode,
                               "the potential gauge coupling of element %d (a prism or "
                               "hexahedron): not available in this build",
                               el->id);
        }
        em.element_kind = 0;
        em.tetra_basis = &tetra_table;
        potential_gauge_tm_add_to_equation(el, em);
    }
}

void fem3d_matrix_equation::potential_gauge_tm_add_to_equation(fem3d_Element* el,
                                                               fem3d_elementary_matrix& em)
{
    if (sys->lorenz_point_dofs != 1)
        return;
    Fem_Matrix& m = *matrix;
    // Fills elm_mtx, the buffer em was built on, with vertices as rows and edges as columns.
    em.nodal_one_form_coupling_matrix();
    for (int i = 0; i < el->n_edges; ++i) {
        const int a = el->edges[i]->dof_no;
        if (a < 0)
            continue;
        for (int j = 0; j < el->n_vertices; ++j) {
            // Hence the swapped indices: i counts edges, j vertices.
            const double x = elm_mtx[j][i];
            const int d = el->vertices[j]->dof_no[0];
            // A negative d moves x times the known vertex value to row a's right-hand side: x =
            // 0.5 with value 2 moves 1.
            m.mat_store(a, d, x, node_value ? node_value[el->vertices[j]->id] : 0.0);
            // The mirrored entry needs a numbered vertex, since d is now the row.
            if (d >= 0)
                m.mat_store(d, a, x, edge_value_b ? edge_value_b[el->edges[i]->id] : 0.0);
        }
    }
}
