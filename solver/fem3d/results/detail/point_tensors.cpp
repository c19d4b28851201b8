// Point strains and stresses of mechanical solutions.
#include "results/detail/point_tensors.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"

#include <cmath>

namespace voluna::detail {

PointTensors point_tensors(Fem3d_Mesh& mesh, const double* u, short material_code, bool centres,
                           bool piezo)
{
    const int n = mesh.points->count;
    const double s = mesh.scaling_factor;
    // Both tensors hold six values per point at 6 * id + c, and start at zero because the element
    // loop adds into them.
    PointTensors t{std::vector<double>(6 * static_cast<std::size_t>(n)),
                   std::vector<double>(6 * static_cast<std::size_t>(n)), std::vector<int>(n)};
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->kind != 0 || el->tetra == nullptr || el->domain == nullptr ||
            el->domain->material == nullptr)
            continue;
        double D[6][6];
        el->domain->material->get_material(material_code, D);
        double eps[6];
        // One strain is evaluated per element and credited to all four of its corners.
        if (piezo)
            el->tetra->strain_piezo_field(eps, 0.0, 0.0, 0.0, u, nullptr);
        else
            el->tetra->strain_field(eps, 0.0, 0.0, 0.0, u, nullptr);
        // The elasticity matrix takes engineering shears.
        const double engineering[6] = {eps[0],       eps[1],       eps[2],
                                       2.0 * eps[3], 2.0 * eps[4], 2.0 * eps[5]};
        double sigma[6];
        for (int i = 0; i < 6; ++i) {
            sigma[i] = 0.0;
            // Dividing by the length scale makes the strain dimensionless: a gradient of 2e-6 at a
            // scale of 0.001 gives 0.002. The doubled shears serve this product only; the strain
            // returned keeps the tensor shears.
            for (int j = 0; j < 6; ++j)
                sigma[i] += D[i][j] * engineering[j] / s;
        }
        fem3d_Point* centre = centres ? el->get_center_point() : nullptr;
        for (int k = 0; k < 4; ++k) {
            const int id = el->vertices[k]->id;
            // A corner whose id lies outside the arrays is left out, while the element still
            // counts for its other corners.
            if (id < 0 || id >= n)
                continue;
            for (int c = 0; c < 6; ++c) {
                t.strain[6 * id + c] += eps[c] / s;
                t.stress[6 * id + c] += sigma[c];
            }
            ++t.count[id];
        }
        // The prestress of the stress stiffness: this element's own stress
        // in Pa (a corner's running sum would mix in its other elements').
        if (centre) {
            // Swaps the first and last shear, from (yz, xz, xy) to (xy, xz, yz).
            const double ordered[6] = {sigma[0], sigma[1], sigma[2], sigma[5], sigma[4], sigma[3]};
            for (int c = 0; c < 6; ++c)
                centre->stress[c] = ordered[c];
        }
    }
    // Sums become means: 1, 2 and 6 from three tetrahedra give 3. A point that no tetrahedron
    // touched keeps its zeros and is not divided by zero.
    for (int id = 0; id < n; ++id)
        if (t.count[id] > 0)
            for (int c = 0; c < 6; ++c) {
                t.strain[6 * id + c] /= t.count[id];
                t.stress[6 * id + c] /= t.count[id];
            }
    return t;
}

double von_mises(const double* r)
{
    // Only differences of the normal stresses enter, so equal pressure on all axes gives 0. A
    // single xx of 100 gives sqrt(0.5 * 20000) = 100.
    const double dxy = r[0] - r[1], dyz = r[1] - r[2], dzx = r[2] - r[0];
    return std::sqrt(0.5 * (dxy * dxy + dyz * dyz + dzx * dzx +
                            6.0 * (r[3] * r[3] + r[4] * r[4] + r[5] * r[5])));
}

void tensor_rows(const double* r, double rows[9])
{
    // The local copy is filled before rows is written, so r and rows may overlap.
    const double t[9] = {r[0], r[5], r[4], r[5], r[1], r[3], r[4], r[3], r[2]};
    for (int k = 0; k < 9; ++k)
        rows[k] = t[k];
}

} // namespace voluna::detail
