// The dual (current-function) path of the steady-current formulation:
// J = curl(psi z) plus the links of the conductor cuts, psi fixed at 0 on
// the insulated sides, and the current through a current-driven terminal
// imposed by a constraint on the terminal edge's link unknowns. An edge's
// panel is its boundary line (the edge's `line`, id = the reference), whose
// source the problem reader assigns.
#include "fem2d_DirectCurrent.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_LinEqn.h"
#include "Fem_Matrix.h"
#include "detail/error_codes.h"
#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Cut.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_Line.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem_Source.h"
#include "formulations/detail/dual_steps.h"
#include "formulations/detail/formulation_steps.h"
#include "yException2D.h"

#include <cstdio>

namespace steps = planix::formulations;

namespace {

constexpr int kCurrentSource = 1;
constexpr int kVoltageSource = 2;

const fem_Source* panel_source(const fem2d_Edge* e)
{
    return e->line ? e->line->source : nullptr;
}

int link_dof_number(const fem2d_LinkObj* lo, int k)
{
    return lo->dofs && lo->dofs[k] ? lo->dofs[k]->number : -1;
}

// The walk of the matching test: 1 when the last equation with as many
// terms as the edge has links names the same dofs in the same order.
int matches_an_equation(const std::vector<Fem_LinEqn*>& equations, const fem2d_LinkObj* lo)
{
    int match = 0;
    for (std::size_t i = 0; i < equations.size(); ++i) {
        std::printf(" k= %d \n", static_cast<int>(i));
        const Fem_LinEqn* eq = equations[i];
        if (!eq || eq->ndof != lo->n_link)
            continue;
        match = 1;
        for (int k = 0; k < eq->ndof; ++k) {
            std::printf(" %d %d\n", eq->dof[k], link_dof_number(lo, k));
            if (eq->dof[k] != link_dof_number(lo, k)) {
                match = 0;
                break;
            }
        }
    }
    return match;
}

// Removes the source-terminal entries however the path ends.
struct TerminalCleanup {
    Fem2d_Sys* sys;
    ~TerminalCleanup()
    {
        if (sys->bndcd_list)
            sys->bndcd_list->remove_source_terminals(sys->source_list);
    }
};

} // namespace

void fem2d_DirectCurrent::vector_potential_solver()
{
    if (!sys || !mesh || !sys->bndcd_list)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Direct Current dual solve: no system, mesh or boundary list");
    {
        TerminalCleanup cleanup{sys};
        fem2d_DofList list(sys, mesh);
        vector_potential_variable_management(list);
        vector_potential_constraint_equation_setup(list);
        vector_potential_solve_equation(list);
    }
    {
        // Kind 2 is no integration of its own: the constructor reports the
        // flag and leaves no buffer, so one is made for the edge integration.
        fem2d_Energy energy(sys, mesh, 2, 0.0, false, nullptr);
        energy.elm_mtx_allocation();
        energy.edge_element_energy_integration(1, 0.0, 0, 0.0);
    }
    steps::write_error_estimate(sys, mesh, 2, 1);
}

void fem2d_DirectCurrent::vector_potential_variable_management(fem2d_DofList& list)
{
    fem2d_BndcdList* bc = sys->bndcd_list;
    bc->add_source_terminals(sys->source_list);
    mesh->points->clear_reference();
    // The cuts start their forest on the insulated sides, and those sides'
    // psi is fixed below: both need the Neumann references on the points.
    mesh->points->assign_neumann_reference(mesh->edges, bc);
    {
        fem2d_Cut cut(bc);
        cut.sys = sys;
        cut.mesh = mesh;
        cut.build_cuts();
    }
    {
        planix_detail::LocalBndcdList local;
        bc->copy_neumann_as_dirichlet_to(local.list);
        list.vector_potential_dof_initiation(local.list, nullptr);
    }
    bc->remove_out_boundary();
    list.build_vector_potential_dof();
    list.vector_potential_non_zero_entries(nullptr);
}

void fem2d_DirectCurrent::vector_potential_constraint_equation_setup(fem2d_DofList&)
{
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->link_obj && e->line)
            std::printf(" eg =%d, n_link =%d, %g,%g, %g,%g,panel=%d, ref=%d\n", e->id, e->n_link,
                        e->p1->x, e->p1->y, e->p2->x, e->p2->y, e->line->id, e->reference);
    double* second = mesh->points->source;
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        const fem_Source* s = panel_source(e);
        if (!s)
            continue;
        if (s->type() == kVoltageSource) {
            if (second) {
                second[e->p1->id] = s->value();
                second[e->p2->id] = s->value();
            }
            continue;
        }
        if (s->type() != kCurrentSource)
            continue;
        std::printf(" edge id=%d, ref=%d, boundary_type=%d, panel=%d, source_type=%d\n", e->id,
                    e->reference, static_cast<int>(e->conductor_mark), e->line->id, s->type());
        const fem2d_LinkObj* lo = e->link_obj;
        if (e->reference == 0 || !lo || lo->n_link < 1)
            continue; // no link to constrain on this edge
        std::printf("test=%d ", 0);
        const int match = matches_an_equation(constraint_equations, lo);
        std::printf("test=%d \n", match);
        if (match)
            break;
        std::printf("*edge id=%d, ref=%d, dof_id=%d, link_dof=%d\n", e->id, e->reference,
                    *e->current_dof_number, link_dof_number(lo, 0));
        std::printf(" source value =%e \n", s->value());
        auto* eq = new Fem_LinEqn(lo->n_link);
        for (int k = 0; k < lo->n_link; ++k) {
            eq->dof[k] = link_dof_number(lo, k);
            eq->coeff[k] = lo->coefficients[k];
        }
        eq->rhs = s->value();
        constraint_equations.push_back(eq);
        break;
    }
    for (Fem_LinEqn* eq : constraint_equations) {
        eq->equation_print();
        if (output_file)
            eq->equation_print(output_file);
    }
}

void fem2d_DirectCurrent::vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    steps::dual_flux_setup(sys, mesh, matrix, list, -1);
}

void fem2d_DirectCurrent::vector_potential_solve_equation(fem2d_DofList& list)
{
    planix_detail::OwnedMatrix matrix;
    steps::UnknownsOwner unknowns(x);
    vector_potential_equation_setup(matrix.get(), list);
    matrix.get()->add_constraint(constraint_equations);
    num_dofs = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(num_dofs));
    steps::stage_message(sys, "Solving matrix equation ...");
    steps::solve_real(sys, matrix.get(), x, 0);
    matrix.clear();
    constraint_equation_solution_update();
    vector_potential_solution_map();
}

void fem2d_DirectCurrent::constraint_equation_solution_update()
{
    for (const Fem_LinEqn* eq : constraint_equations) {
        if (!eq || eq->ndof < 1 || eq->dof[0] < 0 || eq->dof[0] >= num_dofs)
            continue;
        double sum = 0.0;
        for (int k = 1; k < eq->ndof; ++k)
            if (eq->dof[k] >= 0 && eq->dof[k] < num_dofs)
                sum += eq->coeff[k] * x[eq->dof[k]];
        x[eq->dof[0]] = eq->rhs - sum;
    }
}

void fem2d_DirectCurrent::vector_potential_solution_map()
{
    steps::dump_dual_solution(sys, mesh, x);
}

void fem2d_DirectCurrent::vector_potential_energy_integration()
{
    fem2d_Energy energy(sys, mesh, 1, 0.0, false, nullptr);
}
