// The coupled finite-element / boundary-element matrix of the nodal
// unknowns: the finite-element matrix merged column by column into the
// widened pattern (symmetric storage: diagonal apart, the later columns in
// the rows), then the boundary operator B on the boundary rows, indexed by
// the records' bem_index.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "bem_Matrix.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <vector>

namespace vd = voluna::detail;

void fem3d_matrix_equation::nodal_assembly_fem_bem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh*)
{
    Fem_Matrix& g = *matrix;
    if (B == nullptr || fem == nullptr || fem->dim != g.dim)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the coupled matrix needs a boundary operator and a finite-element matrix of %d rows",
            g.dim);
    const int type = sys->problem_type;
    const bool first_set = type == 0 || type == 2;
    const int n = g.dim;
    std::vector<int> boundary_index(static_cast<std::size_t>(n), -1);
    std::vector<int> slot(static_cast<std::size_t>(n), -1); // column -> position in fem's row
    int i = 0;
    for (const fem3d_Dof* d = doflist->head; d != nullptr && i < n; d = d->next, ++i)
        if (d->bem)
            boundary_index[static_cast<std::size_t>(i)] = d->bem_index;
    i = 0;
    for (const fem3d_Dof* d = doflist->head; d != nullptr && i < n; d = d->next, ++i) {
        g.diagonal[i] += fem->diagonal[i];
        g.rhs[i] += fem->rhs[i];
        for (int k = fem->row_start[i]; k < fem->row_start[i + 1]; ++k)
            slot[static_cast<std::size_t>(fem->col_index[k])] = k;
        const int b = boundary_index[static_cast<std::size_t>(i)];
        for (int k = g.row_start[i]; k < g.row_start[i + 1]; ++k) {
            const int c = g.col_index[k];
            const int at = slot[static_cast<std::size_t>(c)];
            if (at >= 0)
                g.terms[k] += fem->terms[at];
            const int bc = boundary_index[static_cast<std::size_t>(c)];
            if (b >= 0 && bc >= 0 && c > i)
                g.terms[k] += B->entry(b, bc);
        }
        for (int k = fem->row_start[i]; k < fem->row_start[i + 1]; ++k)
            slot[static_cast<std::size_t>(fem->col_index[k])] = -1;
        if (b >= 0 && first_set) {
            g.diagonal[i] += B->entry(b, b);
            if (B->rhs != nullptr)
                g.rhs[i] += B->rhs[b];
        }
    }
}
