/*
 * Copies the ids, corner angles and reference map of each mesh element into flat entries, then
 * evaluates the one-form and its curl at a tetrahedron's centre from such an entry and arrays
 * indexed by id. HeldGeometry::ready fills the entries on its first call and afterwards checks
 * that the element list still matches them. The two evaluators expect an entry whose tetra flag is
 * set, since other shapes get no edge ids and no map.
 */
#include "results/detail/held_geometry.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem_Jacobian3.h"

#include "detail/whitney_tables.h"
#include "mesh/detail/solid_fields.h"

namespace voluna::detail {

namespace {

HeldElement held(fem3d_Element& el)
{
    HeldElement h;
    h.element = &el;
    corner_angles(el, h.angle);
    h.n_vertices = el.n_vertices;
    for (int k = 0; k < el.n_vertices && k < 8; ++k)
        h.vertex[k] = el.vertices[k]->id;
    // Other shapes leave here with ids and angles only; their det stays 0, which the curl would
    // divide by.
    if (el.kind != 0 || el.tetra == nullptr)
        return h;
    const fem3d_Tetra& t = *el.tetra;
    h.tetra = true;
    for (int k = 0; k < 6; ++k)
        h.edge[k] = t.edges[k]->id;
    // The ids are taken again from the tetrahedron, in the vertex order the map below is built
    // with.
    for (int k = 0; k < 4; ++k)
        h.vertex[k] = t.vertices[k]->id;
    h.n_vertices = 4;
    fem_Jacobian3 map(t.vertices[0], t.vertices[1], t.vertices[2], t.vertices[3], 0);
    map.inverse();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            h.jinv[i][j] = map.jinv[i][j];
            h.jacobian[i][j] = map.jacobian[i][j];
        }
    h.det = map.det;
    return h;
}

// out_i = sum_k (K row i . v_k) u_k, as the tetrahedron's fields sum it.
void covariant(const HeldElement& h, const double (*v)[3], const double* u, int n, double* out)
{
    // Adds to out, so the callers zero it first.
    for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        for (int k = 0; k < n; ++k)
            s += (h.jinv[i][0] * v[k][0] + h.jinv[i][1] * v[k][1] + h.jinv[i][2] * v[k][2]) * u[k];
        out[i] += s;
    }
}

} // namespace

bool HeldGeometry::ready(const Fem3d_Mesh& mesh)
{
    fem3d_Element* head = mesh.elements ? mesh.elements->head : nullptr;
    if (elements.empty())
        for (fem3d_Element* el = head; el; el = el->next)
            elements.push_back(held(*el));
    // Only addresses and order are compared, so moved points go unnoticed. With three entries and
    // two elements left, i ends at 2 and the result is false.
    std::size_t i = 0;
    for (const fem3d_Element* el = head; el; el = el->next, ++i)
        if (i >= elements.size() || elements[i].element != el)
            return false;
    return i == elements.size();
}

void held_centre_one_form(const HeldElement& h, const double* nodal, const double* edge,
                          double out[3])
{
    const double c = reference_centre(0)[0];
    double u[6], w[6][3];
    for (int k = 0; k < 6; ++k) {
        u[k] = edge ? edge[h.edge[k]] : 0.0;
        evaluate(kEdgeFunction[k], c, c, c, w[k]);
    }
    out[0] = out[1] = out[2] = 0.0;
    covariant(h, w, u, 6, out);
    double p[4], g[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 4; ++k)
        p[k] = nodal ? nodal[h.vertex[k]] : 0.0;
    // The nodal part is summed apart and added last, which fixes the order of rounding.
    covariant(h, kNodalGradient, p, 4, g);
    for (int i = 0; i < 3; ++i)
        out[i] += g[i];
}

void held_centre_curl(const HeldElement& h, const double* edge, double out[3])
{
    double u[6];
    for (int k = 0; k < 6; ++k)
        u[k] = edge ? edge[h.edge[k]] : 0.0;
    for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        for (int k = 0; k < 6; ++k)
            s += (h.jacobian[i][0] * kEdgeCurl[k][0] + h.jacobian[i][1] * kEdgeCurl[k][1] +
                  h.jacobian[i][2] * kEdgeCurl[k][2]) *
                 u[k];
        // Adding 0.0 turns a negative zero into a plain zero.
        out[i] = 0.0 + s / h.det;
    }
}

} // namespace voluna::detail
