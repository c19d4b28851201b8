/*
 * Prepares and applies the matrices of a time step. One matrix is sized for both K and M; after
 * assembly its pattern is copied to a second matrix, whose values are then combined from the two
 * sets and can be recombined on the same pattern when theta or dt changes. The products with K and
 * M read the assembled matrix, not the combined one. Separate helpers add impressed sources to the
 * right-hand side and write the run's diagnostics.
 */
#include "formulations/steps/transient_steps.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_SourceList.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"

#include "detail/output_file.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace voluna::detail {

namespace {

constexpr int kCurrent = 1;
constexpr int kCurrentDensity = 4;
constexpr int kFieldIntensity = 7;
constexpr int kFluxDensity = 8;

// A domain the source update drives: a "Current" source of its conductor
// group (or of the first sub-group).
bool current_driven(const Fem3d_Sys* sys, const fem3d_Domain* d)
{
    const int g = d->aux_int_a;
    if (g <= 0 || sys->source_list == nullptr)
        return false;
    // Example: a domain with group 3 is driven by a current source of group 3, or by one of group
    // 9 whose first sub-group is 3; a match in a later sub-group does not count.
    for (const fem_Source* s : sys->source_list->sources)
        if (s && s->type() == kCurrent &&
            (s->group_id() == g || (s->sub_group_count > 0 && s->sub_group_id(0) == g)))
            return true;
    return false;
}

bool impressed(const fem3d_Domain* d)
{
    for (const fem_Source* s : d->sources)
        if (s && (s->type() == kCurrentDensity || s->type() == kFieldIntensity ||
                  s->type() == kFluxDensity))
            return true;
    return false;
}

} // namespace

void size_two_sets(Fem_Matrix& a, int n, int nz, bool coordinate)
{
    if (coordinate) {
        a.initiation_COO(n, nz);
        a.initiation2_COO(n, nz);
    } else {
        a.initiation(n, nz);
        a.initiation2(n, nz);
    }
    a.symmetric = !coordinate;
}

void size_like(const Fem_Matrix& a, Fem_Matrix& s)
{
    if (a.coo)
        s.initiation_COO(a.dim, a.size);
    else
        s.initiation(a.dim, a.size);
    s.symmetric = a.symmetric;
    // There is one row offset more than there are rows: dim 3 copies 4 offsets, the last closing
    // the final row.
    std::copy(a.row_start, a.row_start + a.dim + 1, s.row_start);
    std::copy(a.col_index, a.col_index + a.size, s.col_index);
    if (a.coo)
        std::copy(a.row_index, a.row_index + a.size, s.row_index);
}

void step_values(const Fem_Matrix& a, Fem_Matrix& s, double theta, double dt)
{
    // Both matrices must share one pattern, since index i or k has to mean the same entry in each,
    // and dt must not be 0. Example: theta 1, dt 0.01, K entry 2 and M entry 0.03 give 2 + 3 = 5.
    for (int i = 0; i < a.dim; ++i)
        s.diagonal[i] = theta * a.diagonal[i] + a.diagonal2[i] / dt;
    for (int k = 0; k < a.size; ++k)
        s.terms[k] = theta * a.terms[k] + a.terms2[k] / dt;
}

void conductivity_product(Fem_Matrix& a, const double* x, double* y)
{
    if (a.coo)
        a.mat2_vec_COO(a.size, x, y);
    else
        a.mat2_vec(a.dim, x, y);
}

void stiffness_product(Fem_Matrix& a, const double* x, double* y)
{
    if (a.coo)
        a.mat_vec_COO(a.size, x, y);
    else
        a.mat_vec(a.dim, x, y);
}

void add_impressed_sources(fem3d_matrix_equation& equation)
{
    for (fem3d_Element* el = equation.mesh->elements->head; el; el = el->next) {
        // The domain is tested for null before it is read. In a current-driven domain only the
        // conductor elements are skipped; its other elements still contribute their impressed
        // sources.
        if (el->excluded || el->domain == nullptr || !impressed(el->domain) ||
            (el->conductor && current_driven(equation.sys, el->domain)))
            continue;
        fem3d_elementary_matrix em(equation.material_code, el, 0.0, equation.elm_mtx,
                                   equation.unit_scale, 2);
        em.element_kind = el->kind;
        if (el->kind == 0)
            em.tetra_basis = &equation.tetra_table;
        else if (el->kind == 1)
            em.prism_basis = &equation.prism_table;
        else
            em.hexa_basis = &equation.hexa_table;
        // Contributions accumulate, so a second call on the same right-hand side would count them
        // twice.
        equation.edge_element_add_to_rhs(el, em, 0.0, 0.0);
    }
}

void print_first_nonzero(const char* name, const double* v, int n, double t)
{
    // Rows count from 0: for v = {0, 0, 2.5} the line reports row=2.
    for (int i = 0; i < n; ++i)
        if (v[i] != 0.0) {
            std::printf(" row=%d, %s=%e, time=%f\n", i, name, v[i], t);
            return;
        }
}

StepTable open_step_table(const Fem3d_Sys* sys)
{
    const std::string name = std::string(sys->project_folder) + "/table_Circuit_Current.txt";
    StepTable table(std::fopen(name.c_str(), "w"));
    // Called for the error it raises on this name; its result is not kept.
    if (!table)
        open_output_file(name.c_str());
    return table;
}

} // namespace voluna::detail
