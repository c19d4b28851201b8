#include "detail/element_energy.h"

#include "detail/element_matrix_buffer.h"
#include "fem2d_elementary_matrix.h"

namespace planix_detail {

double element_source_energy(fem2d_elementary_matrix& m, bool inverse, double** buffer,
                             const double* x, int nt, const double* src)
{
    inverse ? m.stiffness_matrix_inverse() : m.stiffness_matrix();
    const double s1 = quadratic_form(buffer, x, x, nt, nt);
    // Without edge sources (every nodal formulation) the other two terms
    // vanish: skip building their matrices.
    if (src[0] == 0.0 && src[1] == 0.0 && src[2] == 0.0)
        return s1 / 2.0;
    inverse ? m.coupling_matrix_inverse() : m.coupling_matrix();
    const double s2 = 2.0 * quadratic_form(buffer, x, src, nt, 3);
    inverse ? m.mass_matrix_inverse() : m.mass_matrix();
    const double s3 = quadratic_form(buffer, src, src, 3, 3);
    return (s1 + s2 + s3) / 2.0;
}

} // namespace planix_detail
