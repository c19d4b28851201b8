// The electrostatic FEM-BEM solve of the scalar potential: the finite-
// element region closed on the surface of the "bem" entries by the
// operator R = Q P^-1 D (factor eps0) of the open space outside, no
// truncation box. The boundary points keep their finite-element unknowns
// and take their boundary index from a second dof list; the coupled
// pattern adds the dense boundary block to the finite-element pattern.
// The operator does not depend on the Dirichlet values and the coupled
// right-hand side is the finite-element one, so the capacitance extraction
// builds the operator once per numbering and assembles the coupled matrix
// like the finite-element one.
// The operator numbers its vertex functions by the points' first dof
// number, so the boundary indices stand there while it is built. The
// object owns the surface mesh it gathers (shared by its copies).
// From kDenseBoundaryLimit boundary points (or with "fem_bem_fmm") the
// exterior is a single-layer density q on the facets through multipole
// trees instead (the kind-2 block structure, eps0 in place of the
// magnetic road's mu0): the finite-element block is factorised, q solved
// by GMRES on its Schur complement and the region's potentials follow. No
// dense block nor coupled matrix is formed; the dofs stay the region's.
#include "fem3d_ElectroStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_matrix_equation.h"
#include "fem_bem_BlockStructure.h"
#include "fem_bem_Bmatrix.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "bem/detail/boundary_numbering.h"
#include "bem/detail/coupled_rows.h"
#include "detail/error_codes.h"
#include "detail/run_status.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/stage.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr const char* kSetupElectroStaticFembem = "Matrix equation setup ...";
constexpr const char* kSolvingElectroStaticFembem = "Solving matrix equation ...";
constexpr int kPrintEveryElectroStaticFembem = 100;
// The boundary points from which the dense operator gives way to the trees
// (at 1 058 points on one thread the dense road took 1.9 s and 222 MB, the
// trees 0.6 s and 125 MB; the dense blocks grow as the square of the
// count, the inverse of the single layer as its cube).
constexpr int kDenseBoundaryLimit = 1000;
constexpr double kEpsilon0 = 8.8541878176e-12;
constexpr double kMultipoleTolerance = 1e-8;
constexpr int kMultipoleKrylovSteps = 1000;

// Whether a "bem" entry of the system mirrors the exterior in a symmetry
// plane: the trees hold no images.
bool has_symmetry_images(const Fem3d_Sys& sys)
{
    for (const fem3d_BemBoundary* b = sys.bndcd_list ? sys.bndcd_list->bem.head : nullptr;
         b != nullptr; b = b->next)
        if (b->symmetry[0] != 0 || b->symmetry[1] != 0 || b->symmetry[2] != 0)
            return true;
    return false;
}

} // namespace

void fem3d_ElectroStatic::fem_bem_global_matrix_assembly(Fem_Matrix* global, bem_Matrix* bem,
                                                         Fem_Matrix* fem, fem3d_DofList& fem_dofs,
                                                         fem3d_DofList*)
{
    global->initiation(fem_dofs.num_dofs, fem_dofs.non_zero_entries - fem_dofs.num_dofs);
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, global, fem_dofs, 0);
    equation.nodal_assembly_fem_bem(bem, fem, bem_mesh);
    equation.elm_mtx_delete();
}

void fem3d_ElectroStatic::fem_bem_coupling_setup(fem3d_DofList& dofs)
{
    if (bem_mesh == nullptr || bem_mesh->points == nullptr || bem_mesh->n_points == 0)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "The electrostatic FEM-BEM solve needs a Dirichlet condition and a \"bem\" boundary "
            "with facets");
    if (fem_bem_multipole()) {
        if (has_symmetry_images(*fem3d_sys))
            vd::not_available("the multipole FEM-BEM exterior of a \"bem\" boundary with "
                              "symmetry images");
        std::printf("The FEM-BEM exterior through multipole trees: %d boundary points, %d "
                    "facets\n",
                    bem_mesh->n_points, bem_mesh->n_facets);
        return;
    }
    fem3d_DofList bem_dofs(fem3d_sys, fem3d_mesh);
    bem_dofs.set_bem_nodal_dof(bem_mesh, false);
    dofs.nodal_resize_for_bemcoupling(bem_mesh);
    coupling_ = std::make_shared<bem_Matrix>();
    {
        const vd::BoundaryNumbering numbering(bem_mesh);
        coupling_->build_coupling_matrix(fem3d_sys, bem_mesh, fem3d_mesh, true);
    }
    if (coupling_->rows != bem_dofs.num_dofs || coupling_->columns != bem_dofs.num_dofs)
        throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                           "FEM-BEM coupling: an operator of %d x %d on %d boundary unknowns",
                           coupling_->rows, coupling_->columns, bem_dofs.num_dofs);
}

void fem3d_ElectroStatic::fem_bem_equation_setup(Fem_Matrix* global, fem3d_DofList& dofs)
{
    if (fem_bem_multipole())
        vd::not_available("the coupled matrix of the multipole FEM-BEM exterior (the capacitance "
                          "sensitivities of a surface of that size)");
    if (coupling_ == nullptr)
        throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                           "FEM-BEM coupling: the boundary operator is not built");
    vd::OwnedMatrix fem;
    scalar_potential_equation_setup(fem.get(), dofs);
    fem_bem_global_matrix_assembly(global, coupling_.get(), fem.get(), dofs, nullptr);
}

void fem3d_ElectroStatic::scalar_potential_solver_fembem()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    scalar_potential_variable_management(dofs);
    if (stage(kSetupElectroStaticFembem)) {
        cancelled_ = true;
        return;
    }
    fem_bem_coupling_setup(dofs);
    const bool multipole = fem_bem_multipole();
    vd::OwnedMatrix global;
    if (!multipole)
        fem_bem_equation_setup(global.get(), dofs);
    coupling_.reset();
    num_dofs = dofs.num_dofs;
    vd::OwnedVector unknowns(solution_vector, num_dofs);
    if (stage(kSolvingElectroStaticFembem)) {
        cancelled_ = true;
        return;
    }
    if (multipole) {
        status_ = fem_bem_multipole_solve(dofs, solution_vector);
        if (status_ != 0)
            return;
    } else {
        const int solved = vd::solve_linear(fem3d_sys, global.get(), solution_vector);
        global.reset();
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return;
    }
    for (int i = 0; i < num_dofs; i += kPrintEveryElectroStaticFembem)
        std::printf(" %e \n", solution_vector[i]);
    scalar_potential_solution_map();
}

bool fem3d_ElectroStatic::fem_bem_multipole() const
{
    if (fem3d_sys->fembem_multipole)
        return true;
    // The sensitivities differentiate the coupled matrix; the trees hold no
    // symmetry images.
    if ((fem3d_sys->senstv_params != nullptr && fem3d_sys->senstv_params->count > 0) ||
        has_symmetry_images(*fem3d_sys))
        return false;
    return bem_mesh != nullptr && bem_mesh->n_points >= kDenseBoundaryLimit;
}

int fem3d_ElectroStatic::fem_bem_multipole_solve(fem3d_DofList& dofs, double* x)
{
    vd::OwnedMatrix fem;
    scalar_potential_equation_setup(fem.get(), dofs);
    const int n_fem = dofs.num_dofs;
    const std::vector<double> load(fem.get()->rhs, fem.get()->rhs + n_fem);
    fem3d_DofList bem_dofs(fem3d_sys, fem3d_mesh);
    const int n_facets = vd::number_facet_unknowns(bem_dofs, bem_mesh, n_fem);
    fem_bem_BlockStructure structure;
    structure.kind = 2;
    structure.sys = fem3d_sys;
    structure.mesh = fem3d_mesh;
    structure.bem_mesh = bem_mesh;
    structure.single_layer_scale = 1.0 / (4.0 * std::numbers::pi * kEpsilon0);
    structure.build_blocks();
    {
        const vd::BoundaryNumbering numbering(bem_mesh);
        structure.set_block(fem.get(), true, 0, 0, nullptr);
    }
    fem_bem_Bmatrix blocks(&structure);
    blocks.size = n_fem + n_facets;
    blocks.set_dof_map(&structure, &bem_dofs);
    const int n1 = blocks.block_size[1], start1 = blocks.block_offsets[1];
    // The region with the held potentials alone gives the facet rows' load.
    std::vector<double> y(static_cast<std::size_t>(std::max(n_fem, 1)), 0.0);
    if (vd::solve_linear(fem3d_sys, fem.get(), y.data()) != 0)
        return vd::kStatusSolveFailed;
    std::vector<double> rhs(static_cast<std::size_t>(std::max(n_facets, 1)), 0.0);
    std::vector<double> q(rhs.size(), 0.0);
    vd::facet_rows_load(blocks, y.data(), rhs.data());
    std::vector<double> history(static_cast<std::size_t>(kMultipoleKrylovSteps + 100), 0.0);
    double abs_tol = -1.0;
    if (!blocks.solve_fmm_motion(q.data(), rhs.data(), kMultipoleTolerance, abs_tol, 1,
                                 kMultipoleKrylovSteps, history.data(), fem3d_sys))
        return vd::kStatusSolveFailed;
    // The region: K^-1 (f - B q).
    std::vector<double> t(static_cast<std::size_t>(std::max(n1, 1)), 0.0);
    vd::boundary_rows_product(blocks, q.data(), t.data());
    std::copy(load.begin(), load.end(), fem.get()->rhs);
    for (int j = 0; j < n1; ++j)
        fem.get()->rhs[blocks.dof_map[start1 + j]] -= t[static_cast<std::size_t>(j)];
    if (vd::solve_linear(fem3d_sys, fem.get(), y.data()) != 0)
        return vd::kStatusSolveFailed;
    std::copy(y.begin(), y.begin() + n_fem, x);
    return 0;
}
