// Core losses of a vector-potential magnetostatic solution from the
// materials' B-P curves, for the magnetostatic-thermal chain: the element's
// |B| at its centre, the curve's specific loss there times the density.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem_Material.h"

#include "mesh/detail/solid_fields.h"

#include <cmath>

void fem3d_MagnetoStatic::vector_potential_loss_basedon_bp_curve()
{
    Fem3d_Mesh* mesh = fem3d_mesh;
    const double s = mesh->scaling_factor;
    const double* edge = mesh->edges ? mesh->edges->solution : nullptr;
    if (edge == nullptr)
        return;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        fem_Material* m = el->domain ? el->domain->material : nullptr;
        if (el->excluded || m == nullptr || m->bp_count < 2 || m->BP_spline(0) == nullptr)
            continue;
        double b[3];
        voluna::detail::centre_two_form(*el, edge, nullptr, b);
        const double B = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) / (s * s);
        double loss = 0.0, slope = 0.0;
        m->BP_spline(0)->interpolation(B, &loss, &slope);
        el->energy += m->density * loss;
    }
}
