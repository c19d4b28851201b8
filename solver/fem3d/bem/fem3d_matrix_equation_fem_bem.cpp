// The coupled finite-element / boundary-element matrices. The additive
// forms (nodal and edge unknowns) merge the finite-element matrix column by
// column into the widened pattern (symmetric storage: diagonal apart, the
// later columns in the rows) and add the boundary operator B on the
// boundary rows, indexed by the records' bem_index, in one value set (the
// second for the nodal form of the eddy-current types, whose operator is
// a permeability term). The hybrid forms copy
// the finite-element rows and write the surface operator H1 (edge rows) and
// B (point rows, after the finite-element rows) into the hybrid pattern;
// the finite-element / finite-element form writes the two coupling blocks.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr int kUnavailableType = 11;
constexpr int kUnavailableCode = 0;

// Only these problem types carry a second set of values (diagonal2, terms2, rhs2) beside the
// first.
bool two_sets(int type)
{
    return type == 13 || type == 3;
}

// Where the operator's value goes on a boundary row of the additive forms.
enum class Target { first, second, none };

// Adds both operands to what g already holds. Row i of g, of fem and of the dof chain must mean
// the same unknown, and g's row must contain each column of fem's row, as a column missing there
// would not be added.
void merge_fem_and_operator(Fem_Matrix& g, fem3d_DofList& dofs, int type, bem_Matrix* B,
                            Fem_Matrix* fem, Target target)
{
    const int n = g.dim;
    // The second set is merged only when both matrices have its diagonal and its terms; otherwise
    // the first set alone is summed.
    const bool second = two_sets(type) && fem->diagonal2 && g.diagonal2 && fem->terms2 && g.terms2;
    // The operator's boundary block stays whole in one value set: with its
    // diagonal in the second set, its off-diagonal entries go there too.
    const bool off_diagonal_second = target == Target::second && g.terms2 != nullptr;
    // Boundary index by row, -1 elsewhere. Filled in a pass of its own, because a row also looks
    // up the index of its later columns.
    std::vector<int> boundary_index(static_cast<std::size_t>(n), -1);
    std::vector<int> slot(static_cast<std::size_t>(n), -1); // column -> position in fem's row
    int i = 0;
    for (const fem3d_Dof* d = dofs.head; d != nullptr && i < n; d = d->next, ++i)
        if (d->bem)
            boundary_index[static_cast<std::size_t>(i)] = d->bem_index;
    i = 0;
    for (const fem3d_Dof* d = dofs.head; d != nullptr && i < n; d = d->next, ++i) {
        g.diagonal[i] += fem->diagonal[i];
        g.rhs[i] += fem->rhs[i];
        if (second) {
            g.diagonal2[i] += fem->diagonal2[i];
            if (g.rhs2 && fem->rhs2)
                g.rhs2[i] += fem->rhs2[i];
        }
        // Maps the columns of this finite-element row to their positions, so each column of g's
        // longer row finds its partner without a search.
        for (int k = fem->row_start[i]; k < fem->row_start[i + 1]; ++k)
            slot[static_cast<std::size_t>(fem->col_index[k])] = k;
        const int b = boundary_index[static_cast<std::size_t>(i)];
        for (int k = g.row_start[i]; k < g.row_start[i + 1]; ++k) {
            const int c = g.col_index[k];
            const int at = slot[static_cast<std::size_t>(c)];
            if (at >= 0) {
                g.terms[k] += fem->terms[at];
                if (second)
                    g.terms2[k] += fem->terms2[at];
            }
            const int bc = boundary_index[static_cast<std::size_t>(c)];
            // Both ends must lie on the boundary. If row 2 has boundary index 0 and column 5 has
            // index 1, the entry gains B(0, 1). The diagonal is stored apart and follows below.
            if (b >= 0 && bc >= 0 && c > i)
                (off_diagonal_second ? g.terms2 : g.terms)[k] += B->entry(b, bc);
        }
        // Only the slots set above are reset; one left over would lend this row's value to the
        // next row.
        for (int k = fem->row_start[i]; k < fem->row_start[i + 1]; ++k)
            slot[static_cast<std::size_t>(fem->col_index[k])] = -1;
        if (b < 0 || target == Target::none)
            continue;
        double* diagonal = target == Target::first ? g.diagonal : g.diagonal2;
        double* rhs = target == Target::first ? g.rhs : g.rhs2;
        if (diagonal)
            diagonal[i] += B->entry(b, b);
        if (rhs && B->rhs != nullptr)
            rhs[i] += B->rhs[b];
    }
}

// same_rows is false for the hybrid forms, where g has the boundary point rows on top of the
// finite-element ones.
void require_operands(const Fem_Matrix& g, const bem_Matrix* B, const Fem_Matrix* fem,
                      bool same_rows)
{
    if (B == nullptr || fem == nullptr || (same_rows && fem->dim != g.dim))
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "the coupled matrix needs a boundary operator and a finite-element matrix of %d rows",
            g.dim);
}

[[noreturn]] void bad_coupling(const char* what, int a, int b)
{
    throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                       "the hybrid coupled matrix: %s (%d of %d)", what, a, b);
}

// Entry (r, c) of the dense surface operator H1 (edge rows, point columns).
double h1(const bem_Matrix& B, int r, int c)
{
    // The check comes before the access because callers derive r and c from pattern columns, which
    // a mismatched dof list could put out of range.
    if (B.H1 == nullptr || r < 0 || r >= B.surface_rows || c < 0 || c >= B.surface_columns)
        bad_coupling("a surface operator entry outside H1", r, B.surface_rows);
    return B.H1[r][c];
}

} // namespace

void fem3d_matrix_equation::nodal_assembly_fem_bem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh*)
{
    require_operands(*matrix, B, fem, true);
    const int type = sys->problem_type;
    // Two-set problem types take the operator's diagonal and right-hand side in the second set,
    // types 0 and 2 in the first.
    const Target target = two_sets(type)             ? Target::second
                          : (type == 0 || type == 2) ? Target::first
                                                     : Target::none;
    merge_fem_and_operator(*matrix, *doflist, type, B, fem, target);
}

void fem3d_matrix_equation::e_oriented_assembly_fem_bem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh*)
{
    require_operands(*matrix, B, fem, true);
    // For edge unknowns the operator goes into the first set whatever the type; the type still
    // decides whether fem's second set is merged.
    merge_fem_and_operator(*matrix, *doflist, sys->problem_type, B, fem, Target::first);
}

// Fills g in the row order set up by hybrid_potential_variable_management: finite-element rows
// first, boundary point rows after them. Entries are assigned, not added, and are matched by
// position within a row, so the pattern of hybrid_resize_for_bemcoupling must be in place.
void fem3d_matrix_equation::hybrid_assembly_fem_bem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh* m)
{
    Fem_Matrix& g = *matrix;
    require_operands(g, B, fem, false);
    if (m == nullptr || m->points == nullptr || m->edges == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "the hybrid coupled matrix needs the boundary-element mesh");
    const int type = sys->problem_type;
    const int S = sys->sys_option != 0 ? 1 : 0;
    // The operator has one row per boundary point, so the remaining rows are finite-element ones:
    // 104 unknowns and 4 operator rows give n_f = 100.
    const int n_f = doflist->num_dofs - B->rows;
    if (n_f < 0 || n_f > fem->dim || doflist->num_dofs != g.dim)
        bad_coupling("the finite-element rows", n_f, g.dim);
    const bool dense = B->surface_operator_dense != 0;
    // A compressed operator is read only by edge row below, while the unsymmetric form also needs
    // it transposed, which takes the dense H1.
    if (!dense && !S)
        throw yException3D(
            kUnavailableType, kUnavailableCode,
            "the hybrid coupling of a compressed surface operator in unsymmetric storage: not "
            "available in this build");
    fem_matrix_symmetric(fem);
    const bool second = two_sets(type) && fem->diagonal2 && g.diagonal2 && fem->terms2 && g.terms2;
    for (int i = 0; i < n_f; ++i) {
        g.diagonal[i] = fem->diagonal[i];
        g.rhs[i] = fem->rhs[i];
        if (second) {
            g.diagonal2[i] = fem->diagonal2[i];
            if (g.rhs2 && fem->rhs2)
                g.rhs2[i] = fem->rhs2[i];
        }
        // The copy compares no column indices: the first entries of the coupled row must be fem's
        // columns in fem's order, with the point columns behind them.
        const int length = fem->row_start[i + 1] - fem->row_start[i];
        if (length > g.row_start[i + 1] - g.row_start[i])
            bad_coupling("a finite-element row longer than its coupled row", i, n_f);
        for (int k = 0; k < length; ++k) {
            g.terms[g.row_start[i] + k] = fem->terms[fem->row_start[i] + k];
            if (second)
                g.terms2[g.row_start[i] + k] = fem->terms2[fem->row_start[i] + k];
        }
    }
    // Edge rows: their appended point columns take H1.
    for (const fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next) {
        const int d = e->dof_no;
        if (d < 0 || e->dof == nullptr)
            continue;
        if (d >= n_f)
            bad_coupling("a boundary edge row", d, n_f);
        // The first entry past the copied part. If fem's row has 7 entries and the coupled row 10,
        // the last 3 are point columns.
        const int from = g.row_start[d] + (fem->row_start[d + 1] - fem->row_start[d]);
        for (int k = from; k < g.row_start[d + 1]; ++k) {
            if (dense) {
                // Subtracting n_f turns a matrix column into the operator's point index: column
                // 103 with n_f = 100 reads H1 column 3.
                g.terms[k] = h1(*B, d, g.col_index[k] - n_f);
                continue;
            }
            // Entries are taken in storage order, so the compressed row must list the points in
            // the order of the coupled row. S is 1 whenever this line runs, which makes the offset
            // simply k - from. Missing row starts give -1 and are refused below.
            const int at = B->row_starts ? B->row_starts[e->bem_id] + (k - from) + 1 - S : -1;
            if (at < 0 || at >= B->entry_count)
                bad_coupling("a compressed surface operator entry", at, B->entry_count);
            g.terms[k] = B->values[at];
        }
    }
    // Point rows: the operator's row (symmetric: its later entries), after
    // the transposed coupling when unsymmetric.
    for (const fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next) {
        const int i = p->bem_dof_no[0];
        if (i < 0)
            continue;
        // The operator is addressed by i and the matrix by r, which lies n_f rows further on.
        const int r = n_f + i;
        if (i >= B->rows || r >= g.dim)
            bad_coupling("a boundary point row", r, g.dim);
        if (second && g.rhs2 && B->rhs)
            g.rhs2[r] = B->rhs[i];
        g.diagonal[r] = B->entry(i, i);
        int k = g.row_start[r];
        const int end = g.row_start[r + 1];
        if (!S) {
            // ncol_fem is the number of edge columns that lead the point row. Their values are H1
            // with row and column exchanged, the column index being the edge row itself.
            const int transposed = p->bem_dof ? p->bem_dof->ncol_fem : 0;
            for (int t = 0; t < transposed && k < end; ++t, ++k)
                g.terms[k] = h1(*B, g.col_index[k], i);
            // The operator row follows in full, column i included, and k < end keeps the write
            // inside the matrix row.
            for (int j = 0; j < B->columns && k < end; ++j, ++k)
                g.terms[k] = B->entry(i, j);
        } else {
            // Symmetric storage holds only what follows the diagonal: with 4 columns and i = 1,
            // entries 2 and 3 are written.
            for (int j = i + 1; j < B->columns && k < end; ++j, ++k)
                g.terms[k] = B->entry(i, j);
        }
    }
}

// Writes the blocks that couple edge rows with nodal rows and leaves the other entries of g as
// they are. Rows below first_nodal_row belong to edges, and the two blocks are told apart by
// comparing columns with it.
void fem3d_matrix_equation::hybrid_assembly_fem_fem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh* m)
{
    Fem_Matrix& g = *matrix;
    require_operands(g, B, fem, false);
    if (m == nullptr || m->points == nullptr || m->edges == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "the hybrid coupled matrix needs the boundary-element mesh");
    fem_matrix_symmetric(fem);
    // Without a dense surface operator there is no H1 or H2 to read, so g keeps its entries
    // unchanged.
    if (B->surface_operator_dense == 0)
        return;
    const int k0 = doflist->first_nodal_row;
    // Boundary index by nodal row, counted from k0. The size is clamped to zero when no nodal rows
    // exist, since a negative difference would turn into a huge size.
    std::vector<int> index_of(static_cast<std::size_t>(g.dim > k0 ? g.dim - k0 : 0), -1);
    // All points of the finite-element mesh are entered, not just the boundary ones, so a nodal
    // column off the boundary shows up below with a negative index and is refused.
    for (const fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next) {
        const int d = p->dof_no[0];
        if (d >= k0 && d < g.dim)
            index_of[static_cast<std::size_t>(d - k0)] = p->bem_dof_no[0];
    }
    for (const fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next) {
        const int d = e->dof_no;
        if (d < 0 || d >= g.dim)
            continue;
        for (int k = g.row_start[d]; k < g.row_start[d + 1]; ++k) {
            const int c = g.col_index[k];
            // Edge columns are passed over; only the edge-to-point coupling takes H1.
            if (c < k0)
                continue;
            const int b = index_of[static_cast<std::size_t>(c - k0)];
            if (b < 0)
                bad_coupling("a nodal column without a boundary index", c, g.dim);
            g.terms[k] = h1(*B, d, b);
        }
    }
    for (const fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next) {
        const int i = p->bem_dof_no[0], d = p->dof_no[0];
        if (i < 0 || d < 0 || d >= g.dim)
            continue;
        for (int k = g.row_start[d]; k < g.row_start[d + 1]; ++k) {
            const int c = g.col_index[k];
            // The mirror of the loop above: in a point row, only the edge columns take a value.
            if (c >= k0)
                continue;
            if (B->H2 == nullptr || i >= B->surface_columns || c >= B->surface_rows)
                bad_coupling("a coupling entry outside H2", i, B->surface_columns);
            // H2 is stored with points as rows and edges as columns, so the boundary index comes
            // first; the edge column needs no shift because edge rows start at 0.
            g.terms[k] = B->H2[i][c];
        }
    }
}
