// Construction of the matrix-equation object: the sparse pattern laid out
// from the dof rows in one walk of the chain (symmetric storage keeps the
// diagonal apart and the columns above it; full storage every column with
// its row), the material property of the formulation, the cached value
// arrays, and the shared scatter step of the kernels. The kernels live in
// fem2d_matrix_equation_nodal.cpp and fem2d_matrix_equation_vector.cpp.
#include "fem2d_matrix_equation.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "detail/element_matrix_buffer.h"
#include "detail/matrix_equation_dofs.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem_Circuit.h"
#include "yException2D.h"

#include <cstdio>

namespace {

constexpr int kMatrixEquationType = 11;
constexpr int kInvalidProblemType = 11;
constexpr int kPatternMismatch = 22;
constexpr const char* kInvalidProblemText = " Invalide problem type: %d\n";
constexpr const char* kRelatedAreaText = "related area: %e\n";

// Property id of the element matrices by problem type and formulation; -1
// for a problem type without one. A formulation other than 1 (dual) takes
// the primal (scalar-potential) property: formulation 2 solves it first.
short property_of(int problem_type, int formulation)
{
    switch (problem_type) {
    case 0:
    case 5:
        return 0;
    case 1:
    case 6:
        return 1;
    case 2:
    case 3:
    case 4:
    case 8:
        return formulation == 1 ? 1 : 2;
    case 9:
        return 2;
    case 11:
        return 5;
    case 12:
        return formulation == 1 ? 4 : 5;
    case 15:
    case 16:
    case 17:
        return 8;
    default:
        return -1;
    }
}

[[noreturn]] void throw_pattern_mismatch(const char* what, int value, int limit)
{
    throw yException2D(kMatrixEquationType, kPatternMismatch,
                       "matrix equation: %s %d does not fit the matrix (limit %d)", what, value,
                       limit);
}

} // namespace

fem2d_matrix_equation::fem2d_matrix_equation(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_,
                                             Fem_Matrix* matrix_, fem2d_DofList* dofs_,
                                             int element_type_, bool source_terms_)
    : sys(sys_), mesh(mesh_), nodal_solution(nullptr), nodal_solution_imag(nullptr),
      nodal_source(nullptr), edge_solution(nullptr), edge_source(nullptr),
      nodal_source_imag(nullptr), edge_solution_imag(nullptr), source_terms(source_terms_),
      matrix(matrix_), circuit_matrix(nullptr), dofs(dofs_), dof_side(0), basis(), elm_mtx(nullptr),
      property(0), nl_step(1), length_unit(1.0), element_type(element_type_),
      axisymmetric(sys_->axisymmetric), symmetry_axis{
                                            sys_->symmetry_axis[0], sys_->symmetry_axis[1],
                                            sys_->symmetry_axis[2], sys_->symmetry_axis[3]}
{
    basis.set_integration(element_type);
    dof_side = dofs->side;
    lay_out_pattern();
    if (element_type == 3 || element_type == 4)
        zero_second_set();

    property = property_of(sys->problem_type, sys->formulation);
    if (property < 0) {
        std::printf(kInvalidProblemText, sys->problem_type);
        throw yException2D(kMatrixEquationType, kInvalidProblemType, "Invalid problem type: %d",
                           sys->problem_type);
    }

    allocate_element_buffer();
    length_unit = mesh->unit;
    update_solution_pointers();
    nodal_solution_imag = mesh->points ? mesh->points->solution_imag : nullptr;
    column_slot_.assign(static_cast<std::size_t>(matrix->dim), -1);
}

fem2d_matrix_equation::fem2d_matrix_equation(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_,
                                             double** circuit_matrix_, fem2d_DofList* dofs_,
                                             int element_type_, bool source_terms_)
    : sys(sys_), mesh(mesh_), nodal_solution(nullptr), nodal_solution_imag(nullptr),
      nodal_source(nullptr), edge_solution(nullptr), edge_source(nullptr),
      nodal_source_imag(nullptr), edge_solution_imag(nullptr), source_terms(source_terms_),
      matrix(nullptr), circuit_matrix(circuit_matrix_), dofs(dofs_), dof_side(dofs_->side), basis(),
      elm_mtx(nullptr), property(2), nl_step(1), length_unit(1.0), element_type(element_type_),
      axisymmetric(sys_->axisymmetric), symmetry_axis{
                                            sys_->symmetry_axis[0], sys_->symmetry_axis[1],
                                            sys_->symmetry_axis[2], sys_->symmetry_axis[3]}
{
    basis.set_integration(element_type);
    fem2d_CircuitList* circuits = sys->circuit_list;
    const int n = dofs->num_dofs();
    if (circuits)
        for (fem_Circuit* c = circuits->head; c; c = c->next)
            std::fill(circuit_matrix[c->id()], circuit_matrix[c->id()] + n, 0.0);
    allocate_element_buffer();
    length_unit = mesh->unit;
    update_solution_pointers();
    nodal_solution_imag = mesh->points ? mesh->points->solution_imag : nullptr;
    if (!circuits)
        return;

    if (!circuits->areas_ready)
        planix_detail::sum_circuit_areas(*mesh, circuits);
    for (fem_Circuit* c = circuits->head; c; c = c->next)
        std::printf(kRelatedAreaText, c->related_area);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        fem2d_elementary_matrix elm(property, t, basis, 0.0, length_unit, 1, elm_mtx);
        circuit_link_add_to_matrix(t, elm);
    }
}

fem2d_matrix_equation::~fem2d_matrix_equation()
{
    release_element_buffer();
}

void fem2d_matrix_equation::set_nl_step(int step)
{
    nl_step = step;
}

void fem2d_matrix_equation::update_solution_pointers()
{
    if (const fem2d_PointList* points = mesh->points) {
        nodal_solution = points->solution;
        nodal_source = points->source;
        nodal_source_imag = points->source_imag;
    }
    if (const fem2d_EdgeList* edges = mesh->edges) {
        edge_solution = edges->solution;
        edge_source = edges->source;
        edge_solution_imag = edges->solution_imag;
    }
}

void fem2d_matrix_equation::set_solution_pointers(fem2d_Solution* solution)
{
    nodal_solution = solution->nodal_values;
    nodal_solution_imag = solution->nodal_values_imag;
    nodal_source = solution->nodal_source;
    edge_solution = solution->edge_values;
    edge_source = solution->edge_source;
    nodal_source_imag = solution->nodal_source_imag;
    edge_solution_imag = solution->edge_values_imag;
}

void fem2d_matrix_equation::reset_rhs_vector()
{
    std::fill(matrix->rhs, matrix->rhs + matrix->dim, 0.0);
}

// --- private -------------------------------------------------------------------

void fem2d_matrix_equation::allocate_element_buffer()
{
    elm_mtx = planix_detail::allocate_element_matrix();
    for (int i = 0; i < planix_detail::kElementMatrixRows; ++i)
        std::fill(elm_mtx[i], elm_mtx[i] + planix_detail::kElementMatrixRows, 0.0);
}

void fem2d_matrix_equation::release_element_buffer()
{
    planix_detail::free_element_matrix(elm_mtx);
}

// Row r of the matrix is dof r of the chain; its column list starts with
// the dof's own number. Every count is checked against the matrix sizes
// before anything is written.
void fem2d_matrix_equation::lay_out_pattern()
{
    Fem_Matrix& m = *matrix;
    const bool symmetric = sys->sys_option != 0;
    if (!symmetric && !m.row_index)
        throw yException2D(kMatrixEquationType, kPatternMismatch,
                           "matrix equation: full storage needs a coordinate matrix");
    // A matrix sized for a right-hand side alone stores no entry: its zeroed
    // row starts and diagonal are the whole pattern.
    if (m.size == 0)
        return;
    m.row_start[0] = 0;
    int r = 0;
    for (const fem2d_Dof* d = dofs->head; d && r < m.dim; d = d->next, ++r) {
        const int first = symmetric ? 1 : 0;
        const int start = m.row_start[r];
        const int end = start + d->row_count - first;
        if (end > m.size)
            throw_pattern_mismatch("entry count", end, m.size);
        for (int k = first; k < d->row_count; ++k) {
            const int c = d->row[k];
            if (c < 0 || c >= m.dim)
                throw_pattern_mismatch("column", c, m.dim);
            m.col_index[start + k - first] = c;
            m.terms[start + k - first] = 0.0;
            if (!symmetric)
                m.row_index[start + k - first] = r;
        }
        m.row_start[r + 1] = end;
        m.diagonal[r] = 0.0;
        m.rhs[r] = 0.0;
    }
    if (r < m.dim)
        throw_pattern_mismatch("dof count", r, m.dim);
}

void fem2d_matrix_equation::zero_second_set()
{
    Fem_Matrix& m = *matrix;
    if (!m.terms2)
        return;
    std::fill(m.terms2, m.terms2 + m.row_start[m.dim], 0.0);
    std::fill(m.rhs2, m.rhs2 + m.dim, 0.0);
    if (m.diagonal2)
        std::fill(m.diagonal2, m.diagonal2 + m.dim, 0.0);
}

// The scatter step of every square kernel: entry (i, j) of K times the
// factors of i and j goes to (row i, column j) as Fem_Matrix::mat_store
// would put it (mat2_store for the second set), with the row's columns
// looked up in column_slot_ instead of searched.
void fem2d_matrix_equation::scatter_square(const planix_detail::LocalDofs& dofs_, double* const* K,
                                           int set)
{
    Fem_Matrix& m = *matrix;
    double* const diag = set == 1 ? m.diagonal : m.diagonal2;
    double* const terms = set == 1 ? m.terms : m.terms2;
    double* const rhs = set == 1 ? m.rhs : m.rhs2;
    if (!terms || !rhs || (!diag && !m.coo))
        throw yException2D(kMatrixEquationType, kPatternMismatch,
                           "matrix equation: the matrix has no value set %d", set);
    const bool coo = m.coo;
    const int n = dofs_.count;
    for (int i = 0; i < n; ++i) {
        const int r = dofs_.number[i];
        if (r < 0 || r >= m.dim)
            continue;
        // Symmetric storage keeps only columns above r: a row whose local
        // columns all lie at or below r needs no slots.
        bool needs_slots = coo;
        for (int j = 0; j < n && !needs_slots; ++j)
            needs_slots = dofs_.number[j] > r;
        const int begin = m.row_start[r];
        const int end = needs_slots ? m.row_start[r + 1] : begin;
        for (int k = begin; k < end; ++k)
            column_slot_[m.col_index[k]] = k;
        const double si = dofs_.factor[i];
        for (int j = 0; j < n; ++j) {
            const int c = dofs_.number[j];
            const double v = K[i][j] * si * dofs_.factor[j];
            if (c < 0) {
                rhs[r] -= v * dofs_.known[j];
                continue;
            }
            if (c >= m.dim)
                continue;
            if (c == r && (set == 1 || !coo))
                diag[r] += v;
            if (coo || c > r) {
                const int slot = column_slot_[c];
                if (slot >= 0)
                    terms[slot] += v;
            }
        }
        for (int k = begin; k < end; ++k)
            column_slot_[m.col_index[k]] = -1;
    }
}

void fem2d_matrix_equation::lift_fixed_values(const planix_detail::LocalDofs& dofs_,
                                              double* const* K)
{
    Fem_Matrix& m = *matrix;
    const int n = dofs_.count;
    for (int i = 0; i < n; ++i) {
        const int r = dofs_.number[i];
        if (r < 0 || r >= m.dim)
            continue;
        const double si = dofs_.factor[i];
        for (int j = 0; j < n; ++j)
            if (dofs_.number[j] < 0)
                m.rhs[r] -= K[i][j] * si * dofs_.factor[j] * dofs_.known[j];
    }
}

// --- shared with the vector-potential kernels ------------------------------------

// The circuits' conductor areas are sums of triangle areas, which element
// matrices store as a side effect; triangles that none has visited yet get
// theirs first, so the sums are never taken over zeros.
void planix_detail::sum_circuit_areas(Fem2d_Mesh& mesh, fem2d_CircuitList* circuits)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        t->set_area();
    mesh.triangles->calc_circuits_related_conductor_area(circuits);
}
