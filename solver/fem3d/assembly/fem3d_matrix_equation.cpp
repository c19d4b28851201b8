// The assembler object: binding, the pattern laid out from the DOF chain
// (row r is the r-th record, its own column first: the diagonal, kept
// apart in symmetric storage), the value pointers and the workspace.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_FacetList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "yException3D.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Row count and row length of the element workspace; the 16 unknowns of a piezoelectric
// tetrahedron fit.
constexpr int kWorkspace = 20;
constexpr int kProblemTypeErrorType = 4;
constexpr int kProblemTypeErrorCode = 1050012;
constexpr int kPatternErrorType = 11;
constexpr int kPatternErrorCode = 22;
constexpr const char* kPatternMismatch = "matrix equation: %s %d does not fit the matrix (%d)";

// The coefficient's material code by problem type (-1: none).
short material_code_of(int problem_type, int formulation)
{
    // Types 6, 8, 9, 10 and 14, and those outside 0 to 24, end at -1, which bind() turns into an
    // exception. Type 18 lies between the two ranges of the default branch and is taken by its own
    // case.
    switch (problem_type) {
    case 0:
    case 5:
        return 0;
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
    case 7:
    case 13:
    case 18:
        return 2;
    case 11:
        return 5;
    case 12:
        // The dual (heat-capacity) formulation takes code 4; primal and any
        // other formulation the thermal conductivity.
        return formulation == 1 ? 4 : 5;
    default:
        return (problem_type >= 15 && problem_type <= 17) ||
                       (problem_type >= 19 && problem_type <= 24)
                   ? 8
                   : -1;
    }
}

[[noreturn]] void pattern_mismatch(const char* what, int value, int limit)
{
    throw yException3D(kPatternErrorType, kPatternErrorCode, kPatternMismatch, what, value, limit);
}

// A null array is skipped, so the whole-array clears can name optional value sets without testing
// for them.
void zero(double* v, int n)
{
    if (v)
        std::fill(v, v + n, 0.0);
}

} // namespace

// Binds to a matrix whose pattern is already laid out and leaves its values alone. Only the order
// of the matrix and DOF list arguments tells this constructor from the next, which rebuilds the
// pattern.
fem3d_matrix_equation::fem3d_matrix_equation(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_,
                                             fem3d_DofList& dofs, Fem_Matrix* matrix_, int kind)
    : sys(sys_), mesh(mesh_), node_value(nullptr), node_value_c(nullptr), node_value_b(nullptr),
      edge_value(nullptr), edge_value_b(nullptr), edge_value_x(nullptr), edge_source(nullptr),
      edge_value_d(nullptr), facet_value{nullptr, nullptr}, node_value_d(nullptr),
      edge_value_e(nullptr), matrix(matrix_), doflist(&dofs), material_code(0), elm_mtx(nullptr),
      nl_step(1), nl_type(0), unit_scale(1.0), rhs_scratch(nullptr), nl_count(0), e_oriented(false)
{
    bind(kind);
}

fem3d_matrix_equation::fem3d_matrix_equation(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_,
                                             Fem_Matrix* matrix_, fem3d_DofList& dofs, int kind)
    : sys(sys_), mesh(mesh_), node_value(nullptr), node_value_c(nullptr), node_value_b(nullptr),
      edge_value(nullptr), edge_value_b(nullptr), edge_value_x(nullptr), edge_source(nullptr),
      edge_value_d(nullptr), facet_value{nullptr, nullptr}, node_value_d(nullptr),
      edge_value_e(nullptr), matrix(matrix_), doflist(&dofs), material_code(0), elm_mtx(nullptr),
      nl_step(1), nl_type(0), unit_scale(1.0), rhs_scratch(nullptr), nl_count(0), e_oriented(false)
{
    // The pattern comes first: if it throws, no workspace has been allocated yet, which matters
    // because the destructor does not run for a constructor that throws.
    lay_out_pattern(kind);
    bind(kind);
}

fem3d_matrix_equation::~fem3d_matrix_equation()
{
    // Only the workspace and the scratch vector are owned; system, mesh, matrix and DOF list are
    // left to others.
    elm_mtx_delete();
    delete[] rhs_scratch;
}

void fem3d_matrix_equation::bind(int kind)
{
    set_integration(kind);
    nl_type = 0;
    material_code = material_code_of(sys->problem_type, sys->formulation);
    // Tested before the workspace is allocated, so a refused type leaves nothing behind.
    if (material_code < 0) {
        std::printf(" Invalide problem type: %d\n", sys->problem_type);
        throw yException3D(kProblemTypeErrorType, kProblemTypeErrorCode,
                           "Invalid problem type: %d\n", sys->problem_type);
    }
    elm_mtx_allocation();
    unit_scale = mesh->scaling_factor;
    load_mesh_values();
    // Set here only: neither set_solution() nor reset_solution_vectors() changes this pointer.
    edge_value_x = mesh->edges ? mesh->edges->solution2 : nullptr;
}

void fem3d_matrix_equation::lay_out_pattern(int kind)
{
    Fem_Matrix& m = *matrix;
    const int type = sys->problem_type;
    m.symmetric = sys->sys_option != 0;
    const bool csr = !m.coo;
    if (m.dim != doflist->num_dofs)
        pattern_mismatch("dof count", doflist->num_dofs, m.dim);
    m.row_start[0] = 0;
    const bool second_rows = type == 15 || type == 17 || type == 19 || type == 11 || type == 12 ||
                             type == 23 || type == 24 || type == 16 || type == 20 || type == 21;
    const bool third_rows = second_rows && !(type == 16 || type == 20 || type == 21);
    int j = 0;
    // The bound on j keeps a chain longer than the matrix from overrunning its arrays; a shorter
    // one is caught after the loop.
    for (const fem3d_Dof* d = doflist->head; d && j < m.dim; d = d->next, ++j) {
        const int first = csr ? 1 : 0;
        const int start = m.row_start[j];
        // Coordinate storage keeps all columns of the record, the other form drops the leading
        // diagonal. With start 10 and ncol 4 the row ends at 14 or at 13.
        const int end = start + d->ncol - first;
        // Checked before the row's entries are written, so a pattern that is too large throws
        // instead of writing past the arrays.
        if (end > m.size)
            pattern_mismatch("entry count", end, m.size);
        m.row_start[j + 1] = end;
        // Cleared in both storage forms, even where the diagonal also has an entry among the
        // terms.
        m.diagonal[j] = 0.0;
        m.rhs[j] = 0.0;
        if (second_rows) {
            zero(m.diagonal2 + j, 1);
            zero(m.rhs2 + j, 1);
        }
        if (third_rows && m.diagonal3) {
            m.diagonal3[j] = 0.0;
            zero(m.rhs3 + j, 1);
        }
        for (int k = first; k < d->ncol; ++k) {
            const int c = d->col[k];
            if (c < 0 || c >= m.dim)
                pattern_mismatch("column", c, m.dim);
            // Subtracting first closes the gap left by the skipped diagonal: without it, column 1
            // would land at start + 1 instead of start.
            const int at = start + k - first;
            if (m.coo)
                m.row_index[at] = j;
            m.col_index[at] = c;
            m.terms[at] = 0.0;
            if (m.terms2 && (type == 11 || type == 12 || type == 17))
                m.terms2[at] = 0.0;
            if (m.terms3 && (type == 15 || type == 19 || type == 20))
                m.terms3[at] = 0.0;
        }
    }
    if (j < m.dim)
        pattern_mismatch("dof count", j, m.dim);
    // The last row end is the total entry count. It is valid only now that the chain is known to
    // have filled every row.
    const int n_entries = m.row_start[m.dim];
    if (type == 11 || type == 12) {
        zero(m.terms2, n_entries);
        zero(m.terms3, n_entries);
    } else if (type == 16 || type == 19 || type == 20 || type == 21) {
        zero(m.terms2, n_entries);
    }
    // Kinds 3 and 4 clear the second value set whatever the problem type, and kind 4 the third as
    // well.
    if (kind == 3 || kind == 4) {
        zero(m.diagonal2, m.dim);
        zero(m.rhs2, m.dim);
        zero(m.terms2, n_entries);
    }
    if (kind == 4) {
        zero(m.diagonal3, m.dim);
        zero(m.rhs3, m.dim);
        zero(m.terms3, n_entries);
    }
}

// Resetting the pointer makes a repeated call harmless; both the destructor and a new allocation
// come through here.
void fem3d_matrix_equation::elm_mtx_delete()
{
    if (elm_mtx == nullptr)
        return;
    for (int i = 0; i < kWorkspace; ++i)
        delete[] elm_mtx[i];
    delete[] elm_mtx;
    elm_mtx = nullptr;
}

void fem3d_matrix_equation::elm_mtx_allocation()
{
    // Frees the earlier workspace, so binding again does not leak it.
    elm_mtx_delete();
    // Owned until every row exists, then handed to the raw member.
    std::vector<std::unique_ptr<double[]>> owned(kWorkspace);
    for (std::unique_ptr<double[]>& row : owned)
        row = std::make_unique<double[]>(kWorkspace);
    // The last allocation that can throw comes before the first release; the loop below only moves
    // pointers, so a failure cannot strand a row.
    auto rows = std::make_unique<double*[]>(kWorkspace);
    for (int i = 0; i < kWorkspace; ++i)
        rows[i] = owned[static_cast<std::size_t>(i)].release();
    elm_mtx = rows.release();
}

void fem3d_matrix_equation::set_integration(int kind)
{
    tetra_table.set_integration(kind);
    // The prism record fills nothing for kind 3 (the transient steps'
    // combined set): it takes both sets, as the hexahedron's does, so that
    // the steps' loads on prisms are not left empty.
    prism_table.set_integration(kind == 3 ? 2 : kind);
    hexa_table.set_integration(kind);
    triangle_table.set_integration(kind);
}

// The pointers alias the mesh's own arrays and are not owned, so they must be loaded again if
// those arrays are replaced. A missing list gives null pointers, which users of the values have to
// test.
void fem3d_matrix_equation::load_mesh_values()
{
    fem3d_PointList* p = mesh->points;
    fem3d_EdgeList* e = mesh->edges;
    fem3d_FacetList* f = mesh->facets;
    node_value = p ? p->solution : nullptr;
    node_value_c = p ? p->solution2 : nullptr;
    node_value_b = p ? p->source : nullptr;
    node_value_d = p ? p->aux_value : nullptr;
    edge_value = e ? e->value0 : nullptr;
    edge_value_b = e ? e->solution : nullptr;
    edge_source = e ? e->source : nullptr;
    edge_value_d = e ? e->value1 : nullptr;
    edge_value_e = e ? e->source2 : nullptr;
    for (int k = 0; k < 2; ++k)
        facet_value[k] = f && f->solution ? f->solution[k] : nullptr;
}

// Redirects the value pointers to the arrays of s without copying. s must not be null, and its
// arrays must live until the pointers are set again, for example by reset_solution_vectors().
void fem3d_matrix_equation::set_solution(fem3d_Solution* s)
{
    node_value = s->nodal;
    node_value_c = s->nodal_imag;
    node_value_b = s->nodal_source;
    edge_value = s->nodal_edge;
    edge_value_b = s->edge;
    edge_source = s->edge_source;
    edge_value_d = s->edge_aux;
    facet_value[0] = s->edge_facet[0];
    facet_value[1] = s->edge_facet[1];
    node_value_d = s->nodal_source_imag;
    edge_value_e = s->edge_source_imag;
}

void fem3d_matrix_equation::reset_solution_vectors()
{
    load_mesh_values();
}

// Clears the first right-hand side only; the matrix values and the other right-hand sides stay.
void fem3d_matrix_equation::reset_rhs_vector()
{
    zero(matrix->rhs, matrix->dim);
}

// Copies the upper triangle of the first value set onto the lower. Only upper entries are read and
// only lower ones written, so the order of the rows does not matter.
void fem3d_matrix_equation::fem_matrix_symmetric(Fem_Matrix* m)
{
    for (int i = 0; i < m->dim; ++i)
        for (int k = m->row_start[i]; k < m->row_start[i + 1]; ++k) {
            const int j = m->col_index[k];
            if (j >= i)
                continue;
            // For row 5, column 2 this searches row 2 for column 5. If row 2 has no such entry,
            // the lower value stays as it was.
            for (int l = m->row_start[j]; l < m->row_start[j + 1]; ++l)
                if (m->col_index[l] == i) {
                    m->terms[k] = m->terms[l];
                    break;
                }
        }
}
