// The e-oriented eddy-current solve: boundary references and the
// e-oriented numbering (edges, links, scalar potentials of the
// eddy-current domains, circuit unknowns), the assembly into two value
// sets (curl-curl and sources in the first, conductivity in the second,
// then scaled by omega), the complex solve, the circuit-current table, the
// complex maps into the primal solution file and the mesh, and the
// energies and losses at a phase. Under mpirun a problem of plain
// tetrahedra is assembled by every rank for its own block instead (the
// linear solve, and the passes of B-H domains).
#include "fem3d_EddyCurrent.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Energy.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_CircuitList.h"

#include "detail/output_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>

namespace {

namespace vd = voluna::detail;

constexpr const char* kStarting = "Starting run e_oriented_solver";
constexpr const char* kVariables = "Variable management ...";
constexpr const char* kSetup = "Matrix equation setup ...";
constexpr const char* kSolving = "Solving matrix equation ...";
constexpr const char* kRegistering = "Registering Solution ...";
constexpr const char* kCircuitTable = "table_Circuit_Current.txt";
constexpr const char* kMidEdgeBlock = "NodalSolution2 (edge dof)";
constexpr int kFirstSetLayout = 1;
constexpr int kSecondSetLayout = 3;

int circuit_count(const Fem3d_Mesh* mesh)
{
    return mesh->circuit_list ? mesh->circuit_list->count : 0;
}

// The mid-edge (second-order) potentials of the solve into the edge list's
// mid-edge arrays (real part value0, imaginary value2); with `out`, also
// as the "NodalSolution2" block of the solution file. Nothing without them.
void map_mid_edge_solution(Fem3d_Mesh* mesh, const std::complex<double>* z, std::ostream* out)
{
    fem3d_EdgeList* edges = mesh->edges;
    int n = 0;
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        if (e->dof2_no >= 0) {
            if (edges->value0)
                edges->value0[e->id] = z[e->dof2_no].real();
            if (edges->value2)
                edges->value2[e->id] = z[e->dof2_no].imag();
            ++n;
        }
    if (out == nullptr || n == 0)
        return;
    const std::ios::fmtflags flags = out->flags();
    const std::streamsize precision = out->precision();
    *out << std::scientific << std::setprecision(6) << kMidEdgeBlock << '\n';
    int written = 0;
    for (const fem3d_Edge* e = edges->head; e; e = e->next) {
        if (e->dof2_no < 0)
            continue;
        if (written > 0 && written % 5 == 0)
            *out << " \\\n";
        ++written;
        *out << ' ' << e->id << ' ' << z[e->dof2_no].real() << ' ' << z[e->dof2_no].imag();
    }
    *out << '\n';
    out->flags(flags);
    out->precision(precision);
}

} // namespace

void fem3d_EddyCurrent::e_oriented_variable_management(fem3d_DofList& dofs)
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    if (bc)
        bc->remove_conductor_neumann(facets);
    edges->clear_reference();
    points->clear_reference();
    if (bc) {
        edges->assign_master_slave_reference(bc, facets, fem3d_mesh->domains);
        edges->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
        points->assign_master_slave_reference(bc, facets, fem3d_mesh->domains);
        points->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
        points->assign_neumann_reference(bc, facets);
    }
    edges->reset_link();
    edges->reset_dof();
    points->reset_dof();
    {
        const vd::LocalList local;
        if (bc) {
            bc->copy_dirichlet_to(local.list);
            bc->copy_neumann_to(local.list);
            bc->copy_matching_to(local.list);
        }
        dofs.e_oriented_dof_initiation(local.list);
    }
    dofs.build_e_oriented_dof();
    dofs.e_oriented_non_zero_entries();
}

void fem3d_EddyCurrent::e_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs,
                                                  int iteration)
{
    if (iteration <= 1) {
        fem3d_mesh->edges->reset_solution();
        fem3d_mesh->points->reset_solution();
    }
    const int n = dofs.num_dofs;
    const bool symmetric = fem3d_sys->sys_option != 0;
    const int m = symmetric ? dofs.non_zero_entries - n : dofs.non_zero_entries;
    if (!first_setup && iteration > 1) {
        // A re-assembly of the nonlinear loop on the same pattern: the
        // stiffness set and both right-hand sides start again; the
        // conductivity set and the circuit rows' flux coupling in it stay.
        // The walk writes the circuit rows' winding terms and constraints
        // anew (kept, their resistance doubled at every pass), and their
        // source values follow it.
        std::fill(matrix->diagonal, matrix->diagonal + matrix->dim, 0.0);
        std::fill(matrix->terms, matrix->terms + matrix->size, 0.0);
        std::fill(matrix->rhs, matrix->rhs + matrix->dim, 0.0);
        if (matrix->rhs2)
            std::fill(matrix->rhs2, matrix->rhs2 + matrix->dim, 0.0);
        fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, dofs, matrix, kSecondSetLayout);
        equation.set_nl_type(relaxation_mode);
        equation.set_nl_step(iteration);
        equation.edge_element_non_linear_matrix_assembly(-1);
        if (circuit_count(fem3d_mesh) > 0)
            equation.fcc_coil_nl_element_matrix_assembly();
        equation.e_oriented_impedance_matrix_assembly();
        equation.elm_mtx_delete();
        return;
    }
    if (first_setup) {
        std::printf(" dim=%d, size=%d\n", n, m);
        if (symmetric) {
            matrix->initiation(n, m);
            if (!fem3d_sys->lorenz_gauge)
                matrix->initiation2(n, m);
        } else {
            matrix->initiation_COO(n, m);
            matrix->coo = true;
            if (!fem3d_sys->lorenz_gauge)
                matrix->initiation2_COO(n, m);
        }
        matrix->symmetric = symmetric;
        first_setup = false;
    }
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs,
                                   fem3d_sys->lorenz_gauge ? kFirstSetLayout : kSecondSetLayout);
    equation.e_oriented_matrix_assembly(nullptr);
    equation.elm_mtx_delete();
}

bool fem3d_EddyCurrent::solved(int status)
{
    return vd::solve_succeeded(status, cancelled_, status_);
}

bool fem3d_EddyCurrent::solve_complex(Fem_Matrix& m)
{
    const double omega = 2.0 * std::numbers::pi * frequence_;
    for (int i = 0; i < m.dim; ++i)
        m.diagonal2[i] *= omega;
    for (int k = 0; k < m.size; ++k)
        m.terms2[k] *= omega;
    if (stage(kSolving))
        return false;
    if (!solved(vd::solve_linear_complex(fem3d_sys, &m, cx_)))
        return false;
    const int nc = circuit_count(fem3d_mesh);
    for (int i = num_dofs - nc; nc > 0 && i < num_dofs; ++i)
        std::printf(" cx_[%d] = (%e, %e) \n", i, cx_[i].real(), cx_[i].imag());
    return true;
}

// Rank 0 holds no matrix: the fixed values start at 0 as the assembly's
// first setup leaves them, and the ranks' blocks form K + j omega M.
bool fem3d_EddyCurrent::solve_complex_distributed(const fem3d_DofList& dofs)
{
    fem3d_mesh->edges->reset_solution();
    fem3d_mesh->points->reset_solution();
    const int n = dofs.num_dofs;
    const int m = fem3d_sys->sys_option != 0 ? dofs.non_zero_entries - n : dofs.non_zero_entries;
    std::printf(" dim=%d, size=%d\n", n, m);
    if (stage(kSolving))
        return false;
    const double omega = 2.0 * std::numbers::pi * frequence_;
    return solved(vd::solve_eddy_current_distributed(fem3d_sys, fem3d_mesh, dofs, omega, cx_));
}

bool fem3d_EddyCurrent::open_e_oriented_run(fem3d_DofList& dofs)
{
    first_setup = true;
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStarting);
    if (stage(kVariables))
        return false;
    dofs.log_file = log_file;
    e_oriented_variable_management(dofs);
    return true;
}

void fem3d_EddyCurrent::e_oriented_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    if (!open_e_oriented_run(dofs))
        return;
    num_dofs = dofs.num_dofs;
    const vd::OwnedComplexVector unknowns(cx_, num_dofs);
    std::printf("frequence_=%e\n", frequence_);
    allocate_source_with_phase();
    if (stage(kSetup))
        return;
    const bool spread =
        num_dofs > 0 &&
        (vd::distributes_eddy_current(*fem3d_sys, *fem3d_mesh, dofs, nonlinear, false, true) ||
         vd::distributes_solid_eddy_current(*fem3d_sys, *fem3d_mesh, dofs, false, nonlinear, true,
                                            true));
    if (spread && !nonlinear) {
        if (!solve_complex_distributed(dofs))
            return;
    } else if (num_dofs > 0) {
        vd::OwnedMatrix matrix;
        bool solved = false;
        if (nonlinear) {
            std::unique_ptr<vd::DistributedEddyPasses> passes;
            if (spread)
                passes = std::make_unique<vd::DistributedEddyPasses>(
                    fem3d_sys, fem3d_mesh, dofs, 2.0 * std::numbers::pi * frequence_);
            // passes_ never outlives the passes, also when the loop throws.
            passes_ = passes.get();
            try {
                solved = relaxation_loop(*matrix.get(), dofs);
            } catch (...) {
                passes_ = nullptr;
                throw;
            }
            passes_ = nullptr;
        } else {
            e_oriented_equation_setup(matrix.get(), dofs, 1);
            solved = solve_complex(*matrix.get());
        }
        matrix.get()->matrix2_clear();
        matrix.reset();
        if (!solved)
            return;
    }
    write_circuit_currents();
    e_oriented_solution_map(0);
    stage(kRegistering);
    fem3d_sys->end_time();
}

void fem3d_EddyCurrent::write_circuit_currents() const
{
    const fem_CircuitList* circuits = fem3d_mesh->circuit_list;
    if (circuits == nullptr)
        return;
    std::ofstream out = vd::open_output_file(
        (std::string(fem3d_sys->project_folder) + "/" + kCircuitTable).c_str());
    out << "0";
    const int nc = circuits->count;
    for (int i = num_dofs - nc; i < num_dofs; ++i)
        out << ' ' << cx_[i].real() << ' ' << cx_[i].imag();
    out << '\n';
}

void fem3d_EddyCurrent::e_oriented_solution_map(int in_loop)
{
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    if (in_loop == 1) {
        map.map_nodal_solution_complex(cx_);
        map.map_edge_solution_complex(cx_, false);
        map_mid_edge_solution(fem3d_mesh, cx_, nullptr);
        return;
    }
    std::ofstream out = vd::open_output_file(fem3d_sys->primal_solution_name);
    if (fem3d_sys->lorenz_gauge) {
        map.map_nodal_solution_dump(out, solution);
        map.map_edge_solution_dump(out, solution);
        return;
    }
    map.write_scalar_potential_complex(out, cx_);
    map.map_edge_solution_complex_dump(out, cx_, false);
    map_mid_edge_solution(fem3d_mesh, cx_, &out);
    if (circuit_count(fem3d_mesh) > 0)
        map.map_circuit_solution_complex_dump(out, cx_);
}

void fem3d_EddyCurrent::e_oriented_energy_integration(double t)
{
    fem3d_Energy energy(fem3d_sys, fem3d_mesh, 0);
    energy.log_file = log_file;
    energy.elm_mtx_allocation();
    energy.one_form_element_energy_integration(short{1}, t, false, 0.0);
    energy.two_form_element_energy_integration(short{2}, t);
    energy.elm_mtx_delete();
}
