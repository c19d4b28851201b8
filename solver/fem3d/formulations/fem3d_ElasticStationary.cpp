// The elastostatic run entry, its sweep and its solve: displacement
// numbering, stiffness and loads, the direct or iterative solve, the nodal
// map and the VTK field file.
#include "fem3d_ElasticStationary.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/mechanics/rigid_support.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"
#include "formulations/solve/parametric_sweep.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/scalar_potential_steps.h"

namespace {

namespace vd = voluna::detail;

constexpr int kDisplacementsElasticStationary = 3;

} // namespace

int fem3d_ElasticStationary::fem3d_elastic_stationary(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    status_ = 0;
    cancelled_ = false;
    // A mesh read without its edge list and with only its referenced
    // facets keeps them so through the solve only on the road that uses
    // neither.
    if (!vd::nodal_solve_without_edges(*sys, *mesh)) {
        mesh->require_facets();
        mesh->require_edges();
    }
    mesh->elements->element_domain_identification(sys, mesh);
    vd::set_mechanical_dofs(mesh, kDisplacementsElasticStationary);
    // The record (the list's first, or the sweep's sample) gets its arrays
    // at the displacement stride, with the edge array whose presence lets
    // the numbering prescribe the supports through the entries' facets (a
    // sweep's records, made before, lacked it: a point on two supported
    // sides kept one of its constraints only).
    solution_array_allocation();
    scalar_potential_solver();
    vd::reset_point_dofs(mesh);
    return status_;
}

int fem3d_ElasticStationary::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    mesh->require_edges(); // every sample's record takes edge arrays
    const int status =
        vd::run_parametric_sweep(sys, mesh, vd::kSharedSweep, [&](fem3d_Solution* record) {
            sol = record;
            const int s = fem3d_elastic_stationary(sys, mesh);
            return vd::SampleOutcome{s, cancelled_};
        });
    return status;
}

void fem3d_ElasticStationary::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    try {
        scalar_potential_variable_management(dofs);
        scalar_potential_solve_equation(dofs);
    } catch (...) {
        // A failed run keeps a mesh whose edges carry their components and
        // arrays (the record's edge arrays are not the run wrapper's kind).
        try {
            build_deferred_edges(dofs);
        } catch (...) {
        }
        throw;
    }
    build_deferred_edges(dofs);
    // A cancelled or failed solve writes no field file.
    if (!cancelled_ && status_ == 0)
        vd::write_mechanical_vtk(fem3d_sys, fem3d_mesh, output_index);
}

void fem3d_ElasticStationary::build_deferred_edges(fem3d_DofList& dofs)
{
    if (fem3d_mesh->edges != nullptr)
        return;
    fem3d_EdgeList* edges = fem3d_mesh->require_edges();
    if (edges == nullptr)
        return;
    // What the set-up gives edges: the components, the record's arrays and
    // the numbering's marks.
    for (fem3d_Edge* e = edges->head; e; e = e->next)
        e->set_number_of_avilable_dofs(kDisplacementsElasticStationary);
    vd::allocate_mechanical_edge_arrays(sol, fem3d_mesh, true);
    vd::LocalList local;
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->copy_dirichlet_to(local.list);
    dofs.nodal_element_edge_marks_mech(local.list);
}

void fem3d_ElasticStationary::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_displacements(fem3d_sys, fem3d_mesh, dofs, false);
}

void fem3d_ElasticStationary::scalar_potential_equation_setup(Fem_Matrix* matrix,
                                                              fem3d_DofList& dofs)
{
    vd::set_up_stiffness(fem3d_sys, fem3d_mesh, matrix, dofs);
}

void fem3d_ElasticStationary::scalar_potential_solve_equation(fem3d_DofList& dofs)
{
    num_dofs = dofs.num_dofs;
    if (num_dofs == 0) {
        // Every component prescribed: the values are in place already.
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values_mech(fem3d_mesh);
        return;
    }
    // Under mpirun every rank may assemble its own tetrahedra.
    const bool spread = vd::distributes_elastostatics(*fem3d_sys, *fem3d_mesh, dofs);
    vd::OwnedMatrix matrix;
    if (spread) {
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values_mech(fem3d_mesh);
    } else {
        scalar_potential_equation_setup(matrix.get(), dofs);
        // Only the mesh's marks are read after the assembly.
        vd::release_numbering(dofs);
    }
    // After the set-up, which refuses elements without an elastic kernel.
    vd::refuse_unheld_solid(fem3d_mesh, "Elastostatic solver");
    vd::OwnedVector unknowns(solution, num_dofs);
    // One solve: the compressed matrix goes once MUMPS holds its input.
    Fem_Matrix* a = matrix.get();
    const bool solved =
        vd::solve_mechanical(fem3d_sys, solution, status_, cancelled_, [&](double* x) {
            return spread ? vd::solve_elastostatics_distributed(fem3d_sys, fem3d_mesh, dofs, x)
                          : vd::solve_linear_releasing(fem3d_sys, a, x);
        });
    matrix.reset();
    if (solved)
        scalar_potential_solution_map();
}

void fem3d_ElasticStationary::scalar_potential_solution_map()
{
    vd::map_displacements(fem3d_sys, fem3d_mesh, solution);
}

void fem3d_ElasticStationary::solution_array_allocation()
{
    if (sol == nullptr && fem3d_sys->solution_list)
        sol = fem3d_sys->solution_list->head;
    if (sol == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "Elastostatic solver: the system has no solution record");
    vd::allocate_mechanical_arrays(sol, fem3d_mesh, true);
}

void fem3d_ElasticStationary::solution_array_delete()
{
    if (sol)
        sol->solution_vector_delete();
}

void fem3d_ElasticStationary::load_primal_solution()
{
    vd::load_primal_file(fem3d_sys, fem3d_mesh, sol);
}

void fem3d_ElasticStationary::load_dual_solution()
{
    vd::load_dual_file(fem3d_sys, fem3d_mesh, sol);
}

void fem3d_ElasticStationary::set_solution(fem3d_Solution* solution_)
{
    sol = solution_;
}
