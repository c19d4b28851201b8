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
#include "fem3d_ElectroStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "yException3D.h"

#include "bem/detail/boundary_numbering.h"
#include "detail/error_codes.h"
#include "driver/detail/run_dispatch.h"
#include "formulations/detail/linear_solve.h"
#include "formulations/detail/stage.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr const char* kSetupElectroStaticFembem = "Matrix equation setup ...";
constexpr const char* kSolvingElectroStaticFembem = "Solving matrix equation ...";
constexpr int kPrintEveryElectroStaticFembem = 100;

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
    vd::OwnedMatrix global;
    fem_bem_equation_setup(global.get(), dofs);
    coupling_.reset();
    num_dofs = dofs.num_dofs;
    vd::OwnedVector unknowns(solution_vector, num_dofs);
    if (stage(kSolvingElectroStaticFembem)) {
        cancelled_ = true;
        return;
    }
    const int solved = vd::solve_linear(fem3d_sys, global.get(), solution_vector);
    global.reset();
    if (!vd::solve_succeeded(solved, cancelled_, status_))
        return;
    for (int i = 0; i < num_dofs; i += kPrintEveryElectroStaticFembem)
        std::printf(" %e \n", solution_vector[i]);
    scalar_potential_solution_map();
}
