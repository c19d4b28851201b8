// The electrodynamic (time-harmonic quasi-electrostatic) nodal assembly:
// the admittivity sigma + j omega epsilon split into the first value set
// (sigma S) and the second (epsilon S, scaled by omega by the caller). The
// right-hand sides of prescribed points take their complex values with
// omega already applied, so that sigma = 0 or epsilon = 0 are allowed.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <algorithm>
#include <numbers>

namespace {

double known(const double* values, int index)
{
    return values ? values[index] : 0.0;
}

} // namespace

void fem3d_matrix_equation::ed_nodal_element_matrix_assembly()
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        if (el->kind != 0)
            throw yException3D(11, 0, "the electrodynamic assembly of element %d (a prism or hexahedron): not available in this build",
                               el->id);
        fem_Material* material = el->domain ? el->domain->material : nullptr;
        const double sigma = material ? material->get_material(short{1}) : 0.0;
        const double epsilon = material ? material->get_material(short{0}) : 0.0;
        fem3d_elementary_matrix em(material_code, el, 1.0, elm_mtx, unit_scale, 1);
        em.element_kind = 0;
        em.tetra_basis = &tetra_table;
        ed_nodal_element_add_to_equation(el, em, sys->frequency, sigma, epsilon);
    }
}

void fem3d_matrix_equation::ed_nodal_element_add_to_equation(fem3d_Element* el, fem3d_elementary_matrix& em,
                                                             double f, double sigma, double epsilon)
{
    Fem_Matrix& m = *matrix;
    em.nodal_stiffness_matrix();
    const double w = 2.0 * std::numbers::pi * f * epsilon;
    const int mid = el->domain ? std::min(el->domain->n_mid_edge_dof, el->n_edges) : 0;
    for (int i = 0; i < el->n_vertices; ++i) {
        const int di = el->vertices[i]->dof_no[0];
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
