// The modal analysis: K and M on the displacement numbering, the
// generalised eigenproblem by Spectra on Eigen's sparse matrices, the
// frequency listing and one mode record per mode.
#include "fem3d_ModalAnalysis.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "formulations/detail/linear_solve.h"
#include "formulations/detail/mechanical_frame.h"

#include <Eigen/Sparse>
#include <Spectra/MatOp/SparseCholesky.h>
#include <Spectra/MatOp/SparseSymMatProd.h>
#include <Spectra/SymGEigsSolver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kDisplacements = 3;
constexpr int kRequested = 21;  // eigenvalues asked for (nev)
constexpr int kSubspace = 200;  // Krylov subspace (ncv)
constexpr int kListed = 20;     // frequencies printed and written
constexpr int kMaxRestarts = 1000;
constexpr double kTolerance = 1e-10;
constexpr double kShift = 1e-8;
constexpr double kTwoPi = 6.283185307179586;
constexpr const char* kFrequencyFile = "ma_frequency.txt";

using SparseMatrix = Eigen::SparseMatrix<double>;

// The symmetric first (with stress the sum of the first and third) or
// second value set of m as a full sparse matrix.
SparseMatrix expanded(const Fem_Matrix& m, int set, bool stress, double shift)
{
    const int n = m.dim;
    const double* diagonal = set == 1 ? m.diagonal : m.diagonal2;
    const double* terms = set == 1 ? m.terms : m.terms2;
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(m.row_start[n]));
    for (int i = 0; i < n; ++i) {
        double d = diagonal[i] + shift;
        if (stress && m.diagonal3)
            d += m.diagonal3[i];
        entries.emplace_back(i, i, d);
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k) {
            const int j = m.col_index[k];
            if (j == i)
                continue;
            double v = terms[k];
            if (stress && m.terms3)
                v += m.terms3[k];
            entries.emplace_back(i, j, v);
            entries.emplace_back(j, i, v);
        }
    }
    SparseMatrix a(n, n);
    a.setFromTriplets(entries.begin(), entries.end());
    return a;
}

double frequency_of(double lambda)
{
    return std::sqrt(1.0 / lambda) / kTwoPi;
}

} // namespace

int fem3d_ModalAnalysis::fem3d_modal_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    vd::set_mechanical_dofs(mesh, kDisplacements);
    sys->solution_list->allocate_labels(sys->parameters);
    if (sol == nullptr)
        sol = sys->solution_list->head;
    sol->set_id(0);
    vd::allocate_mechanical_arrays(sol, mesh, true);
    scalar_potential_solver();
    vd::reset_point_dofs(mesh);
    return 0;
}

void fem3d_ModalAnalysis::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    scalar_potential_solve_equation(dofs, 0);
}

void fem3d_ModalAnalysis::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_displacements(fem3d_sys, fem3d_mesh, dofs, false);
}

void fem3d_ModalAnalysis::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    vd::set_up_stiffness(fem3d_sys, fem3d_mesh, matrix, dofs, true);
}

void fem3d_ModalAnalysis::scalar_potential_solve_equation(fem3d_DofList& dofs, int)
{
    const int n = dofs.num_dofs;
    num_dofs = n;
    if (n < kSubspace) {
        std::printf("Error: the modal analysis needs at least %d free unknowns for its Krylov subspace; the model "
                    "has %d\n",
                    kSubspace, n);
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "the modal analysis needs at least %d free unknowns for its Krylov subspace; the model "
                           "has %d",
                           kSubspace, n);
    }
    SparseMatrix K, M;
    {
        vd::OwnedMatrix matrix;
        scalar_potential_equation_setup(matrix.get(), dofs);
        const Fem_Matrix& m = *matrix.get();
        const bool stress = fem3d_sys->is_coupled;
        double largest = 0.0;
        for (int i = 0; i < n && !stress; ++i)
            largest = std::max(largest, m.diagonal[i]);
        K = expanded(m, 1, stress, stress ? 0.0 : kShift * largest);
        M = expanded(m, 2, false, 0.0);
    }
    Spectra::SparseSymMatProd<double> op(M);
    Spectra::SparseCholesky<double> Bop(K);
    if (Bop.info() != Spectra::CompInfo::Successful) {
        std::printf("Error: the modal analysis cannot factorise the stiffness matrix of %d unknowns\n", n);
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "the modal analysis cannot factorise the stiffness matrix of %d unknowns", n);
    }
    Spectra::SymGEigsSolver<Spectra::SparseSymMatProd<double>, Spectra::SparseCholesky<double>,
                            Spectra::GEigsMode::Cholesky>
        eigs(op, Bop, kRequested, kSubspace);
    eigs.init();
    eigs.compute(Spectra::SortRule::LargestAlge, kMaxRestarts, kTolerance, Spectra::SortRule::LargestAlge);
    const Eigen::VectorXd lambda = eigs.eigenvalues();
    Eigen::MatrixXd vectors = eigs.eigenvectors();
    const int converged = static_cast<int>(lambda.size());
    if (converged == 0) {
        std::printf("Error: the modal analysis converged on no mode\n");
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode, "the modal analysis converged on no mode");
    }
    for (int j = 0; j < converged; ++j) {
        const double kk = vectors.col(j).dot(K * vectors.col(j));
        if (kk > 0.0)
            vectors.col(j) /= std::sqrt(kk);
    }
    int mode_count = fem3d_sys->sys_int > 0 ? fem3d_sys->sys_int : kListed;
    const int listed = std::min(kListed, converged);
    if (converged < std::max(kListed, mode_count))
        std::printf("Warning: %d of the %d modes asked for converged; only those are listed and stored\n", converged,
                    std::max(kListed, mode_count));
    mode_count = std::min(mode_count, converged);
    std::cout << "Generalized eigenvalues found:\n";
    for (int j = 0; j < listed; ++j)
        std::cout << frequency_of(lambda[j]) << "\n";
    {
        std::ofstream table(kFrequencyFile);
        table << std::setprecision(16);
        for (int j = 0; j < listed; ++j)
            table << j + 1 << "    " << frequency_of(lambda[j]) << "\n";
    }
    std::cout << "Generalized eigenvectors found:\n" << vectors.topRows(std::min(10, n)) << "\n" << std::flush;
    // One record per mode, this solve's chain starting at sol.
    fem3d_PointList& points = *fem3d_mesh->points;
    const int c = points.head ? points.head->n_dof : kDisplacements;
    const int stride = fem3d_Point::get_max_num_dof();
    std::vector<double> mode(n);
    mode_array = mode.data();
    for (int l = 0; l < mode_count; ++l) {
        for (int k = 0; k < n; ++k)
            mode[k] = vectors(k, l);
        for (const fem3d_Point* p = points.head; p; p = p->next)
            for (int e = 0; e < c; ++e)
                if (p->dof_no[e] >= 0)
                    points.solution[stride * p->id + e] = mode[p->dof_no[e]] * fem3d_mesh->scaling_factor;
        sol->label_value = frequency_of(lambda[l]);
        if (l + 1 < mode_count) {
            auto* r = new fem3d_Solution;
            r->set_id(l + 1);
            sol->next = r;
            sol = r;
            vd::allocate_mechanical_arrays(sol, fem3d_mesh, true);
        }
    }
    sol->next = nullptr;
    fem3d_sys->solution_list->tail = sol;
    mode_array = nullptr;
    scalar_potential_solution_map();
}

void fem3d_ModalAnalysis::scalar_potential_solution_map()
{
    // The modes are in their records; the primal file is created empty.
    std::ofstream primal(fem3d_sys->primal_solution_name);
}
