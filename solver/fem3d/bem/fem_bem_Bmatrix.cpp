// The block solver's layout and products. The block vector holds the rows'
// test functions block after block; dof_map takes a block position to an
// unknown number, or (negative v) to the known value ~v: a point's value
// by its bem_id, a facet's by its bem_id. Kind 1 keeps its right-hand side
// and solution in unknown numbering; kind 2 leaves them to its caller.
#include "fem_bem_Bmatrix.h"

#include "Fem3d_Mesh.h"
#include "Fem_Matrix.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_DofList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem_bem_BlockStructure.h"
#include "yException3D.h"

#include "bem/detail/block_errors.h"
#include "bem/detail/fmm_operator.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vd = voluna::detail;

namespace voluna::detail {

namespace {
constexpr char kIncorrectStructure[] = "The structure of block is incorrect!";
constexpr int kIncorrectStructureType = 11;
constexpr int kIncorrectStructureCode = 1050029;
} // namespace

// Never returns, so callers go on to use the pointers and sizes they have just tested without a
// second check. The message is printed before the throw and therefore shows up even if a caller
// swallows the exception.
void refuse_block_structure()
{
    std::printf("%s\n", kIncorrectStructure);
    throw yException3D(kIncorrectStructureType, kIncorrectStructureCode, "%s", kIncorrectStructure);
}

} // namespace voluna::detail

namespace {

template <class T> T* zeros(int n)
{
    // The extra element gives an empty layout a valid array and leaves one zero past the last used
    // position; a negative n counts as 0. The trailing parentheses clear the elements, which
    // matters because the offsets, rhs and diag are built up from zero.
    return new T[static_cast<std::size_t>(std::max(n, 0)) + 1]();
}

// A row's first coupling stands for the whole row: its row count gives the block size and its test
// layout tells whether positions are points or facets. A row without couplings has neither and is
// refused.
bem_Matrix* first_matrix(const fem_bem_Block* row)
{
    if (row->matrices.empty() || row->matrices.front() == nullptr)
        vd::refuse_block_structure();
    return row->matrices.front();
}

const bem_Mesh* test_mesh_of(const bem_Matrix* m)
{
    return m->test_mesh ? m->test_mesh : m->mesh;
}

// The points of a matrix's test mesh in row order.
std::vector<fem3d_Point*> test_points(const bem_Matrix* m)
{
    std::vector<fem3d_Point*> out;
    const bem_Mesh* mesh = test_mesh_of(m);
    if (mesh == nullptr)
        return out;
    // The array is preferred to the linked list. Element l of the result is taken as matrix row l,
    // so whichever is used must list the points in that order.
    if (mesh->point_array != nullptr)
        return std::vector<fem3d_Point*>(mesh->point_array,
                                         mesh->point_array + std::max(mesh->n_points, 0));
    for (fem3d_Point* p = mesh->points ? mesh->points->head : nullptr; p != nullptr;
         p = p->bem_next)
        out.push_back(p);
    return out;
}

// Element l is taken as matrix row l, both when set_dof_map numbers the rows and when
// copy_solution writes results back. The two must share this order, or solved values would land on
// other facets.
std::vector<fem3d_Facet*> test_facets(const bem_Matrix* m)
{
    const bem_Mesh* mesh = test_mesh_of(m);
    return mesh ? mesh->facet_chain() : std::vector<fem3d_Facet*>{};
}

bool point_rows(const bem_Matrix* m)
{
    return m->test_layout.vertex == 1;
}

// A set flag without a tree does not count: the matrix is then treated as one with stored entries.
bool through_tree(const bem_Matrix* m)
{
    return m->fast_multipole != 0 && m->fmm_tree != nullptr;
}

// The diagonal of a square coupling: a tree's near-field diagonal or the
// stored entries.
std::vector<double> coupling_diagonal(const bem_Matrix* m)
{
    if (through_tree(m))
        return vd::fmm_diagonal(*m);
    // Only the leading square part has a diagonal: a matrix of 5 rows and 3 columns gives three
    // entries.
    std::vector<double> d(static_cast<std::size_t>(std::max(std::min(m->rows, m->columns), 0)));
    for (std::size_t j = 0; j < d.size(); ++j)
        d[j] = m->entry(static_cast<int>(j), static_cast<int>(j));
    return d;
}

} // namespace

// Block sizes come first because both layouts check their couplings against them. Kind 1 is then
// ready with its map and right-hand side. Kind 2 still needs a set_dof_map call with the list of
// unknowns before build_diagonal or mat_vec.
fem_bem_Bmatrix::fem_bem_Bmatrix(fem_bem_BlockStructure* structure)
{
    if (structure == nullptr || (structure->kind != 1 && structure->kind != 2))
        vd::refuse_block_structure();
    kind = structure->kind;
    num_blocks = structure->num_blocks;
    try {
        set_block_offsets(structure);
        if (kind == 1)
            layout_kind1(structure);
        else
            layout_kind2(structure);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever was
        // allocated before the refusal is freed here.
        release_arrays();
        throw;
    }
}

fem_bem_Bmatrix::~fem_bem_Bmatrix()
{
    release_arrays();
}

// Frees the array entry_matrix but not the matrices it points to: these are only referred to and
// must stay alive while products or diagonals are computed. Setting the pointers to null makes a
// repeated call harmless.
void fem_bem_Bmatrix::release_arrays()
{
    delete[] diag;
    delete[] entry_row;
    delete[] entry_col;
    delete[] entry_matrix;
    delete[] rhs;
    delete[] x;
    delete[] entry_scale;
    delete[] dof_map;
    delete[] block_size;
    delete[] block_offsets;
    delete[] sign;
    delete[] left_scale;
    delete[] right_scale;
    diag = rhs = x = entry_scale = sign = left_scale = right_scale = nullptr;
    entry_row = entry_col = dof_map = block_size = block_offsets = nullptr;
    entry_matrix = nullptr;
}

void fem_bem_Bmatrix::set_block_offsets(fem_bem_BlockStructure* structure)
{
    delete[] block_size;
    delete[] block_offsets;
    block_size = zeros<int>(num_blocks);
    block_offsets = zeros<int>(num_blocks + 1);
    int b = 0;
    // A structure built with no rows still holds one empty block, which first_matrix would refuse;
    // testing num_blocks keeps it out. The same guard appears in the other walks over kind-1 rows.
    for (const fem_bem_Block* row = num_blocks > 0 ? structure->first_block : nullptr;
         row != nullptr && b < num_blocks; row = row->next, ++b) {
        // The first row of kind 2 carries the finite-element matrix and no coupling; its size is
        // derived after the loop, once block 1 is known.
        if (kind == 2 && b == 0)
            continue;
        block_size[b] = first_matrix(row)->rows;
    }
    if (kind == 2) {
        if (structure->first_block == nullptr || structure->first_block->fem_matrix == nullptr ||
            num_blocks < 2)
            vd::refuse_block_structure();
        // The finite-element matrix spans blocks 0 and 1 together, so block 0 is what block 1
        // leaves over. With dim 100, 30 rows in block 1 and 56 in block 2, the sizes are 70, 30,
        // 56, the offsets 0, 70, 100, 156, and size is 156.
        block_size[0] = structure->first_block->fem_matrix->dim - block_size[1];
        if (block_size[0] < 0)
            vd::refuse_block_structure();
    }
    for (int k = 0; k < num_blocks; ++k)
        block_offsets[k + 1] = block_offsets[k] + block_size[k];
    size = block_offsets[num_blocks];
}

// Flattens the rows into parallel entry arrays and forms the right-hand side as the sources minus
// the couplings times the known values, for unknown rows only.
void fem_bem_Bmatrix::layout_kind1(fem_bem_BlockStructure* structure)
{
    // Must come before the arrays are allocated and filled: it sets num_unknowns, and each source
    // and known value below is routed through dof_map.
    set_dof_map(structure, nullptr);
    bem_mesh = structure->bem_mesh;
    num_entries = 0;
    for (const fem_bem_Block* row = num_blocks > 0 ? structure->first_block : nullptr;
         row != nullptr; row = row->next)
        num_entries += static_cast<int>(row->partners.size());
    entry_row = zeros<int>(num_entries);
    entry_col = zeros<int>(num_entries);
    entry_matrix = zeros<bem_Matrix*>(num_entries);
    // size counts block positions, while rhs and x are indexed by unknown number. Known positions
    // have no unknown and several positions may share one, so neither count bounds the other; the
    // larger covers both.
    const int n = std::max(size, num_unknowns);
    rhs = zeros<double>(n);
    x = zeros<double>(n);
    int e = 0;
    for (const fem_bem_Block* row = num_blocks > 0 ? structure->first_block : nullptr;
         row != nullptr; row = row->next) {
        if (row->partners.size() != row->matrices.size() || row->index < 0 ||
            row->index >= num_blocks)
            vd::refuse_block_structure();
        const int r = row->index;
        for (std::size_t k = 0; k < row->partners.size(); ++k, ++e) {
            const bem_Matrix* m = row->matrices[k];
            const int c = row->partners[k];
            // A coupling must fit the blocks on both sides and have a usable form: dense rows, a
            // tree or compressed rows. Two entries may name the same pair of blocks, as a tree and
            // its local term do; they stay separate and their products add up.
            if (m == nullptr || m->rows != block_size[r] || c < 0 || c >= num_blocks ||
                m->columns != block_size[c] ||
                (m->dense_rows == nullptr && !through_tree(m) && m->row_starts == nullptr))
                vd::refuse_block_structure();
            entry_row[e] = r;
            entry_col[e] = c;
            entry_matrix[e] = row->matrices[k];
        }
        for (const double* q : row->sources)
            for (int i = 0; i < block_size[r]; ++i) {
                const int u = dof_map[block_offsets[r] + i];
                // A position with a known value has no equation, so its source is dropped. Adding,
                // not assigning, lets several sources and several positions feed one unknown.
                if (u >= 0)
                    rhs[u] += q[i];
            }
    }
    // Known values of the columns move to the right-hand side.
    const double* point_values =
        bem_mesh && bem_mesh->points ? bem_mesh->points->solution : nullptr;
    const double* facet_values = bem_mesh && bem_mesh->facets ? bem_mesh->facets->value0 : nullptr;
    for (int k = 0; k < num_entries; ++k) {
        const bem_Matrix* m = entry_matrix[k];
        const int R = block_offsets[entry_row[k]], C = block_offsets[entry_col[k]];
        // The trial layout, not the test layout, decides here, because the known values belong to
        // the columns.
        const double* z = m->trial_layout.vertex == 1 ? point_values : facet_values;
        const int limit = m->trial_layout.vertex == 1 ? bem_mesh->n_points : bem_mesh->n_facets;
        // These forms are not read entry by entry. The known values go into one column vector,
        // with zeros at the unknowns, and a single product gives the whole contribution.
        if (m->dense_rows == nullptr) { // a tree or compressed rows
            std::vector<double> known(static_cast<std::size_t>(m->columns), 0.0),
                y(static_cast<std::size_t>(std::max(m->rows, m->columns)), 0.0);
            for (int j = 0; j < m->columns; ++j) {
                const int w = dof_map[C + j];
                if (w >= 0)
                    continue;
                // The complement recovers the id: bem_id 7 is stored as -8, and id 0 as -1, which
                // keeps it distinct from unknown 0. An id beyond the mesh's count, or a missing
                // value array, is refused.
                if (z == nullptr || ~w >= limit)
                    vd::refuse_block_structure();
                known[static_cast<std::size_t>(j)] = z[~w];
            }
            m->add_mat_vec(known.data(), y.data());
            for (int l = 0; l < m->rows; ++l)
                if (dof_map[R + l] >= 0)
                    rhs[dof_map[R + l]] -= y[static_cast<std::size_t>(l)];
            continue;
        }
        for (int l = 0; l < m->rows; ++l) {
            const int u = dof_map[R + l];
            if (u < 0)
                continue;
            for (int j = 0; j < m->columns; ++j) {
                const int w = dof_map[C + j];
                if (w >= 0)
                    continue;
                if (z == nullptr || ~w >= limit)
                    vd::refuse_block_structure();
                // An entry of 0.5 against a known value of 2.0 lowers the right-hand side by 1.0.
                // mat_vec feeds zero for the same column, so the term is counted once.
                rhs[u] -= m->dense_rows[l][j] * z[~w];
            }
        }
    }
}

// Begins at the second block, since the first is represented by fem_matrix alone;
// set_block_offsets has already refused a structure lacking either. Each partner needs its own
// matrix and scale at the same index.
void fem_bem_Bmatrix::layout_kind2(fem_bem_BlockStructure* structure)
{
    fem_matrix = structure->first_block->fem_matrix;
    num_entries = 0;
    for (const fem_bem_Block* row = structure->first_block->next; row != nullptr; row = row->next) {
        if (row->partners.size() != row->matrices.size() ||
            row->partners.size() != row->scales.size())
            vd::refuse_block_structure();
        num_entries += static_cast<int>(row->partners.size());
    }
    entry_row = zeros<int>(num_entries);
    entry_col = zeros<int>(num_entries);
    entry_scale = zeros<double>(num_entries);
    entry_matrix = zeros<bem_Matrix*>(num_entries);
    int e = 0;
    for (const fem_bem_Block* row = structure->first_block->next; row != nullptr; row = row->next)
        for (std::size_t k = 0; k < row->partners.size(); ++k, ++e) {
            // A negative partner marks a transposed coupling: ~2 is -3 and decodes to block 2.
            // Block 0 is refused as a column because its couplings are all inside the
            // finite-element matrix.
            const int c = row->partners[k] < 0 ? ~row->partners[k] : row->partners[k];
            const bem_Matrix* m = row->matrices[k];
            // A transposed coupling's columns meet the row's block.
            if (m == nullptr || row->index < 1 || row->index >= num_blocks || c < 1 ||
                c >= num_blocks ||
                (row->partners[k] < 0 ? m->columns : m->rows) != block_size[row->index])
                vd::refuse_block_structure();
            entry_matrix[e] = row->matrices[k];
            entry_row[e] = row->index;
            // The sign is kept, as mat_vec reads from it whether to transpose; column_block gives
            // the plain block number.
            entry_col[e] = row->partners[k];
            entry_scale[e] = row->scales[k];
        }
}

// Replaces the map, so block offsets must already be set. Kind 2 takes its unknown count from
// dofs, and a null list gives 0; kind 1 ignores dofs and counts the numbered points and facets of
// the boundary mesh itself.
void fem_bem_Bmatrix::set_dof_map(fem_bem_BlockStructure* structure, fem3d_DofList* dofs)
{
    delete[] dof_map;
    dof_map = zeros<int>(size);
    if (kind == 2) {
        num_unknowns = dofs ? dofs->num_dofs : 0;
        int b = 0;
        for (const fem_bem_Block* row = structure->first_block; row != nullptr && b < num_blocks;
             row = row->next, ++b) {
            const int start = block_offsets[b];
            if (row->matrices.empty()) {
                int next = start;
                const Fem3d_Mesh* mesh = structure->mesh;
                for (fem3d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr;
                     p != nullptr; p = p->next)
                    if (p->bem_dof_no[0] < 0 && p->dof_no[0] >= 0 && next < start + block_size[b])
                        dof_map[next++] = p->dof_no[0];
                continue;
            }
            const bem_Matrix* m = row->matrices.front();
            if (point_rows(m)) {
                for (const fem3d_Point* p : test_points(m)) {
                    // In kind 2 a point's bem_dof_no is its position inside the block and dof_no
                    // the unknown there. In kind 1 bem_dof_no is itself the unknown number.
                    const int j = p->bem_dof_no[0];
                    if (j >= 0 && j < block_size[b])
                        dof_map[start + j] = p->dof_no[0];
                }
            } else {
                const std::vector<fem3d_Facet*> facets = test_facets(m);
                for (int i = 0; i < m->rows && i < static_cast<int>(facets.size()); ++i)
                    dof_map[start + i] = facets[static_cast<std::size_t>(i)]->bem_dof_no;
            }
        }
        return;
    }
    num_unknowns = 0;
    const bem_Mesh* mesh = structure->bem_mesh;
    for (const fem3d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p != nullptr;
         p = p->bem_next)
        num_unknowns += p->bem_dof_no[0] >= 0 ? 1 : 0;
    if (mesh != nullptr)
        for (const fem3d_Facet* f : mesh->facet_chain())
            num_unknowns += f->bem_dof_no >= 0 ? 1 : 0;
    int b = 0;
    for (const fem_bem_Block* row = num_blocks > 0 ? structure->first_block : nullptr;
         row != nullptr && b < num_blocks; row = row->next, ++b) {
        const bem_Matrix* m = first_matrix(row);
        int* out = dof_map + block_offsets[b];
        if (point_rows(m)) {
            const std::vector<fem3d_Point*> points = test_points(m);
            // With fewer points than matrix rows, some rows could not be numbered, so the
            // structure is refused.
            if (static_cast<int>(points.size()) < m->rows)
                vd::refuse_block_structure();
            for (int l = 0; l < m->rows; ++l) {
                const fem3d_Point* p = points[static_cast<std::size_t>(l)];
                out[l] = p->bem_dof_no[0] >= 0 ? p->bem_dof_no[0] : ~p->bem_id;
            }
        } else {
            const std::vector<fem3d_Facet*> facets = test_facets(m);
            if (static_cast<int>(facets.size()) < m->rows)
                vd::refuse_block_structure();
            for (int l = 0; l < m->rows; ++l) {
                const fem3d_Facet* f = facets[static_cast<std::size_t>(l)];
                out[l] = f->bem_dof_no >= 0 ? f->bem_dof_no : ~f->bem_id;
            }
        }
    }
}

int fem_bem_Bmatrix::column_block(int e) const
{
    return entry_col[e] < 0 ? ~entry_col[e] : entry_col[e];
}

// Sums, by unknown number, the finite-element diagonal and the diagonals of couplings of a block
// with itself. Needs dof_map; a repeated call starts afresh.
void fem_bem_Bmatrix::build_diagonal()
{
    delete[] diag;
    const int n = std::max(size, num_unknowns);
    diag = zeros<double>(n);
    if (kind == 2 && fem_matrix != nullptr) {
        for (int i = 0; i < fem_matrix->dim && i < n; ++i)
            diag[i] = fem_matrix->diagonal[i];
    }
    for (int e = 0; e < num_entries; ++e) {
        // A transposed coupling has a negative column and so never matches. In the rows made by
        // set_block only the single layer of block 2 gets through.
        if (entry_row[e] != entry_col[e])
            continue;
        const bem_Matrix* m = entry_matrix[e];
        const int R = block_offsets[entry_row[e]];
        const double s = kind == 2 ? entry_scale[e] : 1.0;
        const std::vector<double> d = coupling_diagonal(m);
        for (int j = 0; j < static_cast<int>(d.size()); ++j) {
            const int u = dof_map[R + j];
            if (u < 0 || u >= n)
                continue;
            const double term = d[static_cast<std::size_t>(j)] * s;
            diag[u] += term;
            // Kind 2 expects a positive diagonal. A value that is not positive is only reported,
            // here per contribution and below for the finished sum; the computation goes on.
            if (kind == 2 && (diag[u] <= 0.0 || term <= 0.0))
                std::printf("error, scale: %e, diag: %e, bmat: %e\n", s, diag[u],
                            d[static_cast<std::size_t>(j)]);
        }
    }
    if (kind == 2)
        for (int i = 0; i < n; ++i)
            if (diag[i] <= 0.0)
                std::printf("error, diag[%d] = %e\n", i, diag[i]);
}

// Overwrites y with the system matrix times v, both in unknown numbering and at least max(size,
// num_unknowns) long. y is cleared before v is read, so the two must be different arrays.
void fem_bem_Bmatrix::mat_vec(const double* v, double* y)
{
    const int n = std::max(size, num_unknowns);
    std::fill(y, y + n, 0.0);
    if (kind == 1) {
        std::vector<double> block(static_cast<std::size_t>(size), 0.0), w;
        // Known positions enter as zero because their effect already sits in rhs.
        for (int i = 0; i < size; ++i)
            block[static_cast<std::size_t>(i)] = dof_map[i] >= 0 ? v[dof_map[i]] : 0.0;
        for (int e = 0; e < num_entries; ++e) {
            const bem_Matrix* m = entry_matrix[e];
            const int R = block_offsets[entry_row[e]], C = block_offsets[entry_col[e]];
            w.assign(static_cast<std::size_t>(std::max(m->rows, m->columns)), 0.0);
            m->add_mat_vec(block.data() + C, w.data());
            for (int l = 0; l < m->rows; ++l)
                if (dof_map[R + l] >= 0)
                    y[dof_map[R + l]] += w[static_cast<std::size_t>(l)];
        }
        return;
    }
    if (fem_matrix != nullptr)
        fem_matrix->mat_vec(fem_matrix->dim, v, y);
    std::vector<double> t, w;
    int gathered = -1;
    for (int e = 0; e < num_entries; ++e) {
        const bem_Matrix* m = entry_matrix[e];
        const int c = column_block(e);
        const int C = block_offsets[c];
        // Neighbouring entries with the same column block reuse the gathered vector. The four tree
        // entries of set_block have columns 2, ~2, 1, 2, so v is gathered three times.
        if (c != gathered) {
            t.assign(static_cast<std::size_t>(block_size[c]), 0.0);
            for (int j = 0; j < block_size[c]; ++j)
                t[static_cast<std::size_t>(j)] = v[dof_map[C + j]];
            gathered = c;
        }
        w.assign(static_cast<std::size_t>(std::max(m->rows, m->columns)), 0.0);
        if (entry_col[e] < 0)
            m->transpose_mat_vec(t.data(), w.data());
        else
            m->mat_vec(t.data(), w.data());
        const int R = block_offsets[entry_row[e]];
        // A transposed product has one result per matrix column, not per row.
        const int rows_out = entry_col[e] < 0 ? m->columns : m->rows;
        for (int j = 0; j < rows_out; ++j)
            y[dof_map[R + j]] += entry_scale[e] * w[static_cast<std::size_t>(j)];
    }
}

// Computes left times matrix times right times v, with left and right as diagonal scalings. v is
// first copied into t, so here y may be the same array as v.
void fem_bem_Bmatrix::scaled_mat_vec(const double* v, double* y, const double* left,
                                     const double* right)
{
    const int n = std::max(size, num_unknowns);
    std::vector<double> t(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        t[static_cast<std::size_t>(i)] = right[i] * v[i];
    mat_vec(t.data(), y);
    for (int i = 0; i < n; ++i)
        y[i] *= left[i];
}

// Carries x from unknown numbering to the solution arrays, which are indexed by bem_id. x must
// already hold the solved values. Kind 2 returns at once.
void fem_bem_Bmatrix::copy_solution(fem3d_Solution* solution, fem_bem_BlockStructure* structure)
{
    if (kind != 1 || solution == nullptr)
        return;
    int b = 0;
    for (const fem_bem_Block* row = num_blocks > 0 ? structure->first_block : nullptr;
         row != nullptr && b < num_blocks; row = row->next, ++b) {
        const bem_Matrix* m = first_matrix(row);
        if (point_rows(m)) {
            const std::vector<fem3d_Point*> points = test_points(m);
            for (int l = 0; l < m->rows && l < static_cast<int>(points.size()); ++l) {
                const fem3d_Point* p = points[static_cast<std::size_t>(l)];
                // Points with a known value are skipped and keep what the solution already holds;
                // a missing array or an id outside the mesh is passed over without an error.
                if (p->bem_dof_no[0] >= 0 && solution->nodal && p->bem_id >= 0 &&
                    p->bem_id < bem_mesh->n_points)
                    solution->nodal[p->bem_id] = x[p->bem_dof_no[0]];
            }
        } else {
            const std::vector<fem3d_Facet*> facets = test_facets(m);
            for (int l = 0; l < m->rows && l < static_cast<int>(facets.size()); ++l) {
                const fem3d_Facet* f = facets[static_cast<std::size_t>(l)];
                if (f->bem_dof_no >= 0 && solution->facet && f->bem_id >= 0 &&
                    f->bem_id < bem_mesh->n_facets)
                    solution->facet[f->bem_id] = x[f->bem_dof_no];
            }
        }
    }
}
