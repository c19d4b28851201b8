// Shared steps of the post-processing integrals.
#include "postprocessing/detail/element_forms.h"

#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Point.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <cmath>

namespace voluna::detail {

double form(double** a, const double* x, int n, const double* y, int m)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double row = 0.0;
        for (int j = 0; j < m; ++j)
            row += a[i][j] * y[j];
        sum += x[i] * row;
    }
    return sum;
}

bool any_nonzero(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (v[i] != 0.0)
            return true;
    return false;
}

// The Jacobian determinant from the corner differences.
double element_volume(fem3d_Element& el)
{
    if (el.volume == 0.0 && el.n_vertices >= 4) {
        const fem3d_Point* const* v = el.vertices;
        const double a[3] = {v[1]->x - v[0]->x, v[1]->y - v[0]->y, v[1]->z - v[0]->z};
        const double b[3] = {v[2]->x - v[0]->x, v[2]->y - v[0]->y, v[2]->z - v[0]->z};
        const double c[3] = {v[3]->x - v[0]->x, v[3]->y - v[0]->y, v[3]->z - v[0]->z};
        const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0]);
        el.volume = std::fabs(det) / 6.0;
    }
    return el.volume;
}

const Fem_Spline& bh_spline(const fem3d_Element& el, int index)
{
    const fem_Material* m = el.domain ? el.domain->material : nullptr;
    if (m == nullptr || static_cast<int>(m->bh_splines.size()) <= index || m->bh_splines[index] == nullptr)
        throw yException3D(11, 1050016, "nonlinear energy of domain %s: no B-H curve %d",
                           el.domain && el.domain->name() ? el.domain->name() : "?", index);
    return *m->bh_splines[index];
}

fem3d_Tetra& tetrahedron_of(const fem3d_Element& el, const char* what)
{
    if (el.kind != 0 || el.tetra == nullptr)
        throw yException3D(11, 0, "%s of a prism or hexahedron element %d: not available in this build", what, el.id);
    return *el.tetra;
}

void attach_tables(fem3d_elementary_matrix& em, const fem3d_Element& el, Fem3d_Sys& sys)
{
    em.element_kind = el.kind;
    if (el.kind == 0)
        em.tetra_basis = sys.tetra_table;
    else if (el.kind == 1)
        em.prism_basis = sys.prism_table;
    else
        em.hexa_basis = sys.hexa_table;
}

} // namespace voluna::detail
