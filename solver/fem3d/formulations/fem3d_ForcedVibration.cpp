// The forced vibration: the displacement numbering, K and M on one pattern,
// the dynamic stiffness K - omega^2 M folded into the first value set, one
// complex solve (real matrix, complex load), the complex nodal map and the
// VTK field file <case>_10.vtk.
//
// Units: the unknowns are displacements in mesh units (stiffness L^2 K,
// mass L^4 rho M, loads in newtons); the map multiplies them by L.
#include "fem3d_ForcedVibration.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_ElementList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/parametric_sweep.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/scalar_potential_steps.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kForcedVibration = 16;
constexpr int kDisplacements = 3;
constexpr int kVtkIndex = 10;
constexpr const char* kSolver = "Forced vibration";
constexpr const char* kSolvingForcedVibration = "Solving matrix equation ...";
constexpr const char* kPowerTable = "Table_Equivalent_Radiated_Power_Level.txt";

// The folder of the case name, with its separator ("" without one).
std::string case_folder(Fem3d_Sys* sys)
{
    const std::string base = sys->case_name();
    const std::size_t slash = base.find_last_of('/');
    return slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
}

} // namespace

int fem3d_ForcedVibration::fem3d_forced_vibration(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    status_ = 0;
    cancelled_ = false;
    vd::refuse_other_problem_type(sys, kForcedVibration, kSolver);
    frequency = sys->is_coupled ? 2.0 * sys->frequency : sys->frequency;
    vd::refuse_nonlinear_domains(mesh, kSolver);
    mesh->elements->element_domain_identification(sys, mesh);
    vd::set_mechanical_dofs(mesh, kDisplacements);
    // Each record gets its arrays at the displacement stride (a sweep's
    // records were made before the stride was known).
    solution_array_allocation();
    if (!in_sweep_)
        write_power_table(1);
    scalar_potential_solver();
    vd::reset_point_dofs(mesh);
    return status_;
}

int fem3d_ForcedVibration::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    vd::refuse_other_problem_type(sys, kForcedVibration, kSolver);
    in_sweep_ = true;
    bool first = true;
    const int status =
        vd::run_parametric_sweep(sys, mesh, vd::kSharedSweep, [&](fem3d_Solution* record) {
            if (first) {
                write_power_table(sys->solution_list->n_combinations);
                first = false;
            }
            sol = record;
            const int s = fem3d_forced_vibration(sys, mesh);
            return vd::SampleOutcome{s, cancelled_};
        });
    in_sweep_ = false;
    return status;
}

void fem3d_ForcedVibration::write_power_table(int rows) const
{
    const std::string path = case_folder(fem3d_sys) + kPowerTable;
    std::ofstream table(path);
    table << "Frequency[Hz]\tERPL[dB]\n" << rows << "\t1\n";
    table.flush();
    if (!table) {
        std::printf("Error: cannot create the radiated power table %s\n", path.c_str());
        throw yException3D(vd::kInputErrorType, vd::kFileErrorCode,
                           "cannot create the radiated power table %s", path.c_str());
    }
}

void fem3d_ForcedVibration::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    scalar_potential_solve_equation(dofs, 0);
}

void fem3d_ForcedVibration::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_displacements(fem3d_sys, fem3d_mesh, dofs, false);
}

void fem3d_ForcedVibration::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    vd::set_up_dynamic_stiffness(fem3d_sys, fem3d_mesh, matrix, dofs, frequency);
}

void fem3d_ForcedVibration::scalar_potential_solve_equation(fem3d_DofList& dofs, int)
{
    num_dofs = dofs.num_dofs;
    if (num_dofs == 0) {
        // Every component prescribed: the values are in place already.
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values_mech(fem3d_mesh);
        vd::write_mechanical_vtk(fem3d_sys, fem3d_mesh, kVtkIndex);
        return;
    }
    const double omega = 2.0 * std::numbers::pi * frequency;
    // Under mpirun every rank may assemble its own tetrahedra: K - omega^2 M
    // is real, so the in-phase and quadrature loads share one factorisation.
    std::unique_ptr<vd::DistributedElasticSteps> spread;
    vd::OwnedMatrix matrix;
    if (vd::distributes_forced_vibration(*fem3d_sys, *fem3d_mesh, dofs)) {
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values_mech(fem3d_mesh);
        spread = std::make_unique<vd::DistributedElasticSteps>(fem3d_sys, fem3d_mesh, dofs);
    } else {
        scalar_potential_equation_setup(matrix.get(), dofs);
        vd::fold_dynamic_stiffness(*matrix.get(), omega);
    }
    vd::OwnedVector real(solution, num_dofs);
    vd::OwnedComplexVector unknowns(complex_solution, num_dofs);
    if (vd::report_stage(fem3d_sys, kSolvingForcedVibration)) {
        cancelled_ = true;
        return;
    }
    int solved = 0;
    if (spread) {
        std::vector<double> re(static_cast<std::size_t>(num_dofs)), im(re.size());
        solved = spread->solve_harmonic(omega, re.data(), im.data());
        for (int k = 0; k < num_dofs && solved == 0; ++k)
            complex_solution[k] = {re[k], im[k]};
        spread.reset();
    } else {
        solved = vd::solve_linear_complex(fem3d_sys, matrix.get(), complex_solution);
    }
    matrix.reset();
    if (!vd::solve_succeeded(solved, cancelled_, status_))
        return;
    scalar_potential_solution_map();
    vd::write_mechanical_vtk(fem3d_sys, fem3d_mesh, kVtkIndex);
}

void fem3d_ForcedVibration::scalar_potential_solution_map()
{
    std::ofstream primal = vd::open_output_file(fem3d_sys->primal_solution_name);
    // The map takes the components as they stand: metres from mesh units.
    const double L = fem3d_mesh->scaling_factor;
    for (int k = 0; k < num_dofs; ++k)
        complex_solution[k] *= L;
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_nodal_solution_complex_vector(complex_solution);
}

void fem3d_ForcedVibration::solution_array_allocation()
{
    if (sol == nullptr && fem3d_sys->solution_list)
        sol = fem3d_sys->solution_list->head;
    if (sol == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "Forced vibration solver: the system has no solution record");
    vd::allocate_mechanical_arrays(sol, fem3d_mesh, true, true);
}

void fem3d_ForcedVibration::solution_array_delete()
{
    if (sol)
        sol->solution_vector_delete();
}

void fem3d_ForcedVibration::load_primal_solution()
{
    vd::load_primal_file(fem3d_sys, fem3d_mesh, sol);
}

void fem3d_ForcedVibration::load_dual_solution()
{
    vd::load_dual_file(fem3d_sys, fem3d_mesh, sol);
}
