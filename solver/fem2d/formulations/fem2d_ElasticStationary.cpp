// Static plane elasticity: mechanical numbering, stiffness and loads,
// the linear solve and the map of the displacements; the dual path solves
// an Airy stress function (formulations/detail/airy_dual.h), always
// iteratively, and leaves the record's displacements as they are.
#include "fem2d_ElasticStationary.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "circuits/detail/port_solve.h"
#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_IterativeSettings.h"
#include "fem_MSolver.h"
#include "fem_Material.h"
#include "formulations/detail/airy_dual.h"
#include "formulations/detail/dual_steps.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/sensitivity_steps.h"
#include "formulations/detail/spread_elastic.h"
#include "yException2D.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Solves static plane elasticity in displacements, in a dual stress form, or in both, one after
// the other. Each path runs in the same order: number the unknowns, assemble and solve, map the
// result, then evaluate energies. The x member is the hand-over between solving and mapping and
// borrows memory owned elsewhere, while the dual path also keeps its numbering and field in dual_.
// Sensitivity methods reuse the same assembly and mapping steps.
constexpr int kElasticStationary = 15;
// Type and code of the exception thrown when a dual step finds no dual_ object.
constexpr int kNoDualType = 11;
constexpr int kNoDualCode = 2;
constexpr const char* kSolving = "Solving matrix equation ...";
constexpr const char* kNoDualNumbering =
    "Elastic stationary state solver: the dual path has no numbering (run its variable "
    "management first)";
// The line of each domain's energy in the dual (edge) forms.
constexpr const char* kDualEnergyLine = " energy in %s (id:%d) = %e J/m\n";

// Gives an empty string when the domain has no material or the material no name, because the
// result goes to a printf %s, which must not receive a null pointer.
const char* material_name(const fem2d_Domain* d)
{
    const char* name = d->material ? d->material->get_name() : nullptr;
    return name ? name : "";
}

} // namespace

// Returns 1 for a wrong problem type, before the mesh is changed, and 0 otherwise. Formulation 1
// runs the dual path alone, 2 runs the displacement path and then the dual one, and other values
// run the displacement path alone.
int fem2d_ElasticStationary::fem2d_elastic_stationary(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    sys = s;
    mesh = m;
    output_file = sys->solution_file;
    if (sys->problem_type != kElasticStationary) {
        std::printf(" Elastic stationary state solver: problem definition incompatible\n");
        return 1;
    }
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    // Two displacement components at each of a triangle's three vertices make 6 unknowns per
    // element.
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        d->set_num_element_dofs(6);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->set_number_of_avilable_dofs(2);
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        e->set_number_of_avilable_dofs(2);
    // During a sweep the current record has been chosen through set_solution; taking the first
    // record here would send each sweep point's result to the same place.
    if (!in_sweep_) {
        solution = sys->solution_list->first;
        solution->sample = 0;
        solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    }
    solution->num_components = 2;
    const int f = sys->formulation;
    if (f != 1)
        scalar_potential_solver();
    if (f == 1 || f == 2) {
        fem_switch_to_iterative(*sys); // the dual system is always solved iteratively
        vector_potential_solver();
    }
    return 0;
}

// Gives the sweep helper the flag that fem2d_elastic_stationary tests, a callback that selects the
// record to fill and one that solves a single point.
int fem2d_ElasticStationary::parametric_analysis(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    sys = s;
    mesh = m;
    return planix::formulations::run_parameter_sweep(
        sys, mesh, in_sweep_, [this](fem2d_Solution* p) { set_solution(p); },
        [this] {
            fem2d_elastic_stationary(sys, mesh);
            return 0;
        });
}

// The energy step comes last because it works from the mapped result: x is already null again by
// then.
void fem2d_ElasticStationary::scalar_potential_solver()
{
    fem2d_DofList list(sys, mesh);
    scalar_potential_variable_management(list);
    scalar_potential_solve_equation(list, 0);
    scalar_potential_energy_integration();
}

void fem2d_ElasticStationary::scalar_potential_variable_management(fem2d_DofList& list)
{
    // Old Dirichlet references are cleared first, so that points fixed in an earlier solve do not
    // stay marked.
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    planix_detail::LocalBndcdList local;
    sys->bndcd_list->copy_dirichlet_to(local.list);
    list.nodal_element_dof_initiation_mech(local.list);
    list.build_nodal_element_dof_mech();
    // Has to follow the numbering, since the matrix is sized from this count and from the number
    // of unknowns.
    list.nodal_element_non_zero_entries_mech();
}

void fem2d_ElasticStationary::scalar_potential_equation_setup(Fem_Matrix* matrix,
                                                              fem2d_DofList& list, int by_centers)
{
    const int n = list.num_dofs();
    // The count includes the diagonal, which has its own array: one free triangle with 6 unknowns
    // and 21 symmetric entries leaves 15 off-diagonal terms.
    matrix->initiation(n, list.non_zero_entries() - n);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, sys->formulation, true);
    equation.nodal_element_matrix_assembly_mech(by_centers);
    equation.nodal_forces_add_to_rhs();
}

// Solves for the displacements and maps them. A nonzero by_centers rules out distributed assembly,
// so the local matrix is then used. The list must already be numbered.
void fem2d_ElasticStationary::scalar_potential_solve_equation(fem2d_DofList& list, int by_centers)
{
    // Under mpirun every rank may assemble its own triangles' stiffness,
    // rank 0 forming the right-hand side alone.
    const std::unique_ptr<planix::formulations::SpreadElastic> spread =
        by_centers == 0 ? planix::formulations::SpreadElastic::make(sys, mesh, list) : nullptr;
    planix_detail::OwnedMatrix matrix;
    if (!spread)
        scalar_potential_equation_setup(matrix.get(), list, by_centers);
    num_dofs = list.num_dofs();
    // The trailing parentheses zero the array, so the solver starts from a zero vector. The x
    // member just borrows it and is reset before the array is freed.
    std::unique_ptr<double[]> unknowns(new double[static_cast<std::size_t>(num_dofs)]());
    x = unknowns.get();
    planix::formulations::stage_message(sys, "Solving matrix equation ...");
    if (spread)
        spread->solve(x);
    else
        planix::formulations::solve_real(sys, matrix.get(), x, 0);
    // The matrix is no longer needed once x is known, so its memory is released before mapping.
    matrix.clear();
    scalar_potential_solution_map();
    x = nullptr;
}

// Needs x to point at the solved unknowns. The sensitivity helpers call it too, through their step
// callbacks.
void fem2d_ElasticStationary::scalar_potential_solution_map()
{
    fem2d_MapSolution(sys, mesh).map_nodal_solution(x);
}

void fem2d_ElasticStationary::scalar_potential_energy_integration()
{
    // Creating the object is the whole energy step; nothing else is called on it, so removing this
    // seemingly idle variable would drop the energies.
    fem2d_Energy energy(sys, mesh, 0, 0.0, false, nullptr);
}

// Passes assembly and mapping as callbacks. They capture the list by reference, which holds
// because the helper runs before this method returns. The mapping callback reads the x member, so
// the helper has to fill it first.
void fem2d_ElasticStationary::scalar_potential_solve_sensitivity(fem2d_DofList& list)
{
    planix::formulations::SolveSteps primal{
        [this, &list](Fem_Matrix* matrix) { scalar_potential_equation_setup(matrix, list, 0); },
        [this] { scalar_potential_solution_map(); }};
    primal.nodal_elastic = true;
    // The scalar co-energy kernel knows one unknown per point; the elastic
    // element has two and its own stiffness.
    planix::formulations::solve_elastic_sensitivity(sys, mesh, list, primal, x, num_dofs);
}
// Takes the same callbacks as the sensitivity solve but hands them to the helper for a shifted
// difference.
void fem2d_ElasticStationary::scalar_potential_solve_difference(fem2d_DofList& list)
{
    planix::formulations::SolveSteps primal{
        [this, &list](Fem_Matrix* matrix) { scalar_potential_equation_setup(matrix, list, 0); },
        [this] { scalar_potential_solution_map(); }};
    primal.nodal_elastic = true;
    planix::formulations::solve_shifted_difference(sys, mesh, list, primal, x, num_dofs);
}
// The numbering step creates dual_, and the steps after it throw if it is missing, so this order
// is fixed.
void fem2d_ElasticStationary::vector_potential_solver()
{
    fem2d_DofList list(sys, mesh);
    vector_potential_variable_management(list);
    vector_potential_solve_equation(list);
    vector_potential_energy_integration();
}

// Builds a fresh dual object on each call, replacing the one from an earlier solve, and copies its
// sizes into the list so that the common solve helper can work from the list as it does for other
// forms.
void fem2d_ElasticStationary::vector_potential_variable_management(fem2d_DofList& list)
{
    dual_ = std::make_shared<planix::formulations::AiryDual>(sys, mesh);
    list.set_num_dofs(dual_->unknowns());
    list.set_non_zero_entries(dual_->stored_entries());
}

void fem2d_ElasticStationary::vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList&)
{
    // Reports a missing numbering step as an exception instead of dereferencing a null pointer.
    if (!dual_)
        throw yException2D(kNoDualType, kNoDualCode, "%s", kNoDualNumbering);
    dual_->assemble(matrix);
}

void fem2d_ElasticStationary::vector_potential_solve_equation(fem2d_DofList& list)
{
    const planix::formulations::SolveSteps steps{
        [this, &list](Fem_Matrix* matrix) { vector_potential_equation_setup(matrix, list); },
        [this] { vector_potential_solution_map(); }};
    planix::formulations::solve_and_map(sys, list, steps, x, num_dofs, kSolving);
}

// Solves twice with one matrix: first for the stress function, then for its derivative, whose
// right-hand side is built from the first result. The variable management must have run before;
// the equation setup throws if it has not, which also covers the later uses of dual_ here.
void fem2d_ElasticStationary::vector_potential_solve_sensitivity(fem2d_DofList& list)
{
    planix_detail::OwnedMatrix matrix;
    planix::formulations::UnknownsOwner unknowns(x);
    vector_potential_equation_setup(matrix.get(), list);
    num_dofs = dual_->unknowns();
    unknowns.allocate(static_cast<std::size_t>(num_dofs));
    // Created after assembly, because it works on the finished matrix, and kept for both solves.
    planix_circuits::PortSolve solve(sys, matrix.get(), false);
    planix::formulations::stage_message(sys, kSolving);
    solve.solve(x);
    vector_potential_solution_map();
    // Brings back the matrix values that the first solve may have scaled in place; the new
    // right-hand side is written after that.
    solve.restore();
    // Needs x from the first solve, so the owner of the unknowns has to live to this point.
    const std::vector<double> rhs = dual_->move_rhs(x);
    std::copy(rhs.begin(), rhs.end(), matrix->rhs);
    std::vector<double> derivative(rhs.size(), 0.0);
    planix::formulations::stage_message(sys, kSolving);
    solve.solve(derivative.data());
    dual_->map_move(derivative.data());
    // The field was already written once by the mapping step above; this writes it again after the
    // derivative has been mapped.
    write_dual_field();
}

void fem2d_ElasticStationary::vector_potential_solution_map()
{
    if (!dual_)
        throw yException2D(kNoDualType, kNoDualCode, "%s", kNoDualNumbering);
    dual_->map(x);
    write_dual_field();
}

void fem2d_ElasticStationary::write_dual_field() const
{
    std::FILE* file = planix::formulations::open_dual_solution_file(sys);
    // Closes the file on leaving the method, also when the write throws.
    struct Close {
        std::FILE* f;
        ~Close() { std::fclose(f); }
    } close{file};
    dual_->write(file);
}

void fem2d_ElasticStationary::vector_potential_energy_integration()
{
    if (!dual_)
        throw yException2D(kNoDualType, kNoDualCode, "%s", kNoDualNumbering);
    // Must precede the loop, which prints the energy held by each domain. The values are per metre
    // of depth, as the model is plane.
    dual_->domain_energies();
    for (const fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        std::printf(kDualEnergyLine, material_name(d), d->id, d->energy);
}

// Also sets the result stream that the two load methods pass on, so it belongs before them.
void fem2d_ElasticStationary::solution_array_allocation()
{
    result_file = sys->result_stream;
    solution = sys->solution_list->first;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
}

// Frees the vectors of the list's first record, whichever record the solution member points to at
// that time.
void fem2d_ElasticStationary::solution_array_delete()
{
    sys->solution_list->first->solution_vector_delete();
}

void fem2d_ElasticStationary::load_primal_solution()
{
    planix::formulations::load_primal_file(sys, mesh, result_file);
}

void fem2d_ElasticStationary::load_dual_solution()
{
    planix::formulations::load_dual_file(sys, mesh, result_file);
}
