// Field helpers of the result writers (see the header).
#include "results/nodal_flux_density.h"

#include "Fem2d_Mesh.h"
#include "detail/error_codes.h"
#include "detail/material_tensor.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "yException2D.h"

#include <cmath>
#include <limits>

namespace planix::results {

double material_factor(const fem2d_Triangle& t, short code)
{
    if (code < 0 || code > 7 || !t.domain || !t.domain->material)
        return 1.0;
    return t.domain->material->get_material(code);
}

void material_factors(const fem2d_Triangle& t, short code, double (&k)[2])
{
    fem_Material* m = t.domain ? t.domain->material : nullptr;
    constexpr short kThermalConductivity = 5;
    // A tensor thermal conductivity's number is 0 (its tensor form).
    const bool heat_tensor =
        m && code == kThermalConductivity && m->is_anisotropic() && m->get_material(code) == 0.0;
    // Only the diagonal is read, so the off-diagonal terms of a tensor have no part in k.
    if (m && (planix_detail::anisotropic_in(*m, code) || heat_tensor)) {
        k[0] = m->get_material(code, 0, 0);
        k[1] = m->get_material(code, 1, 1);
        return;
    }
    k[0] = k[1] = material_factor(t, code);
}

const double* nodal_array(const Fem2d_Mesh& mesh, bool imag, const char* what)
{
    // A mesh without a point list and one whose array was not made both end as null here, so one
    // throw serves both.
    const double* a =
        mesh.points ? (imag ? mesh.points->solution_imag : mesh.points->solution) : nullptr;
    if (!a)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "%s: the mesh has no %s nodal values", what,
                           imag ? "imaginary" : "real");
    return a;
}

std::vector<double> domain_nodal_mean(const Fem2d_Mesh& mesh, const std::vector<double>& values)
{
    const int n_points = mesh.points->count;
    constexpr int kNone = std::numeric_limits<int>::min();
    std::vector<int> last_domain(n_points, kNone);
    const auto valid = [n_points](const fem2d_Point* p) {
        return p && p->id >= 0 && p->id < n_points;
    };
    // The first pass settles which domain each point belongs to: every triangle overwrites the
    // entry, so the last in list order stays. With corners in domains 1, 2, 1 and values 4, 9, 6
    // the point keeps domain 1, and the second pass gives (4 + 6) / 2 = 5.
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        for (const fem2d_Point* p : t->points)
            if (valid(p))
                last_domain[p->id] = t->domain_index;
    std::vector<double> sum(n_points, 0.0);
    std::vector<int> count(n_points, 0);
    std::size_t k = 0;
    // k moves with t, so values needs one entry for each triangle, in list order.
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next, ++k)
        for (const fem2d_Point* p : t->points)
            if (valid(p) && last_domain[p->id] == t->domain_index) {
                sum[p->id] += values[k];
                ++count[p->id];
            }
    // The test avoids 0 / 0 for a point no triangle uses; its sum stays 0.
    for (int i = 0; i < n_points; ++i)
        if (count[i] > 0)
            sum[i] /= count[i];
    return sum;
}

std::vector<double> nodal_flux_density(const Fem2d_Mesh& mesh, short code, double amplitude,
                                       bool with_material)
{
    const double* nodal = nodal_array(mesh, false, "nodal flux density");
    const double s = mesh.unit;
    std::vector<double> element;
    // No triangle is skipped, since domain_nodal_mean matches values to triangles by position
    // alone.
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        double b[2];
        t->two_form_field(b, 0.0, 0.0, nodal, mesh.edges->solution);
        const double m = with_material ? material_factor(*t, code) : 1.0;
        // The factor is applied per triangle before averaging, so each value carries its own
        // domain's material. With a unit of 0.001 the divisor is 1e-6, which raises the value a
        // million times.
        element.push_back(std::hypot(b[0], b[1]) * amplitude * m / (s * s));
    }
    return domain_nodal_mean(mesh, element);
}

} // namespace planix::results
