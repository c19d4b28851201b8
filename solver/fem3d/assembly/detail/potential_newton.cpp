// The Newton term of a saturable scalar-potential element (potential_newton.h).
#include "assembly/detail/potential_newton.h"

#include "Fem_Matrix.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_elementary_matrix.h"

#include "mesh/detail/solid_fields.h"

namespace voluna::detail {

void add_potential_newton_term(const fem3d_Element& el, fem3d_elementary_matrix& em,
                               const PotentialUnknowns& u, const double* impressed, double x,
                               int tangent_set, Fem_Matrix& m)
{
    double** w = em.result;
    double g[PotentialUnknowns::kMax], G[PotentialUnknowns::kMax];
    // Both matrix calls write into em.result, so g has to be complete before the coupling matrix
    // replaces the stiffness.
    em.nodal_stiffness_matrix();
    for (int r = 0; r < u.n; ++r) {
        g[r] = 0.0;
        for (int c = 0; c < u.n; ++c)
            g[r] += w[r][c] * u.value[c];
        G[r] = g[r];
    }
    if (impressed != nullptr) {
        em.nodal_one_form_coupling_matrix();
        // The sign turns the value stored for the edge into the element's local direction of that
        // edge.
        for (int r = 0; r < u.n; ++r)
            for (int e = 0; e < el.n_edges; ++e)
                G[r] += w[r][e] * local_edge_sign(el, e) * impressed[el.edges[e]->id];
    }
    // With x = 0 or a zero volume no tangent is stored, but the residual below is still
    // subtracted.
    const double scale = el.volume != 0.0 ? x / el.volume : 0.0;
    for (int r = 0; r < u.n; ++r) {
        const int row = u.dof[r];
        // An unknown without a row gets no equation, yet its value has already entered g and G
        // through the sums above.
        if (row < 0)
            continue;
        if (scale != 0.0)
            for (int c = 0; c < u.n; ++c) {
                const double v = u.factor[r] * G[r] * G[c] * scale * u.factor[c];
                if (tangent_set == 1)
                    m.mat_store(row, u.dof[c], v, 0.0);
                else
                    m.mat2_store(row, u.dof[c], v, 0.0);
            }
        // Takes g and not G: the impressed field's share is left out of this residual.
        m.rhs[row] -= u.factor[r] * g[r];
    }
}

} // namespace voluna::detail
