// Voltage sources without Dirichlet rows: the source points stay unknowns
// and their couplings are taken out of the assembled steady-current matrix
// again, so that one factorisation serves every port. The rolling back
// restores the saved first value set, so the matrix is bitwise the
// assembled one again.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_SourceList.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Source.h"

#include <algorithm>

namespace {

// Imposes voltage sources on an assembled scalar-potential system while their points stay
// unknowns: element terms in the rows and columns of source points are subtracted from the matrix,
// and the voltages go to the right-hand side. Both passes share one walk over the conductor
// elements that touch a source point, and differ in the step run on each element. The forward pass
// saves the matrix before changing it; the rolling-back pass adds the same terms again and then
// copies the saved values over the result. The two belong in pairs, because the rollback drops the
// saved copy.
constexpr int kMaxVertices = 8;

// The value of the last source whose head panel is the point's ref.
bool source_value(const Fem3d_Sys& sys, const fem3d_Point& p, double& value)
{
    bool found = false;
    if (sys.source_list == nullptr)
        return false;
    // There is no early exit, so with two sources on one panel the later in the list wins. Without
    // a match, value keeps what the caller had in it.
    for (const fem_Source* s : sys.source_list->sources)
        if (s != nullptr && s->panel_id() == p.ref) {
            value = s->value(s->time);
            found = true;
        }
    return found;
}

} // namespace

template <class Step> void fem3d_matrix_equation::voltage_source_walk(Step step)
{
    double known[kMaxVertices];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || el->domain == nullptr || !el->domain->is_conductor() ||
            el->n_vertices < 1)
            continue;
        bool touches = false;
        double v = 0.0;
        for (int k = 0; k < el->n_vertices && !touches; ++k)
            touches = source_value(*sys, *el->vertices[k], v);
        if (!touches)
            continue;
        for (int k = 0; k < el->n_vertices && k < kMaxVertices; ++k)
            known[k] = node_value ? node_value[el->vertices[k]->id] : 0.0;
        // Every element writes its matrix into the same elm_mtx, so a step has to compute its
        // stiffness and use it up before the walk moves on.
        fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        step(el, em, known);
    }
}

void fem3d_matrix_equation::
    nodal_element_matrix_assembly_add_rhs_by_voltage_src_without_dirichelet()
{
    Fem_Matrix& m = *matrix;
    // Must precede the first subtraction. Calling this pass twice without a rollback between would
    // save the already reduced matrix.
    saved_diagonal_.assign(m.diagonal, m.diagonal + m.dim);
    saved_terms_.assign(m.terms, m.terms + m.size);
    voltage_source_walk([&](fem3d_Element* el, fem3d_elementary_matrix& em, double* known) {
        nodal_element_add_to_equation_add_rhs_by_voltage_src_without_dirichelet(el, em, known);
    });
}

void fem3d_matrix_equation::nodal_element_add_to_equation_add_rhs_by_voltage_src_without_dirichelet(
    fem3d_Element* el, fem3d_elementary_matrix& em, double* known)
{
    Fem_Matrix& m = *matrix;
    em.nodal_stiffness_matrix();
    const int n = std::min(el->n_vertices, kMaxVertices);
    for (int i = 0; i < n; ++i) {
        const fem3d_Point& pi = *el->vertices[i];
        double vi = 0.0;
        const bool source_i = source_value(*sys, pi, vi);
        const int row = pi.dof_no[0];
        if (row < 0)
            continue;
        for (int k = 0; k < n; ++k) {
            double vk = 0.0;
            const bool source_k = source_value(*sys, *el->vertices[k], vk);
            if (!source_i && !source_k)
                continue;
            m.mat_store(row, el->vertices[k]->dof_no[0], -elm_mtx[i][k], known[k]);
            // Set after mat_store, so whatever that call lifted into a source row is replaced by
            // the voltage. Assignment, not addition, keeps the value right when several elements
            // share the point.
            if (source_i)
                m.rhs[row] = vi;
            else
                m.rhs[row] -= elm_mtx[i][k] * vk;
        }
    }
}

void fem3d_matrix_equation::
    nodal_element_matrix_assembly_add_rhs_by_voltage_src_without_dirichelet_rolling_back()
{
    voltage_source_walk([&](fem3d_Element* el, fem3d_elementary_matrix& em, double* known) {
        nodal_element_add_to_equation_add_rhs_by_voltage_src_without_dirichelet_rolling_back(el, em,
                                                                                             known);
    });
    Fem_Matrix& m = *matrix;
    // Adding back what was subtracted is not exact in floating point: 1 - 1e20 + 1e20 gives 0. The
    // copy therefore comes after the walk, and only if the matrix still has the saved sizes. It
    // covers diagonal and terms, not the right-hand side.
    if (saved_diagonal_.size() == static_cast<std::size_t>(m.dim) &&
        saved_terms_.size() == static_cast<std::size_t>(m.size)) {
        std::copy(saved_diagonal_.begin(), saved_diagonal_.end(), m.diagonal);
        std::copy(saved_terms_.begin(), saved_terms_.end(), m.terms);
    }
    saved_diagonal_.clear();
    saved_terms_.clear();
}

void fem3d_matrix_equation::
    nodal_element_add_to_equation_add_rhs_by_voltage_src_without_dirichelet_rolling_back(
        fem3d_Element* el, fem3d_elementary_matrix& em, double* known)
{
    Fem_Matrix& m = *matrix;
    em.nodal_stiffness_matrix();
    const int n = std::min(el->n_vertices, kMaxVertices);
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        const bool source_i = source_value(*sys, *el->vertices[i], v);
        const int row = el->vertices[i]->dof_no[0];
        if (row < 0)
            continue;
        // The same pairs as in the forward step, with the opposite sign; v is needed only as an
        // output argument here.
        for (int k = 0; k < n; ++k)
            if (source_i || source_value(*sys, *el->vertices[k], v))
                m.mat_store(row, el->vertices[k]->dof_no[0], elm_mtx[i][k], known[k]);
    }
}
