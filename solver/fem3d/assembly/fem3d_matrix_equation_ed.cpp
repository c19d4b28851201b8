// The electrodynamic (time-harmonic quasi-electrostatic) assemblies. Nodal:
// the admittivity sigma + j omega epsilon split into the first value set
// (sigma S) and the second (epsilon S, scaled by omega by the caller); the
// right-hand sides of prescribed points take their complex values with
// omega already applied, so that sigma = 0 or epsilon = 0 are allowed.
// Edge: the impedivity 1 / (sigma + j omega epsilon) = a - j omega b on the
// geometric curl-curl and cut blocks, a into the first set and -b into the
// second, and the terminal voltages on the cut links.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "detail/error_codes.h"
#include "fem3d_Dof.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <algorithm>
#include <numbers>

namespace {

// Same as the 20 local unknowns scatter_edge_block works with; it reads this values array by the
// same index, so change both sizes together.
constexpr int kMaxEdges = 20;

// A null array stands for zero at each index, so callers need no separate test when nothing is
// prescribed.
double known(const double* values, int index)
{
    return values ? values[index] : 0.0;
}

[[noreturn]] void refuse_solid(const fem3d_Element* el)
{
    throw yException3D(voluna::detail::kLaterBuildType, voluna::detail::kLaterBuildCode,
                       "the electrodynamic assembly of element %d (a prism or hexahedron): "
                       "not available in this build",
                       el->id);
}

} // namespace

void fem3d_matrix_equation::ed_nodal_element_matrix_assembly()
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        // Tested after the excluded flag, so an excluded prism passes silently while an active one
        // throws, with the elements before it already in the matrix.
        if (el->kind != 0)
            refuse_solid(el);
        // Without a domain or material both properties are zero, and the element's entries and
        // loads vanish.
        fem_Material* material = el->domain ? el->domain->material : nullptr;
        const double sigma = material ? material->get_material(short{1}) : 0.0;
        const double epsilon = material ? material->get_material(short{0}) : 0.0;
        // elm_mtx is one buffer reused by each element, so an element must be scattered before the
        // next one fills it.
        fem3d_elementary_matrix em(material_code, el, 1.0, elm_mtx, unit_scale, 1);
        em.element_kind = 0;
        em.tetra_basis = &tetra_table;
        ed_nodal_element_add_to_equation(el, em, sys->frequency, sigma, epsilon);
    }
}

void fem3d_matrix_equation::ed_nodal_element_add_to_equation(fem3d_Element* el,
                                                             fem3d_elementary_matrix& em, double f,
                                                             double sigma, double epsilon)
{
    Fem_Matrix& m = *matrix;
    em.nodal_stiffness_matrix();
    // Omega enters here only for the right-hand sides below; the second matrix set keeps the bare
    // epsilon.
    const double w = 2.0 * std::numbers::pi * f * epsilon;
    // Mid-edge unknowns follow the four vertices in elm_mtx, hence the offset 4 + k. Without a
    // domain there are none.
    const int mid = el->domain ? std::min(el->domain->n_mid_edge_dof, el->n_edges) : 0;
    for (int i = 0; i < el->n_vertices; ++i) {
        const int di = el->vertices[i]->dof_no[0];
        // A negative number marks a prescribed point, which has no row of its own.
        if (di < 0)
            continue;
        for (int j = 0; j < el->n_vertices; ++j) {
            const fem3d_Point* pj = el->vertices[j];
            const int dj = pj->dof_no[0];
            if (dj >= 0) {
                m.mat_store(di, dj, sigma * elm_mtx[i][j], 0.0);
                m.mat2_store(di, dj, epsilon * elm_mtx[i][j], 0.0);
                continue;
            }
            // The known column moves to the right-hand side as (sigma + j w)(vr + j vi). With
            // sigma = 2, w = 3, vr = 1, vi = 4 and a matrix entry of 0.5, the product is -10 +
            // 11j, so rhs gains 5 and rhs2 loses 5.5.
            const double vr = known(node_value, pj->id);
            const double vi = known(node_value_c, pj->id);
            m.rhs[di] -= elm_mtx[i][j] * (sigma * vr - w * vi);
            m.rhs2[di] -= elm_mtx[i][j] * (w * vr + sigma * vi);
        }
        for (int k = 0; k < mid; ++k) {
            const fem3d_Edge* e = el->edges[k];
            const double v = known(edge_value, e->id);
            m.mat_store(di, e->dof2_no, sigma * elm_mtx[i][4 + k], v);
            m.mat2_store(di, e->dof2_no, epsilon * elm_mtx[i][4 + k], v);
        }
    }
    for (int k = 0; k < mid; ++k) {
        const int rk = el->edges[k]->dof2_no;
        if (rk < 0)
            continue;
        for (int j = 0; j < el->n_vertices; ++j) {
            const double v = known(node_value, el->vertices[j]->id);
            m.mat_store(rk, el->vertices[j]->dof_no[0], sigma * elm_mtx[4 + k][j], v);
            m.mat2_store(rk, el->vertices[j]->dof_no[0], epsilon * elm_mtx[4 + k][j], v);
        }
        for (int l = 0; l < mid; ++l) {
            const fem3d_Edge* e = el->edges[l];
            const double v = known(edge_value, e->id);
            m.mat_store(rk, e->dof2_no, sigma * elm_mtx[4 + k][4 + l], v);
            m.mat2_store(rk, e->dof2_no, epsilon * elm_mtx[4 + k][4 + l], v);
        }
    }
}

void fem3d_matrix_equation::ed_edge_element_matrix_assembly(double omega)
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        if (el->kind != 0)
            refuse_solid(el);
        fem_Material* material = el->domain ? el->domain->material : nullptr;
        const double sigma = material ? material->get_material(short{1}) : 0.0;
        const double epsilon = material ? material->get_material(short{0}) : 0.0;
        // The squared modulus of sigma + j omega epsilon. For sigma = 3, omega = 2, epsilon = 2 it
        // is 25, giving a = 0.12 and b = 0.08; omega b = 0.16 is then the 4/25 of the inverse.
        const double D = (omega * epsilon) * (omega * epsilon) + sigma * sigma;
        fem3d_elementary_matrix em(material_code, el, 1.0, elm_mtx, unit_scale, 2);
        em.element_kind = 0;
        em.tetra_basis = &tetra_table;
        ed_edge_element_add_to_equation(el, em, sigma / D, epsilon / D);
    }
}

// The order matters: the curl-curl block must be scattered before add_cut_blocks, which refills
// elm_mtx with its own blocks. Terminal voltages come last.
void fem3d_matrix_equation::ed_edge_element_add_to_equation(fem3d_Element* el,
                                                            fem3d_elementary_matrix& em, double a,
                                                            double b)
{
    // The minus sign of the impedivity's imaginary part is put in here, and omega stays out of the
    // stored values.
    const double two_sets[2] = {a, -b};
    double values[kMaxEdges];
    for (int e = 0; e < el->n_edges && e < kMaxEdges; ++e)
        values[e] = known(edge_value_b, el->edges[e]->id);
    em.one_form_stiffness_matrix();
    // No matching factors are applied, only local edge signs; the link unknowns get rows as well
    // as columns.
    scatter_edge_block(el, values, false, true, two_sets);
    add_cut_blocks(el, em, values, two_sets);
    if (node_value_b == nullptr)
        return;
    // A facet counts as a terminal only if its first three points share one nonzero value: 5, 5, 5
    // loads its links, while 5, 5, 0 or 0, 0, 0 leaves them untouched.
    for (int f = 0; f < el->n_facets; ++f) {
        const fem3d_Facet* facet = el->facets[f];
        const fem3d_EdgeLink* L = facet->links;
        const double v = node_value_b[facet->points[0]->id];
        if (L == nullptr || v == 0.0 || node_value_b[facet->points[1]->id] != v ||
            node_value_b[facet->points[2]->id] != v)
            continue;
        for (int g = 0; g < L->n; ++g) {
            const int d = L->dofs && L->dofs[g] ? L->dofs[g]->row : -1;
            // Assigned, not added: a link row reached from several facets at 5 V holds 5, not a
            // multiple. Anything gathered in that row earlier is replaced.
            if (d >= 0)
                matrix->rhs[d] = v;
        }
    }
}
