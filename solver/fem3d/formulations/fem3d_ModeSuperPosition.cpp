// The mode superposition: K, M and the load F on the displacement
// numbering, the six lowest modes of the shared modal basis, the load's
// modal coordinates and their superposed response.
//
// Units: the unknowns are mesh units (stiffness L^2 K, loads in newtons),
// so f = phi^T F and q = f / G need no length factor; the map multiplies
// the response by L.
#include "fem3d_ModeSuperPosition.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Solution.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/mechanics/modal_basis.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kRequestedModeSuperPosition = 10; // eigenvalues asked for (nev)
constexpr int kSubspaceModeSuperPosition = 26;  // Krylov subspace (ncv)
constexpr int kSuperposed = 6;

double dot_product(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

} // namespace

int fem3d_ModeSuperPosition::fem3d_mode_superpositon_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    vd::run_modal_analysis({sys, mesh, sol, in_sweep_}, [this] { scalar_potential_solver(); });
    return 0;
}

int fem3d_ModeSuperPosition::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    return vd::sweep_modal_analysis({sys, mesh, sol, in_sweep_},
                                    [&] { fem3d_mode_superpositon_analysis(sys, mesh); });
}

void fem3d_ModeSuperPosition::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    scalar_potential_solve_equation(dofs, 0);
}

void fem3d_ModeSuperPosition::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_displacements(fem3d_sys, fem3d_mesh, dofs, false);
}

void fem3d_ModeSuperPosition::scalar_potential_equation_setup(Fem_Matrix* matrix,
                                                              fem3d_DofList& dofs)
{
    vd::set_up_stiffness(fem3d_sys, fem3d_mesh, matrix, dofs, true);
}

void fem3d_ModeSuperPosition::scalar_potential_solve_equation(fem3d_DofList& dofs, int)
{
    const int n = dofs.num_dofs;
    num_dofs = n;
    superposed_mode_count = kSuperposed;
    vd::OwnedMatrix matrix;
    scalar_potential_equation_setup(matrix.get(), dofs);
    Fem_Matrix& m = *matrix.get();
    // The loads: the eigen-solve takes the right-hand side as its work array.
    const std::vector<double> F(m.rhs, m.rhs + n);
    const vd::ModalBasis basis =
        vd::solve_modal_basis(m, {"mode superposition", kRequestedModeSuperPosition,
                                  kSubspaceModeSuperPosition, false, fem3d_sys->is_coupled});
    if (basis.converged < kSuperposed) {
        std::printf("Error: the mode superposition needs %d converged modes; %d converged\n",
                    kSuperposed, basis.converged);
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "the mode superposition needs %d converged modes; %d converged",
                           kSuperposed, basis.converged);
    }
    const int listed = std::min(kRequestedModeSuperPosition, basis.converged);
    if (listed < kRequestedModeSuperPosition)
        std::printf("Warning: %d of the %d modes asked for converged; only those are listed\n",
                    listed, kRequestedModeSuperPosition);
    vd::list_frequencies(basis, listed, true);
    std::cout << "Generalized eigenvectors found:\n";
    vd::print_mode_rows(basis, kRequestedModeSuperPosition);
    std::cout << "\n" << std::flush;
    fem3d_sys->sys_int = 1;
    // Orthogonality checks and the modal stiffness of the six modes.
    std::vector<double> product(static_cast<std::size_t>(n)),
        response(static_cast<std::size_t>(n), 0.0);
    std::printf("%e\n", dot_product(basis.mode(0), basis.mode(1), n));
    m.mat2_vec(n, basis.mode(1), product.data());
    std::printf("  %e\n", dot_product(basis.mode(0), product.data(), n));
    for (int k = 0; k < kSuperposed; ++k) {
        m.mat_vec(n, basis.mode(k), product.data());
        for (int l = 0; l < kSuperposed; ++l) {
            modal_stiffness[k][l] = dot_product(basis.mode(l), product.data(), n);
            std::printf("%d  %d  %e\n", k, l, modal_stiffness[k][l]);
        }
    }
    // q_k = phi_k^T F / G_kk: the static response of each mode.
    load_projection = product.data();
    for (int k = 0; k < kSuperposed; ++k) {
        for (int i = 0; i < n; ++i)
            load_projection[i] = basis.mode(k)[i] * F[i];
        double f = 0.0;
        for (int i = 0; i < n; ++i)
            f += load_projection[i];
        modal_coordinates[k] = f / modal_stiffness[k][k];
        for (int i = 0; i < n; ++i)
            response[i] += modal_coordinates[k] * basis.mode(k)[i];
    }
    load_projection = nullptr;
    matrix.reset();
    mode_array = response.data();
    vd::store_displacements(fem3d_mesh, mode_array, fem3d_mesh->scaling_factor);
    vd::write_mechanical_vtk(fem3d_sys, fem3d_mesh, 0);
    mode_array = nullptr;
    sol->label_value = basis.frequency(0);
    scalar_potential_solution_map();
}

void fem3d_ModeSuperPosition::scalar_potential_solution_map()
{
    vd::close_modal_records(fem3d_sys, sol);
}
