// The boundary-element operator's storage: the element dof maps, dense and
// compressed rows, the scatter of a local block through the maps (with the
// tree transformation of edge functions), the products, the scaling, the
// source of a panel of known value and the text dump.
#include "bem_Matrix.h"

#include "bem_FmmTree.h"
#include "bem_Mesh.h"
#include "bem_QuadratureRule.h"
#include "bem_TreeRecord.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "../detail/error_codes.h"
#include "../numerics/detail/blas_lapack.h"
#include "detail/fmm_operator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr int kNoConditionType = 3;
constexpr int kNoConditionCode = 1050028;
constexpr char kNoCondition[] = "The panel does not affiliate a boundary condition!";

// Lets a unique_ptr close the file on every way out. The pointer does not call its deleter for
// null, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// A size the standard allocator would refuse.
std::size_t checked_size(long long n)
{
    // Tested before the cast, because -1 would turn into the largest size_t, and the + 1 that
    // several callers add would wrap it to zero.
    if (n < 0)
        throw std::bad_array_new_length();
    return static_cast<std::size_t>(n);
}

// y += A x, or y += Aᵀ x, for a dense block of rows × columns stored row after
// row: to BLAS, which reads columns, the block is Aᵀ with leading dimension
// columns.
void dense_product(const double* block, int rows, int columns, bool transposed, const double* x,
                   double* y)
{
    // An empty block leaves y as it is. It also has to stay away from BLAS, which demands a
    // leading dimension of at least 1.
    if (rows <= 0 || columns <= 0)
        return;
    // The letters look reversed because BLAS sees the transposed block. For 2 rows and 3 columns
    // it is told of a 3 × 2 matrix, and 'T' then maps an x of length 3 to a y of length 2.
    const char trans = transposed ? 'N' : 'T';
    const double one = 1.0;
    const int inc = 1;
    dgemv_(&trans, &columns, &rows, &one, block, &columns, x, &inc, &one, y, &inc, 1);
}

// A null mesh counts as a mesh without facets, so callers can loop over the result without a test
// of their own.
std::vector<fem3d_Facet*> chain(const bem_Mesh* m)
{
    return m ? m->facet_chain() : std::vector<fem3d_Facet*>{};
}
// The mesh's points: its point array when it has one (a panel's mesh, whose
// points are chained in the parent's order), else its chain.
std::vector<fem3d_Point*> mesh_points(const bem_Mesh* m)
{
    std::vector<fem3d_Point*> out;
    if (m == nullptr)
        return out;
    if (m->point_array != nullptr) {
        out.assign(m->point_array, m->point_array + std::max(m->n_points, 0));
        return out;
    }
    for (fem3d_Point* p = m->points ? m->points->head : nullptr; p != nullptr; p = p->bem_next)
        out.push_back(p);
    return out;
}

} // namespace

// --- bem_ElementDofMap ---

void bem_ElementDofMap::clear()
{
    // Both pointers are reset so that facet_entries refuses a cleared map and a second clear does
    // nothing. The counts keep their old values until the next build.
    delete[] entries;
    delete[] row_starts;
    entries = nullptr;
    row_starts = nullptr;
}

// row_starts has one element more than there are facets, so 10 facets give a count of 11 and a
// largest valid index of 9. The pointer returned leads into the map's own array and is lost at the
// next build or clear.
const int* bem_ElementDofMap::facet_entries(int i) const
{
    if (entries == nullptr || row_starts == nullptr || i < 0 || i + 1 >= row_start_count)
        throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                           "boundary-element dof map: facet %d outside 0 .. %d", i,
                           row_start_count - 2);
    return entries + row_starts[i];
}

// Fills one row of entries per facet in chain order and counts the unknowns in dofs, which the
// matrix later takes as its row or column count. An entry below zero stands for a function without
// an unknown.
void bem_ElementDofMap::build(bem_Mesh* m, bem_Layout l)
{
    clear();
    layout = l;
    const int c = l.per_facet();
    const std::vector<fem3d_Facet*> facets = chain(m);
    const int n = static_cast<int>(facets.size());
    row_start_count = n + 1;
    entry_count = c * n;
    row_starts = new int[checked_size(n + 1)];
    entries = new int[checked_size(static_cast<long long>(c) * n + 1)];
    dofs = 0;
    // Here the unknowns are the marked edges, numbered without gaps in edge order: marks 1, 0, 1
    // give 0, -1, 1 and two dofs. Three entries are written per facet whatever the layout, so
    // per_facet() must be at least 3.
    if (edge_tree_mode != 0) {
        m->set_spanning_tree_mark();
        std::vector<int> number(static_cast<std::size_t>(std::max(m->n_edges, 0)), -1);
        int next = 0;
        for (int e = 0; e < m->n_edges; ++e)
            if (m->spanning_tree_mark != nullptr && m->spanning_tree_mark[e] != 0)
                number[static_cast<std::size_t>(e)] = next++;
        numbered_edges = next;
        dofs = next;
        for (int i = 0; i < n; ++i) {
            const fem3d_Facet* f = facets[static_cast<std::size_t>(i)];
            row_starts[i] = 3 * i;
            for (int k = 0; k < 3; ++k) {
                const int e = f->edges[k]->bem_id;
                entries[3 * i + k] =
                    e >= 0 && e < m->n_edges ? number[static_cast<std::size_t>(e)] : -1;
            }
        }
        row_starts[n] = 3 * n;
        return;
    }
    for (int i = 0; i < n; ++i) {
        const fem3d_Facet* f = facets[static_cast<std::size_t>(i)];
        // Each vertex or edge function adds three entries and each facet function one, in that
        // order. per_facet() has to equal this sum, or the rows would overlap.
        int* out = entries + c * i;
        row_starts[i] = c * i;
        for (int v = 0; v < l.vertex; ++v)
            for (int k = 0; k < 3; ++k) {
                const int d = f->points[k]->dof_no[0];
                *out++ = d < 0 ? -1 : d;
            }
        // With edge_ids set the entry is the edge's id, which element_matrix_store looks up in the
        // transformation; otherwise it is the unknown's number itself.
        for (int v = 0; v < l.edge; ++v)
            for (int k = 0; k < 3; ++k)
                *out++ = edge_ids != 0 ? f->edges[k]->id : f->edges[k]->dof_no;
        for (int v = 0; v < l.facet; ++v)
            *out++ = i;
    }
    row_starts[n] = c * n;
    // Counts the numbered points instead of taking the largest number, so the numbers must run
    // from 0 without gaps. With 0, 1 and 3 the count is 3, and a matrix of that size has no row 3.
    if (l.vertex > 0)
        for (const fem3d_Point* p : mesh_points(m))
            dofs += p->dof_no[0] >= 0 ? 1 : 0;
    if (l.facet > 0)
        for (const fem3d_Facet* f : facets)
            dofs += f->bem_id >= 0 ? 1 : 0;
    if (l.edge != 1)
        return;
    dofs = 0;
    fem3d_Edge* const head = m->edges ? m->edges->head : nullptr;
    if (edge_ids == 0) {
        for (fem3d_Edge* e = head; e != nullptr; e = e->bem_next)
            dofs += e->dof_no >= 0 ? 1 : 0;
        return;
    }
    // Builds compressed rows that express an edge through branches: one row per edge with a tree
    // record, holding the branch numbers as columns and the signs as coefficients. Terms in
    // branches 4 and 7 with signs 1 and -1 give columns 4, 7 and coefficients 1, -1.
    bem_Transformation& t = transformation;
    t = bem_Transformation{};
    int largest_id = -1;
    for (fem3d_Edge* e = head; e != nullptr; e = e->bem_next)
        largest_id = std::max(largest_id, e->id);
    // The table is indexed by edge id, hence the earlier pass for the largest one. Ids without a
    // row keep -2, and an empty chain gives an empty table.
    t.edge_row.assign(static_cast<std::size_t>(largest_id + 1), -2);
    t.row_start.push_back(0);
    for (fem3d_Edge* e = head; e != nullptr; e = e->bem_next) {
        if (e->tree == nullptr)
            continue;
        t.edge_row[static_cast<std::size_t>(e->id)] = t.rows++;
        t.branch.push_back(e->tree->branch ? e->tree->branch_number : -1);
        // Every edge with a record gets a row, but only the branches count as unknowns.
        dofs += e->tree->branch ? 1 : 0;
        for (std::size_t k = 0; k < e->tree->edges.size(); ++k) {
            const fem3d_Edge* term = e->tree->edges[k];
            // A term without a record becomes column -1, which element_matrix_store drops. Keeping
            // it here holds columns and coefficients in step.
            t.columns.push_back(term && term->tree ? term->tree->branch_number : -1);
            t.coefficients.push_back(e->tree->signs[k]);
        }
        t.row_start.push_back(static_cast<int>(t.columns.size()));
    }
}

// Numbers the points in the order in which mesh_points lists them. panel_source relies on this
// when it takes point i for row i.
void bem_Mesh::number_points(bem_Layout layout)
{
    if (layout.vertex != 1)
        return;
    int i = 0;
    if (point_array != nullptr) {
        for (int k = 0; k < n_points; ++k)
            point_array[k]->dof_no[0] = k;
        return;
    }
    for (fem3d_Point* p = points ? points->head : nullptr; p != nullptr; p = p->bem_next)
        p->dof_no[0] = i++;
}

// --- bem_Matrix: storage ---

bem_Matrix::~bem_Matrix()
{
    // Frees the storage, the work arrays and the objects the matrix owns. The maps, the meshes and
    // the tree are not deleted here, so their lifetime is the business of others.
    release_storage();
    delete rule;
    delete[] local_block;
    delete[] rhs;
    delete[] local_vector;
    delete[] second_vector;
    delete[] third_vector;
    // Each of these matrices is one block of values plus a table of row pointers. The block hangs
    // on the first row pointer, so it must go before the table.
    for (double** h : {H1, H2}) {
        if (h == nullptr)
            continue;
        delete[] h[0];
        delete[] h;
    }
    delete P;
    delete Q;
    delete D;
}

// Drops both storage forms together. The null pointers matter: entry, the products and scale pick
// the form by asking which pointer is set. The right-hand side and the work vectors are kept.
void bem_Matrix::release_storage()
{
    delete[] dense_rows;
    delete[] dense_block_;
    dense_rows = nullptr;
    dense_block_ = nullptr;
    delete[] row_starts;
    delete[] entry_columns;
    delete[] values;
    row_starts = nullptr;
    entry_columns = nullptr;
    values = nullptr;
    entry_count = 0;
}

// Each pointer is set to null before the new allocation, so if that throws, the destructor does
// not free the old object a second time.
void bem_Matrix::renew_rule_and_block(int points)
{
    delete rule;
    rule = nullptr;
    rule = new bem_QuadratureRule;
    rule->set_triangle_rule(points);
    delete[] local_block;
    local_block = nullptr;
    // The block holds one value per pair of test and trial functions on two facets and starts at
    // zero.
    local_block =
        new double[checked_size(static_cast<long long>(test_count()) * trial_count() + 1)]();
}

// The maps must have been built before, as the sizes are read from their dofs. Without a mesh the
// sizes stay as they are. Compressed rows are not set up on this path.
void bem_Matrix::initiation(bem_ElementDofMap* map, bem_Mesh* m, int points)
{
    initiation_map = map;
    mesh = m;
    renew_rule_and_block(points);
    if (m != nullptr) {
        rows = test_map ? test_map->dofs : 0;
        columns = trial_map ? trial_map->dofs : 0;
        // Set before allocate_dense, which allocates the third vector only when this length is
        // nonzero.
        third_vector_length = rows;
    }
    if (dense != 0)
        allocate_dense();
}

void bem_Matrix::initiation_pair(bem_Mesh* test, bem_Mesh* trial, int points)
{
    test_mesh = test;
    trial_mesh = trial;
    renew_rule_and_block(points);
    rows = test_map ? test_map->dofs : 0;
    columns = trial_map ? trial_map->dofs : 0;
    // A deferred matrix knows its sizes but gets no storage yet. Until it has some, entry reads
    // zero and element_matrix_store discards what it is given.
    if (deferred != 0)
        return;
    if (dense != 0)
        allocate_dense();
    else
        build_sparse_pattern();
}

// All values sit in one contiguous block, as dense_product requires, and the row pointers lead
// into it. With 2 rows of 3 columns, row 1 starts at element 3. Earlier values are lost and the
// new ones start at zero.
void bem_Matrix::allocate_dense()
{
    release_storage();
    // The sizes are widened before they are multiplied: 50000 × 50000 is 2.5 billion, more than a
    // 32-bit int can hold.
    const std::size_t r = checked_size(rows), c = checked_size(columns);
    dense_block_ = new double[r * c + 1]();
    dense_rows = new double*[r + 1];
    for (std::size_t i = 0; i < r; ++i)
        dense_rows[i] = dense_block_ + i * c;
    delete[] rhs;
    rhs = nullptr;
    rhs = new double[r + 1]();
    delete[] second_vector;
    second_vector = nullptr;
    second_vector = new double[r + 1]();
    if (third_vector_length != 0) {
        delete[] third_vector;
        third_vector = nullptr;
        third_vector = new double[checked_size(third_vector_length) + 1]();
    }
}

// Reserves entries only where a test and a trial function share a facet. Both sides are read from
// the same facet chain, and edge functions reserve nothing.
void bem_Matrix::build_sparse_pattern()
{
    release_storage();
    bem_Mesh* const m = test_mesh ? test_mesh : mesh;
    const std::size_t r = checked_size(rows);
    std::vector<std::vector<int>> pattern(r);
    auto add = [&](int row, int column) {
        // Functions without an unknown carry a negative number and take no place in the pattern.
        if (row < 0 || static_cast<std::size_t>(row) >= r || column < 0)
            return;
        pattern[static_cast<std::size_t>(row)].push_back(column);
    };
    const std::vector<fem3d_Facet*> facets = chain(m);
    for (int i = 0; i < static_cast<int>(facets.size()); ++i) {
        const fem3d_Facet* f = facets[static_cast<std::size_t>(i)];
        if (test_layout.facet == 1) {
            if (trial_layout.facet == 1)
                add(i, i);
            else if (trial_layout.vertex == 1)
                for (int k = 0; k < 3; ++k)
                    add(i, f->points[k]->dof_no[0]);
        } else if (test_layout.vertex == 1) {
            // Each facet offers all pairs of its corners, nine for nodal functions on both sides.
            // Pairs along a shared side come up again from the neighbouring facet, so repeats are
            // expected here.
            for (int k = 0; k < 3; ++k) {
                const int row = f->points[k]->dof_no[0];
                if (trial_layout.facet == 1) {
                    add(row, i);
                } else if (trial_layout.vertex == 1) {
                    for (int j = 0; j < 3; ++j)
                        add(row, f->points[j]->dof_no[0]);
                }
            }
        }
    }
    row_starts = new int[r + 1];
    row_starts[0] = 0;
    for (std::size_t k = 0; k < r; ++k) {
        std::vector<int>& p = pattern[k];
        // Sorting brings repeats together for unique, and the binary searches in entry and
        // element_matrix_store need the order. A row collected as 2, 0, 2 becomes 0, 2 and moves
        // the next row start by 2.
        std::sort(p.begin(), p.end());
        p.erase(std::unique(p.begin(), p.end()), p.end());
        row_starts[k + 1] = row_starts[k] + static_cast<int>(p.size());
    }
    entry_count = row_starts[r];
    entry_columns = new int[checked_size(entry_count) + 1];
    values = new double[checked_size(entry_count) + 1]();
    for (std::size_t k = 0; k < r; ++k)
        std::copy(pattern[k].begin(), pattern[k].end(), entry_columns + row_starts[k]);
}

// An index out of range or a place outside the pattern reads as zero, so a zero result does not
// tell whether the entry is stored.
double bem_Matrix::entry(int i, int j) const
{
    if (i < 0 || i >= rows || j < 0 || j >= columns)
        return 0.0;
    if (dense_rows != nullptr)
        return dense_rows[i][j];
    if (row_starts == nullptr)
        return 0.0;
    const int* b = entry_columns + row_starts[i];
    const int* e = entry_columns + row_starts[i + 1];
    const int* at = std::lower_bound(b, e, j);
    return at != e && *at == j ? values[at - entry_columns] : 0.0;
}

// Adds the local block of test facet i and trial facet j to the matrix. The block lies row after
// row: with three trial functions, the value for r = 1, s = 2 is L[5]. Values accumulate, so a
// pair stored twice counts twice.
void bem_Matrix::element_matrix_store(int i, int j, fem3d_Facet*)
{
    const int a = test_count(), b = trial_count();
    const int* p = test_map->facet_entries(i);
    const int* q = trial_map->facet_entries(j);
    const double* L = local_block;
    const bem_Transformation& t = transformation;
    // The transformation row of an edge entry, -1 when it has none.
    auto row_of = [&](int id) {
        if (id < 0 || static_cast<std::size_t>(id) >= t.edge_row.size())
            return -1;
        // Edges without a row hold -2 in the table; this turns them and any row past the end into
        // the same -1.
        const int r = t.edge_row[static_cast<std::size_t>(id)];
        return r >= 0 && r < t.rows ? r : -1;
    };
    // Silently drops what falls outside the matrix or the stored pattern. The transformed cases
    // count on this for terms whose branch number is -1.
    auto add = [&](int row, int column, double v) {
        if (row < 0 || row >= rows || column < 0 || column >= columns)
            return;
        if (dense_rows != nullptr) {
            dense_rows[row][column] += v;
            return;
        }
        if (row_starts == nullptr)
            return;
        const int* b0 = entry_columns + row_starts[row];
        const int* e0 = entry_columns + row_starts[row + 1];
        const int* at = std::lower_bound(b0, e0, column);
        if (at != e0 && *at == column)
            values[at - entry_columns] += v;
    };
    if (test_transformed == 0 && trial_transformed == 0) {
        for (int r = 0; r < a; ++r)
            for (int s = 0; s < b; ++s)
                if (p[r] >= 0 && q[s] >= 0)
                    add(p[r], q[s], L[r * b + s]);
        return;
    }
    // Both sides are edge functions expressed through branches, so every local value is spread
    // over all pairs of their terms. With coefficients -1 and 1, a local value of 0.5 adds -0.5.
    if (test_transformed != 0 && trial_transformed != 0) {
        for (int r = 0; r < 3 && r < a; ++r) {
            const int tr = row_of(p[r]);
            if (tr < 0)
                continue;
            for (int u = t.row_start[tr]; u < t.row_start[tr + 1]; ++u) {
                const int k = t.columns[u], ca = t.coefficients[u];
                for (int s = 0; s < 3 && s < b; ++s) {
                    const int ts = row_of(q[s]);
                    if (ts < 0)
                        continue;
                    for (int w = t.row_start[ts]; w < t.row_start[ts + 1]; ++w) {
                        const int col = t.columns[w];
                        // Only entries on or above the diagonal are stored in this case; those
                        // below it get nothing from here.
                        if (col >= 0 && col >= k)
                            add(k, col, ca * t.coefficients[w] * L[r * b + s]);
                    }
                }
            }
        }
        return;
    }
    // Only the rows go through the transformation; the trial entries are already column numbers.
    // Unlike the case above, the full matrix is filled.
    if (test_transformed != 0) {
        for (int r = 0; r < 3 && r < a; ++r) {
            const int tr = row_of(p[r]);
            if (tr < 0)
                continue;
            for (int u = t.row_start[tr]; u < t.row_start[tr + 1]; ++u)
                for (int s = 0; s < 3 && s < b; ++s)
                    if (q[s] >= 0)
                        add(t.columns[u], q[s], t.coefficients[u] * L[r * b + s]);
        }
        return;
    }
    // The remaining case: rows are used directly and only the trial edges are spread over their
    // branches.
    for (int r = 0; r < a; ++r) {
        if (p[r] < 0)
            continue;
        for (int s = 0; s < 3 && s < b; ++s) {
            const int ts = row_of(q[s]);
            if (ts < 0)
                continue;
            for (int w = t.row_start[ts]; w < t.row_start[ts + 1]; ++w)
                if (t.columns[w] >= 0)
                    add(p[r], t.columns[w], t.coefficients[w] * L[r * b + s]);
        }
    }
}

// Adds the local vector of one facet to the right-hand side and does nothing when either array is
// missing. count may be larger than the number of test functions, as the loop stops at the smaller
// of the two.
void bem_Matrix::element_rhs_store(int facet, int count)
{
    if (rhs == nullptr || local_vector == nullptr)
        return;
    const int* p = test_map->facet_entries(facet);
    for (int k = 0; k < count && k < test_count(); ++k)
        if (p[k] >= 0 && p[k] < rows)
            rhs[p[k]] += local_vector[k];
}

// y is cleared before x is read, so the two must not be the same array.
void bem_Matrix::mat_vec(const double* x, double* y) const
{
    std::fill(y, y + rows, 0.0);
    add_mat_vec(x, y);
}

// Adds to y. An attached tree comes first, then dense rows, then compressed ones; with none of
// them y stays unchanged.
void bem_Matrix::add_mat_vec(const double* x, double* y) const
{
    if (fast_multipole != 0 && fmm_tree != nullptr) {
        // The double-layer sources sit in the double-layer moments, whether the
        // layouts differ or not.
        fmm_tree->mat_vec(x, y, skip_self_terms != 0 ? 1 : 0);
        return;
    }
    if (dense_rows != nullptr) {
        dense_product(dense_block_, rows, columns, false, x, y);
        return;
    }
    if (row_starts == nullptr)
        return;
    for (int i = 0; i < rows; ++i) {
        double s = 0.0;
        for (int k = row_starts[i]; k < row_starts[i + 1]; ++k)
            s += values[k] * x[entry_columns[k]];
        y[i] += s;
    }
}

// The lengths are the reverse of mat_vec: x has one value per row and y one per column.
void bem_Matrix::transpose_mat_vec(const double* x, double* y) const
{
    std::fill(y, y + columns, 0.0);
    if (dense_rows != nullptr) {
        dense_product(dense_block_, rows, columns, true, x, y);
        return;
    }
    if (row_starts == nullptr)
        return;
    // Compressed rows give no direct access to a column, so each x[i] is spread over the columns
    // of its row instead of summing up one y at a time.
    for (int i = 0; i < rows; ++i)
        for (int k = row_starts[i]; k < row_starts[i + 1]; ++k)
            y[entry_columns[k]] += values[k] * x[i];
}

// Chooses the storage in the same order as add_mat_vec, so the values scaled are those the product
// reads. The right-hand side is not touched.
void bem_Matrix::scale(double s)
{
    if (fast_multipole != 0 && fmm_tree != nullptr) {
        voluna::detail::fmm_scale(*fmm_tree, s);
        return;
    }
    if (dense_rows != nullptr) {
        const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
        for (std::size_t k = 0; k < n; ++k)
            dense_block_[k] *= s;
        return;
    }
    for (int k = 0; k < entry_count && values != nullptr; ++k)
        values[k] *= s;
}

// Computes the product of the operator with a constant function of the panel's value. A Dirichlet
// condition takes precedence over a Neumann one. The caller owns the array returned and frees it
// with delete[].
double* bem_Matrix::panel_source(const fem3d_Panel* panel) const
{
    const fem3d_Bndcd* c = nullptr;
    if (panel != nullptr)
        c = panel->dirichlet != nullptr ? static_cast<const fem3d_Bndcd*>(panel->dirichlet)
                                        : static_cast<const fem3d_Bndcd*>(panel->neumann);
    if (c == nullptr) {
        std::printf("%s\n", kNoCondition);
        throw yException3D(kNoConditionType, kNoConditionCode, kNoCondition);
    }
    // Held by a smart pointer until the end, because the vectors and the product below may throw.
    auto out = std::make_unique<double[]>(checked_size(rows) + 1);
    // Row sums of a tree's operator or of compressed rows: the product with ones.
    std::vector<double> sums;
    if (dense_rows == nullptr) {
        const std::vector<double> ones(checked_size(columns) + 1, 1.0);
        sums.assign(checked_size(std::max(rows, columns)) + 1, 0.0);
        add_mat_vec(ones.data(), sums.data());
    }
    std::vector<fem3d_Point*> points;
    if (test_layout.vertex == 1)
        points = mesh_points(test_mesh ? test_mesh : mesh);
    for (int i = 0; i < rows; ++i) {
        // Row i belongs to point i in the order of number_points. Rows past the list of points,
        // and points with a negative ref, get a zero source.
        if (test_layout.vertex == 1 && (static_cast<std::size_t>(i) >= points.size() ||
                                        points[static_cast<std::size_t>(i)]->ref < 0)) {
            out[i] = 0.0;
            continue;
        }
        double sum = dense_rows != nullptr ? 0.0 : sums[static_cast<std::size_t>(i)];
        if (dense_rows != nullptr)
            for (int j = 0; j < columns; ++j)
                sum += dense_rows[i][j];
        // A value of 2 and a row of 0.5 and 0.25 give 2 * 0.75 = 1.5.
        out[i] = c->value * sum;
    }
    return out.release();
}

// Replaces the file at the path. If it cannot be opened, a message goes to standard output and the
// call returns without an exception.
void bem_Matrix::matrix_print(const char* path, int print_dense, int print_compressed,
                              int print_rhs, int surface, int which) const
{
    const std::unique_ptr<FILE, FileCloser> file{std::fopen(path, "w")};
    if (!file) {
        std::printf("can not open %s!\n", path);
        return;
    }
    FILE* out = file.get();
    if (dense_rows != nullptr) {
        if (print_dense != 0) {
            std::fprintf(out, "%d\n%d\n", rows, columns);
            // Square matrices are written with 15 decimals, others with the six that %e gives by
            // default.
            const char* form = rows == columns ? "%18.15e\n" : "%e\n";
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < columns; ++j)
                    std::fprintf(out, form, dense_rows[i][j]);
        }
        // Lists the nonzero entries of the dense rows with indices from 1: a value of 0.5 in row
        // 0, column 2 reads mat(1, 3) = 5.000000e-01. Compressed storage writes nothing here.
        if (print_compressed != 0) {
            std::fprintf(out, "%d\n%d\n", rows, columns);
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < columns; ++j)
                    if (dense_rows[i][j] != 0.0)
                        std::fprintf(out, "mat(%d, %d) = %e;\n", i + 1, j + 1, dense_rows[i][j]);
        }
    }
    if (print_rhs != 0) {
        if (rhs != nullptr) {
            std::fprintf(out, "%d\n", rows);
            for (int i = 0; i < rows; ++i)
                std::fprintf(out, "%18.15e\n", rhs[i]);
        } else {
            std::printf("rhst is NULL!\n");
        }
    }
    if (surface != 0 && surface_operator_dense != 0) {
        const bool first = which == 1;
        // Only which = 1 selects H1; any other value selects H2, whose two dimensions are
        // exchanged.
        double** const h = first ? H1 : H2;
        if (h != nullptr) {
            const int hr = first ? surface_rows : surface_columns;
            const int hc = first ? surface_columns : surface_rows;
            int count = 0;
            // The count goes into the file header, so it uses the same threshold as the lines
            // below. It covers the whole matrix while the lines follow the edges, so the two agree
            // when the edge numbers cover each index exactly once.
            for (int i = 0; i < hr; ++i)
                for (int j = 0; j < hc; ++j)
                    count += std::fabs(h[i][j]) > 1e-15 ? 1 : 0;
            std::fprintf(out, "%d\n%d\n%d\n", hr, hc, count);
            const bem_Mesh* m = test_mesh ? test_mesh : mesh;
            // The lines come in the order of the edge chain, not of the index. An edge's number
            // selects a row of H1 but a column of H2, and edges without a number are passed over.
            for (const fem3d_Edge* e = m && m->edges ? m->edges->head : nullptr; e != nullptr;
                 e = e->bem_next) {
                const int d = e->dof_no;
                if (d < 0)
                    continue;
                if (first) {
                    if (d >= hr)
                        continue;
                    for (int c = 0; c < hc; ++c)
                        if (std::fabs(h[d][c]) > 1e-15)
                            std::fprintf(out, "%d  %d  %18.15e\n", d + 1, c + 1, h[d][c]);
                } else {
                    if (d >= hc)
                        continue;
                    for (int r = 0; r < hr; ++r)
                        if (std::fabs(h[r][d]) > 1e-15)
                            std::fprintf(out, "%d  %d  %18.15e\n", r + 1, d + 1, h[r][d]);
                }
            }
        }
    }
}
