/*
 * Applies the couplings between boundary points and facets in both directions, and numbers the
 * facet unknowns. Both products split the entry list at the same index, 2 when there are four
 * entries and 1 otherwise: the entries before it form the boundary points' rows, and the one at it
 * couples the facet rows to the points.
 */
#include "coupled_rows.h"

#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_DofList.h"
#include "fem3d_Facet.h"
#include "fem_bem_Bmatrix.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace voluna::detail {

void boundary_rows_product(const fem_bem_Bmatrix& b, const double* q, double* out)
{
    const int e21 = b.num_entries == 4 ? 2 : 1;
    std::fill(out, out + b.block_size[1], 0.0);
    for (int e = 0; e < e21; ++e) {
        const bem_Matrix* m = b.entry_matrix[e];
        // Sized for the larger dimension, because the product may run in either direction; a
        // negative entry_col selects the transposed one.
        std::vector<double> w(static_cast<std::size_t>(std::max({m->rows, m->columns, 1})), 0.0);
        if (b.entry_col[e] < 0)
            m->transpose_mat_vec(q, w.data());
        else
            m->mat_vec(q, w.data());
        for (int j = 0; j < b.block_size[1]; ++j)
            out[j] += b.entry_scale[e] * w[static_cast<std::size_t>(j)];
    }
}

void facet_rows_load(const fem_bem_Bmatrix& b, const double* values, double* out)
{
    const int e21 = b.num_entries == 4 ? 2 : 1;
    const bem_Matrix* m = b.entry_matrix[e21];
    const int start = b.block_offsets[1];
    std::vector<double> gathered(static_cast<std::size_t>(std::max(b.block_size[1], 1)), 0.0);
    for (int j = 0; j < b.block_size[1]; ++j)
        gathered[static_cast<std::size_t>(j)] = values[b.dof_map[start + j]];
    m->mat_vec(gathered.data(), out);
    for (int i = 0; i < m->rows; ++i)
        out[i] *= -b.entry_scale[e21];
}

int number_facet_unknowns(fem3d_DofList& bem_dofs, bem_Mesh* mesh, int first)
{
    int facet_counter = 0;
    // Must run before the loop, which sets the final facet numbers.
    bem_dofs.set_bem_nodal_facet_dof(mesh, false, &facet_counter);
    const std::vector<fem3d_Facet*> facets = mesh->facet_chain();
    for (fem3d_Facet* f : facets)
        f->bem_dof_no = first + f->bem_id;
    return static_cast<int>(facets.size());
}

} // namespace voluna::detail
