// The members of the mesh and its element list that read a solution
// record: the links of a solution's arrays into the point and edge lists,
// and the peak flux density of a time series in the core-loss domains.
// They stand with the results so that the mesh needs no solution record.
#include "Fem3d_Mesh.h"

#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_Tetra.h"

#include "mesh/detail/solid_fields.h"

#include <cmath>

void Fem3d_Mesh::point_solution_array(fem3d_Solution* s)
{
    if (s->nodal)
        points->solution = s->nodal;
    if (s->edge_source)
        edges->source = s->edge_source;
    if (s->edge)
        edges->solution = s->edge;
}

// |B| / s^2 at the local origin of every tetrahedron of a core-loss domain
// (at the centre of a prism or hexahedron).
namespace {

namespace vd = voluna::detail;

double flux_density_magnitude(fem3d_Element* el, const fem3d_Solution* s, double s2)
{
    double b[3];
    if (el->kind == 0)
        el->tetra->two_form_field(b, 0.0, 0.0, 0.0, s->edge, nullptr, s->facet);
    else
        vd::centre_two_form(*el, s->edge, s->facet, b);
    return std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) / s2;
}

} // namespace

void fem3d_ElementList::Calc_maxB_test(fem3d_Solution* solution, double scale)
{
    const bool alone = solution->previous == nullptr && solution->next == nullptr;
    const bool inside = solution->previous != nullptr && solution->next != nullptr;
    if (!alone && !inside)
        return;
    const double s2 = scale * scale;
    for (fem3d_Element* el = head; el != nullptr; el = el->next) {
        if ((el->kind == 0 && el->tetra == nullptr) || el->domain == nullptr ||
            !el->domain->is_coreloss())
            continue;
        const double b = flux_density_magnitude(el, solution, s2);
        if (alone) {
            el->peak_flux_density = b;
            continue;
        }
        if (b > flux_density_magnitude(el, solution->previous, s2) &&
            b > flux_density_magnitude(el, solution->next, s2))
            el->peak_flux_density = b;
    }
}
