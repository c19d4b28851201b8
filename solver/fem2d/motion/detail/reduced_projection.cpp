// Projection of a real system onto a reduced basis: r products K Phi_q,
// the r x r Gram-type matrix by one dgemm, the reduced right-hand side,
// and one MUMPS solve of the dense reduced system.
#include "motion/detail/reduced_projection.h"

#include "Fem2d_Mesh.h"
#include "Fem_Matrix.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"
#include "fem2d_MOR.h"
#include "fem2d_MatrixUtil.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include "detail/owned_matrix.h"

#include <cstddef>
#include <vector>

namespace planix_motion {

namespace {

void product(Fem_Matrix& matrix, Storage storage, const double* x, double* y)
{
    const int n = matrix.dim;
    switch (storage) {
    case Storage::symmetric:
        matrix.mat_vec(n, x, y);
        break;
    case Storage::full_rows:
        matrix.mat_vec_nosym(n, x, y);
        break;
    case Storage::coordinate:
        matrix.mat_vec_COO(matrix.size, x, y);
        break;
    }
}

}  // namespace

void solve_reduced_row(Fem_Matrix& matrix, Storage storage, fem2d_MOR& model, int row)
{
    const int n = matrix.dim, r = model.num_basis;
    if (row < 0 || row >= model.num_samples || !model.real_coords)
        throw yException2D(10, 2, "Reduced solve: sample row %d outside the model's %d rows", row,
                           model.real_coords ? model.num_samples : 0);
    if (r == 0)
        return;
    if (!model.real_basis || model.num_dofs != n)
        throw yException2D(10, 2, "Reduced solve: the basis has %d entries per vector, the system %d unknowns",
                           model.num_dofs, n);
    // K Phi_q, one row per basis vector.
    std::vector<double> storage_k(static_cast<std::size_t>(r) * static_cast<std::size_t>(n));
    std::vector<double*> k_phi(static_cast<std::size_t>(r));
    for (int q = 0; q < r; ++q) {
        k_phi[static_cast<std::size_t>(q)] = storage_k.data() + static_cast<std::size_t>(q) * n;
        product(matrix, storage, model.real_basis[q], k_phi[static_cast<std::size_t>(q)]);
    }
    std::vector<double> storage_a(static_cast<std::size_t>(r) * static_cast<std::size_t>(r), 0.0);
    std::vector<double*> a(static_cast<std::size_t>(r));
    for (int p = 0; p < r; ++p)
        a[static_cast<std::size_t>(p)] = storage_a.data() + static_cast<std::size_t>(p) * r;
    // a[p][q] = Phi_p . (K Phi_q)
    matrix_dot_matrix_trans(model.real_basis, k_phi.data(), a.data(), r, r, n);

    planix_detail::OwnedMatrix held;
    Fem_Matrix& reduced = *held.get();
    reduced.initiation_COO(r, r * r);
    for (int p = 0; p < r; ++p) {
        double b = 0.0;
        for (int k = 0; k < n; ++k)
            b += model.real_basis[p][k] * matrix.rhs[k];
        reduced.rhs[p] = b;
        for (int q = 0; q < r; ++q) {
            const int at = p * r + q;
            reduced.row_index[at] = p;
            reduced.col_index[at] = q;
            reduced.terms[at] = a[static_cast<std::size_t>(p)][q];
        }
    }
    fem_MSolver solver;
    if (solver.Mumpsolver(&reduced, model.real_coords[row], 0, nullptr) != 0)
        throw yException2D(11, 0, "Reduced solve: MUMPS failed on the %d x %d reduced system of row %d", r, r, row);
}

MeshValuesKept::MeshValuesKept(Fem2d_Mesh* mesh)
    : mesh_(mesh),
      points_{mesh->points->solution, mesh->points->source, mesh->points->solution_imag,
              mesh->points->source_imag},
      edges_{mesh->edges->solution,      mesh->edges->source,      mesh->edges->solution_imag,
             mesh->edges->source_imag, mesh->edges->link_values, mesh->edges->link_values_imag}
{
}

MeshValuesKept::~MeshValuesKept()
{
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

}  // namespace planix_motion
