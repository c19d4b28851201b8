// Projection of a real system onto a reduced basis: K Phi for all r
// basis vectors in one pass over the stored entries, the r x r Gram-type
// matrix by one dgemm, the reduced right-hand side, and one MUMPS solve of
// the dense reduced system.
#include "motion/detail/reduced_projection.h"

#include "Fem2d_Mesh.h"
#include "Fem_Matrix.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MOR.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/owned_matrix.h"
#include "motion/detail/motion_errors.h"

#include <cblas.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace planix_motion {

namespace {

using std::size_t;

// Y = K X for the r columns of X at once (X and Y n x r row-major), each
// column by the operations, in the order, of the Fem_Matrix product of the
// storage: symmetric storage applies each stored upper entry to both
// triangles, full rows and coordinates read the entries as they are.
void symmetric_block(const Fem_Matrix& m, int r, const double* x, double* y)
{
    // A stored entry also writes into the row of its column, so y is cleared as a whole before the
    // pass. For diagonal (2, 3), one upper entry 1 and x = (1, 2): row 0 gives 2*1 + 1*2 = 4 and
    // puts 1*1 into row 1, which then adds 3*2 to reach 7.
    const int n = m.dim;
    std::fill(y, y + static_cast<size_t>(n) * r, 0.0);
    // Row i is summed here and added to y at the end, apart from what earlier rows have already
    // put there; this keeps the order of the additions.
    std::vector<double> yi(static_cast<size_t>(r));
    for (int i = 0; i < n; ++i) {
        const double* xi = x + static_cast<size_t>(i) * r;
        for (int q = 0; q < r; ++q)
            yi[q] = m.diagonal[i] * xi[q];
        const int end = m.row_start[i + 1];
        // The diagonal comes from its own array, so terms must hold off-diagonal entries only: a
        // diagonal one would be added twice more.
        for (int k = m.row_start[i]; k < end; ++k) {
            const double a = m.terms[k];
            // Offset of the block of r values of unknown col_index[k], not a column number.
            const size_t j = static_cast<size_t>(m.col_index[k]) * r;
            for (int q = 0; q < r; ++q) {
                yi[q] += a * x[j + q];
                y[j + q] += a * xi[q];
            }
        }
        double* row = y + static_cast<size_t>(i) * r;
        for (int q = 0; q < r; ++q)
            row[q] += yi[q];
    }
}

void full_rows_block(const Fem_Matrix& m, int r, const double* x, double* y)
{
    // Here the diagonal is expected among the terms. Row i is the only one written in its turn, so
    // it can be cleared just before.
    const int n = m.dim;
    for (int i = 0; i < n; ++i) {
        double* row = y + static_cast<size_t>(i) * r;
        std::fill(row, row + r, 0.0);
        const int end = m.row_start[i + 1];
        for (int k = m.row_start[i]; k < end; ++k) {
            const double a = m.terms[k];
            const size_t j = static_cast<size_t>(m.col_index[k]) * r;
            for (int q = 0; q < r; ++q)
                row[q] += a * x[j + q];
        }
    }
}

void coordinate_block(const Fem_Matrix& m, int r, const double* x, double* y)
{
    // Entries may come in any order and repeated positions add up, so no row can be cleared on the
    // way.
    std::fill(y, y + static_cast<size_t>(m.dim) * r, 0.0);
    for (int k = 0; k < m.size; ++k) {
        const double a = m.terms[k];
        double* row = y + static_cast<size_t>(m.row_index[k]) * r;
        const size_t j = static_cast<size_t>(m.col_index[k]) * r;
        for (int q = 0; q < r; ++q)
            row[q] += a * x[j + q];
    }
}

[[noreturn]] void throw_row(const fem2d_MOR& model, int row)
{
    throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                       "Reduced solve: sample row %d outside the model's %d rows", row,
                       model.real_coords ? model.num_samples : 0);
}

bool row_outside(const fem2d_MOR& model, int row)
{
    // A model without coordinate rows has no valid row at all; throw_row then reports 0 rows.
    return row < 0 || row >= model.num_samples || !model.real_coords;
}

} // namespace

ReducedProjection::ReducedProjection(const fem2d_MOR& model)
    : n_(model.num_dofs), r_(model.num_basis), model_(model)
{
    // The layout stays empty here; project later returns for r = 0 and throws for a missing basis.
    if (r_ <= 0 || !model.real_basis || n_ <= 0)
        return;
    // Turns the vectors into rows by unknown: with r = 3, entry k = 2 of vector q = 1 lands at 2*3
    // + 1 = 7. This is a copy, so later changes to the model's basis do not reach it.
    by_unknown_.resize(static_cast<size_t>(n_) * r_);
    for (int q = 0; q < r_; ++q)
        for (int k = 0; k < n_; ++k)
            by_unknown_[static_cast<size_t>(k) * r_ + q] = model.real_basis[q][k];
}

void ReducedProjection::project(Fem_Matrix& matrix, Storage storage)
{
    const int n = matrix.dim, r = r_;
    if (r == 0)
        return;
    // Checked before any array changes, so a refused matrix leaves an earlier projection usable.
    if (!model_.real_basis || n_ != n)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kBadInputCode,
            "Reduced solve: the basis has %d entries per vector, the system %d unknowns", n_, n);
    // Not cleared here because each kernel clears its own output; repeated samples of the same
    // size reuse the memory.
    k_phi_.resize(static_cast<size_t>(n) * r);
    // The caller names the storage and nothing here checks it: symmetric entries read as full rows
    // would lose the lower triangle and the diagonal.
    switch (storage) {
    case Storage::symmetric:
        symmetric_block(matrix, r, by_unknown_.data(), k_phi_.data());
        break;
    case Storage::full_rows:
        full_rows_block(matrix, r, by_unknown_.data(), k_phi_.data());
        break;
    case Storage::coordinate:
        coordinate_block(matrix, r, by_unknown_.data(), k_phi_.data());
        break;
    }
    // Kr[p][q] = Phi_p . (K Phi_q): both n x r row-major arrays are r x n
    // column-major, the product is Phi (K Phi)^T.
    reduced_.assign(static_cast<size_t>(r) * r, 0.0);
    // With n = 0 the product is skipped and Kr keeps the zeros just assigned.
    if (n > 0)
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, r, r, n, 1.0, by_unknown_.data(), r,
                    k_phi_.data(), r, 0.0, reduced_.data(), r);
    // From here on solve may be called repeatedly with new right-hand sides until K changes.
    projected_ = true;
}

void ReducedProjection::solve(const Fem_Matrix& matrix, fem2d_MOR& model, int row) const
{
    // The row is tested before the empty-basis return, so a bad row throws even when there is
    // nothing to solve.
    if (row_outside(model, row))
        throw_row(model, row);
    const int n = matrix.dim, r = r_;
    if (r == 0)
        return;
    // Reached without a prior project, this throws too, with the same message as a size mismatch.
    if (!projected_ || n_ != n)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kBadInputCode,
            "Reduced solve: the basis has %d entries per vector, the system %d unknowns", n_, n);
    planix_detail::OwnedMatrix held;
    Fem_Matrix& reduced = *held.get();
    reduced.initiation_COO(r, r * r);
    for (int p = 0; p < r; ++p) {
        // The right-hand side reads the model's vectors as they stand now, while Kr comes from the
        // copy made at construction. The basis must therefore be the same at both times: under a
        // BasisOnSample, build the projection and solve while the same binding lives.
        double b = 0.0;
        for (int k = 0; k < n; ++k)
            b += model.real_basis[p][k] * matrix.rhs[k];
        reduced.rhs[p] = b;
        for (int q = 0; q < r; ++q) {
            // The triplets run by rows, reduced_ by columns: with r = 2, entry p = 0, q = 1 is
            // triplet 1 and is read from reduced_[2].
            const int at = p * r + q;
            reduced.row_index[at] = p;
            reduced.col_index[at] = q;
            reduced.terms[at] = reduced_[static_cast<size_t>(p) + static_cast<size_t>(q) * r];
        }
    }
    fem_MSolver solver;
    if (solver.Mumpsolver(&reduced, model.real_coords[row], 0, nullptr) != 0)
        throw yException2D(planix_motion::kFailedType, planix_motion::kFailedCode,
                           "Reduced solve: MUMPS failed on the %d x %d reduced system of row %d", r,
                           r, row);
}

void solve_reduced_row(Fem_Matrix& matrix, Storage storage, fem2d_MOR& model, int row)
{
    // Tested here as well, so that a bad row is refused before the cost of the projection.
    if (row_outside(model, row))
        throw_row(model, row);
    if (model.num_basis == 0)
        return;
    ReducedProjection projection(model);
    projection.project(matrix, storage);
    projection.solve(matrix, model, row);
}

// Saves the pointers, not the values: the arrays must stay allocated while the binding lives. The
// slot order is the one the destructor reads back.
MeshValuesKept::MeshValuesKept(Fem2d_Mesh* mesh)
    : mesh_(mesh), points_{mesh->points->solution, mesh->points->source,
                           mesh->points->solution_imag, mesh->points->source_imag},
      edges_{mesh->edges->solution,    mesh->edges->source,      mesh->edges->solution_imag,
             mesh->edges->source_imag, mesh->edges->link_values, mesh->edges->link_values_imag}
{
}

BasisOnSample::BasisOnSample(fem2d_MOR& model, const Fem2d_Mesh& mesh) : model_(model)
{
    const std::vector<int>& entry = model.entry_of_point_;
    const std::vector<double>& factor = model.factor_of_point_;
    const int n = model.num_dofs, r = model.num_basis;
    // swapped_ stays empty on this way out, so the destructor has nothing to undo.
    if (entry.empty() || !model.real_basis || r <= 0 || n <= 0)
        return;
    const auto base = static_cast<int>(entry.size()); // ids past it are ghosts
    // The new vectors are filled completely before the model is touched, because they are read
    // from its own. They start at zero, the value kept by unknowns that no point reaches.
    std::vector<std::unique_ptr<double[]>> spread;
    for (int q = 0; q < r; ++q)
        spread.emplace_back(new double[static_cast<size_t>(n)]());
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        // Ghosts, and points whose entry is negative, have no value of their own in the basis.
        if (p->id < 0 || p->id >= base || entry[static_cast<size_t>(p->id)] < 0)
            continue;
        const int from = entry[static_cast<size_t>(p->id)];
        double scale = factor[static_cast<size_t>(p->id)];
        const fem2d_Point* at = p;
        if (p->link &&
            p->link->target.point != p) { // only a ghost master takes a linked point's value
            at = p->link->target.point;
            // A master that is an original point is served by its own pass of the loop, and one
            // that is itself linked holds no unknown to fill.
            if (!at || at->id < base || at->link)
                continue;
            // The linked value is factor times the master's, so the master gets it divided: with
            // scale 1, factor -1 and basis value 0.5 it receives -0.5.
            scale /= p->link->factor;
        }
        const int to = at->current_dof_number[0];
        // from counts in the numbering of the basis, to in that of the sample; a negative to means
        // no unknown.
        if (to < 0 || to >= n || from >= n)
            continue;
        // Assigned, not added: several points linked to one ghost master must not pile up their
        // values.
        for (int q = 0; q < r; ++q)
            spread[static_cast<size_t>(q)][static_cast<size_t>(to)] =
                scale * model.real_basis[q][from];
    }
    // Ownership changes hands: swapped_ keeps the model's vectors and the model holds the spread
    // ones until the destructor.
    for (int q = 0; q < r; ++q) {
        swapped_.emplace_back(model.real_basis[q]);
        model.real_basis[q] = spread[static_cast<size_t>(q)].release();
    }
}

BasisOnSample::~BasisOnSample()
{
    for (size_t q = 0; q < swapped_.size(); ++q) {
        // Frees the spread vector before the original returns. The model must outlive the binding,
        // and its vectors must not be replaced meanwhile.
        delete[] model_.real_basis[q];
        model_.real_basis[q] = swapped_[q].release();
    }
}

MeshValuesKept::~MeshValuesKept()
{
    // Nothing is freed here: arrays set in the meantime belong to whoever made them.
    mesh_->points->solution = points_[0];
    mesh_->points->source = points_[1];
    mesh_->points->solution_imag = points_[2];
    mesh_->points->source_imag = points_[3];
    mesh_->edges->solution = edges_[0];
    mesh_->edges->source = edges_[1];
    mesh_->edges->solution_imag = edges_[2];
    mesh_->edges->source_imag = edges_[3];
    mesh_->edges->link_values = edges_[4];
    mesh_->edges->link_values_imag = edges_[5];
}

} // namespace planix_motion
