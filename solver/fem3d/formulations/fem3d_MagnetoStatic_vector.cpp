// The edge-element vector potential of the magnetostatic formulation:
// Dirichlet and matching references, the edge numbering with the tree
// gauge of the dof list, the curl-curl assembly with its sources, the
// linear solve and the oriented edge map, then the domain energies (and
// the forces when a domain asks for them).
// The coil-link constraint equations fix the cut unknowns of excited
// panels; the variable management resets the edges' links first, so they
// arise only where the numbering gives edges links again.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_LinEqn.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Force.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Motion.h"
#include "fem3d_Panel.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "formulations/circuit_equations/coil_equations.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"

#include <cstdio>
#include <fstream>

namespace {

namespace vd = voluna::detail;

constexpr const char* kStartingMagnetoStaticVector = "Starting run vector_potential_solver";
constexpr const char* kVariablesMagnetoStaticVector = "Variable management ...";
constexpr const char* kSetupMagnetoStaticVector = "Matrix equation setup ...";
constexpr const char* kSolvingMagnetoStaticVector = "Solving matrix equation ...";
constexpr int kVectorPotentialTables = 1;

// A numbering's local boundary list, freed (entries, then the list) when
// the owner goes.
struct LocalList {
    fem3d_BndcdList*& list;
    explicit LocalList(fem3d_BndcdList*& member) : list(member) { list = new fem3d_BndcdList; }
    LocalList(const LocalList&) = delete;
    LocalList& operator=(const LocalList&) = delete;
    ~LocalList()
    {
        list->delete_bndcd_list();
        delete list;
        list = nullptr;
    }
};

} // namespace

void fem3d_MagnetoStatic::vector_potential_variable_management(fem3d_DofList& dofs)
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    if (bc)
        bc->remove_conductor_neumann(facets);
    edges->reset_link();
    edges->reset_dof();
    points->reset_dof();
    edges->clear_reference();
    points->clear_reference();
    if (bc) {
        points->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
        edges->assign_master_slave_reference(bc, facets, fem3d_mesh->domains);
        edges->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
    }
    {
        LocalList local(local_bndcd_list);
        if (bc) {
            bc->copy_dirichlet_to(local.list);
            bc->copy_matching_to(local.list);
        }
        dofs.edge_element_dof_initiation(local.list, nullptr);
    }
    dofs.build_edge_element_dof();
    spread_ = spread_ && spreads_vector_potential(dofs);
    if (!spread_)
        dofs.edge_element_non_zero_entries(nullptr);
}

bool fem3d_MagnetoStatic::spreads_vector_potential(const fem3d_DofList& dofs) const
{
    return nonlinear ? vd::distributes_vector_potential_newton(*fem3d_sys, *fem3d_mesh, dofs)
                     : vd::distributes_vector_potential(*fem3d_sys, *fem3d_mesh, dofs, false);
}

void fem3d_MagnetoStatic::keep_linked_numbering_on_rank_zero(fem3d_DofList& dofs)
{
    // Coil-link equations act through the edges' links, which the spread
    // road refuses: such a numbering is never spread; should one be, rank
    // 0 assembles it. Without links they change nothing.
    if (spread_ && fem3d_mesh->edges->n_link > 0 && !constraint_equations.empty()) {
        spread_ = false;
        dofs.edge_element_non_zero_entries(nullptr);
    }
}

void fem3d_MagnetoStatic::vector_potential_constraint_equation_setup(fem3d_DofList&)
{
    vd::CoilEquationRules rules;
    rules.flux_sources = true;
    rules.side_by_conductor = false;
    // The link-source flag: expression sources carry unit turns, which the
    // time update rescales.
    for (const fem_Source* s :
         fem3d_sys->source_list ? fem3d_sys->source_list->sources : std::vector<fem_Source*>())
        rules.unit_expressions = rules.unit_expressions || (s && s->is_expr());
    rules.expression_time = fem3d_sys->parameters.empty() ? 0.0 : fem3d_sys->time_value;
    vd::build_coil_equations(fem3d_mesh, rules, constraint_equations);
}

void fem3d_MagnetoStatic::constraint_equation_solution_update()
{
    for (const Fem_LinEqn* e : constraint_equations) {
        if (e->ndof < 1 || solution == nullptr)
            continue;
        double value = e->rhs;
        for (int j = 1; j < e->ndof; ++j)
            if (e->dof[j] >= 0 && e->dof[j] < num_dofs)
                value -= e->coeff[j] * solution[e->dof[j]];
        if (e->dof[0] >= 0 && e->dof[0] < num_dofs)
            solution[e->dof[0]] = value;
    }
}

void fem3d_MagnetoStatic::vector_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs,
                                                          int step, bool first_call,
                                                          double rhs_time)
{
    if (newton_) {
        // Every rank assembles: the pass, and the right-hand side its callers read.
        if (rebuild_matrix) {
            matrix->initiation(dofs.num_dofs, 0);
            rebuild_matrix = false;
        }
        newton_->prepare(first_call ? step : step + 1, nl_type);
        newton_->residual(nullptr, matrix->rhs);
        return;
    }
    if (rebuild_matrix) {
        if (fem3d_sys->sys_option != 0) {
            matrix->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
        } else {
            matrix->initiation_COO(dofs.num_dofs, dofs.non_zero_entries);
            matrix->coo = true;
        }
        matrix->symmetric = fem3d_sys->sys_option != 0;
        rebuild_matrix = false;
    }
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, kVectorPotentialTables);
    const int effective = first_call ? step : step + 1;
    if (effective == 1) {
        equation.edge_element_matrix_assembly(nullptr);
    } else {
        equation.set_nl_type(nl_type);
        // The walk's own step is the effective one: a continued solve's
        // first pass (step 1, no first call) is a Newton pass, not the
        // linear first step that would add the whole solution once more.
        equation.set_nl_step(effective);
        equation.edge_element_non_linear_matrix_assembly(0);
    }
    if (rhs_time >= 0.0)
        equation.edge_element_rhs_update(rhs_time, nullptr);
    equation.elm_mtx_delete();
}

void fem3d_MagnetoStatic::vector_potential_solver(bool remeshing, bool slip_boundary)
{
    if (remeshing) {
        vector_potential_solver_motion_remesh();
        return;
    }
    if (slip_boundary) {
        vector_potential_solver_motion_slip_boundary();
        return;
    }
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStartingMagnetoStaticVector);
    if (stage(kVariablesMagnetoStaticVector)) {
        cancelled_ = true;
        return;
    }
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    struct SpreadScope {
        bool& spread;
        ~SpreadScope() { spread = false; }
    } scope{spread_};
    spread_ = true;
    vector_potential_variable_management(dofs);
    vector_potential_constraint_equation_setup(dofs);
    keep_linked_numbering_on_rank_zero(dofs);
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->remove_conductor_neumann(fem3d_mesh->facets);
    if (stage(kSetupMagnetoStaticVector)) {
        cancelled_ = true;
        return;
    }
    num_dofs = dofs.num_dofs;
    if (nonlinear) {
        vector_potential_solver_nonlinear(dofs);
        return;
    }
    const bool spread = spread_ && num_dofs > 0;
    vd::OwnedMatrix matrix;
    rebuild_matrix = true;
    if (!spread)
        vector_potential_equation_setup(matrix.get(), dofs, 1, true, -1.0);
    vd::OwnedVector unknowns(solution, num_dofs);
    if (stage(kSolvingMagnetoStaticVector)) {
        cancelled_ = true;
        return;
    }
    if (num_dofs > 0) {
        const int solved =
            spread ? vd::solve_vector_potential_distributed(fem3d_sys, fem3d_mesh, dofs, solution)
                   : solve_mtxeqn(matrix.get(), dofs, fem3d_sys->tolerance, solution);
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return;
    }
    matrix.reset();
    if (fem3d_mesh->edges->n_link > 0)
        constraint_equation_solution_update();
    vector_potential_solution_map(0);
    vector_potential_post_processing(false);
}

// The domain energies, then the virtual-work forces when a domain asks for
// them (the energy derivative of the nonlinear road's curves after a
// nonlinear solve).
void fem3d_MagnetoStatic::vector_potential_post_processing(bool nonlinear_solve)
{
    vector_potential_energy_integration();
    if (!vd::any_force_domain(fem3d_mesh))
        return;
    fem3d_Force force(fem3d_sys, fem3d_mesh);
    force.determine_force_domain();
    // A rotation gives the torque about its axis through its reference point.
    if (const fem3d_Motion* m = fem3d_sys->motions ? fem3d_sys->motions->head : nullptr;
        m && m->is_rotation()) {
        double centre[3];
        m->get_ref_pt(centre);
        force.set_axis(centre);
        force.set_torque();
    }
    if (nonlinear_solve)
        force.derivative_of_energy();
    else
        force.derivative_of_energy_md(0.0, 0, 0.0, true);
}

int fem3d_MagnetoStatic::solve_mtxeqn(Fem_Matrix* matrix, fem3d_DofList& dofs, double, double* x)
{
    if (x == nullptr) {
        delete[] solution;
        solution = new double[dofs.num_dofs > 0 ? dofs.num_dofs : 1]();
        x = solution;
    }
    return vd::solve_linear(fem3d_sys, matrix, x);
}

void fem3d_MagnetoStatic::vector_potential_solution_map(int mode)
{
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    if (mode == 0) {
        map.map_edge_solution_oriented(solution);
        return;
    }
    if (mode == 1) {
        map.map_edge_auxiliary_solution(solution);
        return;
    }
    std::ofstream out = voluna::detail::open_output_file(fem3d_sys->primal_solution_name);
    map.map_edge_solution_dump(out, solution);
}

void fem3d_MagnetoStatic::vector_potential_energy_integration()
{
    fem3d_Energy energy(fem3d_sys, fem3d_mesh, 2);
    energy.log_file = log_file;
    energy.elm_mtx_allocation();
    energy.edge_element_energy_integration();
    energy.elm_mtx_delete();
}
