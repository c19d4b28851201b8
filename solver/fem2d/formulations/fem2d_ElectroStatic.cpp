// The electrostatic formulation: run entry, parametric loop, primal
// (scalar potential) and dual (flux function) paths, solution arrays and
// the loading of stored solutions.
#include "fem2d_ElectroStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "detail/error_codes.h"
#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_Flux.h"
#include "fem2d_Link.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_IterativeSettings.h"
#include "fem_MpiTeam.h"
#include "formulations/detail/dual_steps.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/spread_nodal.h"
#include "yException2D.h"

#include <mpi.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace steps = planix::formulations;

namespace {

constexpr const char* kIncompatibleElectroStatic =
    "Electrostatic solver: problem definition incompatible.";
constexpr const char* kSetup = "Matrix equation setup ...";
constexpr const char* kSolving = "Solving matrix equation ...";
constexpr const char* kPost = "Post processing and registering solution ...";
constexpr int kMumpsKind = 0; // the direct solver kind of MUMPS
constexpr int kIncompatibleTypeElectroStatic = 3;
constexpr int kIncompatibleCodeElectroStatic = 1;

} // namespace

fem2d_ElectroStatic::fem2d_ElectroStatic() = default;

fem2d_ElectroStatic::fem2d_ElectroStatic(const fem2d_ElectroStatic& other) = default;

fem2d_ElectroStatic& fem2d_ElectroStatic::operator=(const fem2d_ElectroStatic& other) = default;

fem2d_ElectroStatic::~fem2d_ElectroStatic() = default;

bool fem2d_ElectroStatic::checkpoint(const char* message, int position)
{
    const bool stop = steps::checkpoint(sys, message, position);
    cancelled_ = cancelled_ || stop;
    return stop;
}

void fem2d_ElectroStatic::free_unknowns()
{
    delete[] x;
    x = nullptr;
}

// --- run entry and parametric loop --------------------------------------------

int fem2d_ElectroStatic::fem2d_electrostatic(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int rank)
{
    sys = sys_;
    mesh = mesh_;
    cancelled_ = false;
    if (rank == 0) {
        output_file = sys->result_stream;
        if (sys->problem_type != 0) {
            std::printf(" Electrostatic solver: problem definition incompatible\n");
            if (sys->logger)
                sys->logger->log(kIncompatibleElectroStatic);
            throw yException2D(kIncompatibleTypeElectroStatic, kIncompatibleCodeElectroStatic, "%s",
                               kIncompatibleElectroStatic);
        }
        if (!sys->parameter_bound) {
            solution = sys->solution_list ? sys->solution_list->first : nullptr;
            if (!solution)
                throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                                   "Electrostatic solver: the system has no solution record");
            solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        }
    }
    // The extraction runs on the root alone, as the dual solve does.
    if (sys->has_ports) {
        if (rank == 0)
            run_port_extraction();
        return 0;
    }
    if (sys->formulation == 0 || sys->formulation == 2)
        scalar_potential_solver(rank);
    const steps::KeptNodalValues primal(sys->formulation == 2 ? solution : nullptr);
    // The dual system is solved iteratively on the root alone: no other
    // rank takes part in it.
    if ((sys->formulation == 1 || sys->formulation == 2) && rank == 0 && !cancelled_) {
        fem_switch_to_iterative(*sys);
        vector_potential_solver();
    }
    return 0;
}

int fem2d_ElectroStatic::parametric_analysis(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
{
    sys = sys_;
    mesh = mesh_;
    // Each sample solves into the solution prepared by the sweep, whatever
    // the caller left in the parameter flag.
    steps::run_bound_sweep(
        sys, mesh, "Electrostatic solver", [this](fem2d_Solution* s) { set_solution(s); },
        [this] {
            fem2d_electrostatic(sys, mesh, 0);
            return cancelled_;
        });
    return 0;
}

void fem2d_ElectroStatic::run_port_extraction()
{
    fem2d_CircuitExtraction extraction;
    extraction.fem2d_sys = sys;
    extraction.fem2d_mesh = mesh;
    extraction.capacitance_extraction_with_external_port();
    cancelled_ = extraction.cancelled_;
}

// --- primal path ---------------------------------------------------------------

void fem2d_ElectroStatic::scalar_potential_solver(int rank)
{
    fem2d_DofList list(sys, mesh);
    // A cancel at the root still reaches the solve step, which tells the
    // other ranks, so that no rank waits for a solve that never comes.
    if (rank == 0 && !checkpoint(kSetup, 5))
        scalar_potential_variable_management(list);
    scalar_potential_solve_equation(list, 0, rank);
    if (rank != 0 || cancelled_)
        return;
    steps::stage_message(sys, kPost);
    scalar_potential_energy_integration();
    {
        fem2d_Flux flux(sys, mesh);
        std::printf("********The flux is %e**************", flux.nodal_element_flux_integration());
    }
    steps::write_error_estimate(sys, mesh, 1, 0);
}

void fem2d_ElectroStatic::assign_boundary_references()
{
    sys->bndcd_list->add_source_terminals(sys->source_list);
    // Periodic slaves keep their reference, so that the numbering leaves
    // them without an unknown of their own (their master's is shared).
    steps::assign_nodal_references(sys, mesh);
}

void fem2d_ElectroStatic::build_local_bndcdlist(fem2d_BndcdList*& list)
{
    const fem2d_BndcdList* bc = sys->bndcd_list;
    bc->copy_dirichlet_to(list);
    bc->copy_nodal_bndcd_to(list);
    bc->copy_floating_to(list);
    // Without the pairs the slaves would be numbered and then given their
    // master's dof, leaving equations without a row: a singular system.
    bc->copy_matching_to(list);
}

void fem2d_ElectroStatic::scalar_potential_variable_management(fem2d_DofList& list)
{
    assign_boundary_references();
    planix_detail::LocalBndcdList local;
    build_local_bndcdlist(local.list);
    list.nodal_element_dof_initiation(local.list);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries();
}

void fem2d_ElectroStatic::scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list,
                                                          int assembly_flag)
{
    steps::size_matrix(matrix, list, sys);
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, sys->formulation, true);
    equation.nodal_element_matrix_assembly(assembly_flag);
}

void fem2d_ElectroStatic::scalar_potential_solve_equation(fem2d_DofList& list, int assembly_flag,
                                                          int rank)
{
    planix_detail::OwnedMatrix matrix;
    steps::UnknownsOwner unknowns(x);
    // Under mpirun every rank may assemble its own triangles' stiffness.
    std::unique_ptr<steps::SpreadNodal> spread;
    std::vector<double> rhs;
    if (rank == 0 && !cancelled_) {
        if (assembly_flag == 0)
            spread = steps::SpreadNodal::make(sys, mesh, list);
        if (spread) {
            sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
            rhs = spread->load();
        } else {
            scalar_potential_equation_setup(matrix.get(), list, assembly_flag);
        }
        num_dofs = list.num_dofs();
        unknowns.allocate(static_cast<std::size_t>(num_dofs));
        char line[100];
        std::snprintf(line, sizeof line, "Solving matrix equation(num_dof = %d) ...\n", num_dofs);
        if (sys->context)
            checkpoint(line, 10);
        else
            std::printf("%s\n", line);
    }
    // Ranks that run this formulation beside the root take its solver
    // choice and learn whether the host cancelled the run before the solve.
    // Ranks that serve the root (fem_MpiTeam) are not here to take part.
    const bool joined = !fem_MpiTeam::others_serve();
    if (joined) {
        int shared[3] = {sys->use_direct_solver ? 1 : 0, sys->solver_method, cancelled_ ? 1 : 0};
        MPI_Bcast(shared, 3, MPI_INT, 0, MPI_COMM_WORLD);
        sys->use_direct_solver = shared[0] != 0;
        sys->solver_method = shared[1];
        cancelled_ = shared[2] != 0;
    }
    if (cancelled_)
        return;
    if (joined)
        MPI_Barrier(MPI_COMM_WORLD);
    const auto start = std::chrono::steady_clock::now();
    // Only a MUMPS solve has a part for the other ranks.
    if (spread)
        spread->solve(rhs.data(), x);
    else if (rank == 0 || (sys->use_direct_solver && sys->solver_method == kMumpsKind))
        steps::solve_real(sys, matrix.get(), x, rank);
    if (joined)
        MPI_Barrier(MPI_COMM_WORLD);
    if (rank != 0)
        return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("Time (linear solver): %f sec\n", elapsed.count());
    matrix.clear();
    if (checkpoint(nullptr, 90))
        return;
    scalar_potential_solution_map();
}

void fem2d_ElectroStatic::scalar_potential_solution_map()
{
    fem2d_MapSolution map(sys, mesh);
    map.map_to_solution(solution, x);
}

void fem2d_ElectroStatic::scalar_potential_solution_map(int port, int parameter)
{
    std::string name = sys->primal_solution_name;
    if (parameter < 0)
        name += "_" + std::to_string(port);
    else
        name += "_senstv_" + std::to_string(port) + "_" + std::to_string(parameter);
    // The adjoint sensitivities read these files back: a file that cannot
    // be written is reported, not skipped.
    std::FILE* file = std::fopen(name.c_str(), "w");
    if (!file)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "Electrostatic solver: cannot write the solution file %s", name.c_str());
    fem2d_MapSolution map(sys, mesh);
    map.map_nodal_solution_dump(file, x); // closes the file
}

void fem2d_ElectroStatic::scalar_potential_energy_integration()
{
    fem2d_Energy energy(sys, mesh, 0, 0.0, false, nullptr);
}

// --- dual path -----------------------------------------------------------------

void fem2d_ElectroStatic::vector_potential_solver()
{
    if (checkpoint(kSetup, 5))
        return;
    {
        fem2d_DofList list(sys, mesh);
        vector_potential_variable_management(list);
        vector_potential_solve_equation(list);
    }
    if (cancelled_)
        return;
    steps::stage_message(sys, kPost);
    vector_potential_energy_integration();
    steps::dual_energy_derivative(sys, mesh, solution);
    steps::write_error_estimate(sys, mesh, 2, 0);
}

void fem2d_ElectroStatic::vector_potential_variable_management(fem2d_DofList& list)
{
    steps::dual_flux_dofs(sys, mesh, list);
}

void fem2d_ElectroStatic::vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    steps::dual_flux_setup(sys, mesh, matrix, list, -1);
}

void fem2d_ElectroStatic::vector_potential_solve_equation(fem2d_DofList& list)
{
    planix_detail::OwnedMatrix matrix;
    steps::UnknownsOwner unknowns(x);
    vector_potential_equation_setup(matrix.get(), list);
    num_dofs = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(num_dofs));
    if (checkpoint(kSolving, 10))
        return;
    steps::solve_real(sys, matrix.get(), x, 0);
    matrix.clear();
    if (checkpoint(nullptr, 90))
        return;
    vector_potential_solution_map();
}

void fem2d_ElectroStatic::vector_potential_solution_map()
{
    steps::dump_dual_solution(sys, mesh, x);
}

void fem2d_ElectroStatic::vector_potential_energy_integration()
{
    fem2d_Energy energy(sys, mesh, 1, 0.0, false, nullptr);
}

// --- solution arrays and stored solutions ----------------------------------------

void fem2d_ElectroStatic::solution_array_allocation()
{
    solution = sys->solution_list ? sys->solution_list->first : nullptr;
    if (!solution)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Electrostatic solver: the system has no solution record");
    solution->solution_vector_allocation(mesh, 0, nullptr);
}

void fem2d_ElectroStatic::solution_array_delete()
{
    if (sys && sys->solution_list && sys->solution_list->first)
        sys->solution_list->first->solution_vector_delete();
}

void fem2d_ElectroStatic::set_solution(fem2d_Solution* s)
{
    solution = s;
}

void fem2d_ElectroStatic::load_primal_solution()
{
    steps::load_primal_file(sys, mesh, result_file);
}

void fem2d_ElectroStatic::load_dual_solution()
{
    steps::load_dual_file(sys, mesh, result_file);
}
