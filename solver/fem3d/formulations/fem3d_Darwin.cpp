// The Darwin driver: the source currents of "Current" and "Voltage"
// sources by a steady-current (dual) solve, the Darwin numbering (edges,
// then the points' two slots), the assembly into two value sets (the
// second scaled by omega), the complex direct solve and the complex
// potentials into the primal solution file and the mesh.
#include "fem3d_Darwin.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_FacetList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_IterativeSettings.h"
#include "fem_Material.h"
#include "fem_Motion.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "formulations/distributed/distributed_darwin.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/stage.h"
#include "formulations/sources/source_field.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

namespace vd = voluna::detail;

// The one problem type the driver accepts. The same number goes to the solution allocation and to
// the source presolve, so the three have to change together.
constexpr int kDarwin = 18;
constexpr const char* kIncompatibleDarwin =
    "Darwin problem solver: problem definition incompatible";
constexpr const char* kStarting = "Starting run e_oriented_solver";
constexpr const char* kVariables = "Variable management ...";
constexpr const char* kSetup = "Matrix equation setup ...";
constexpr const char* kSolving = "Solving matrix equation ...";
constexpr int kDiagonalLines = 100; // a diagonal line every this many rows

// Decides whether the source stage runs. One source of type 1 or 2 is enough; null entries are
// skipped, and a system without a source list answers no, so the run goes straight to the Darwin
// solve.
bool has_circuit_source(const Fem3d_Sys* sys)
{
    if (sys->source_list == nullptr)
        return false;
    for (const fem_Source* s : sys->source_list->sources)
        if (s && (s->type() == 1 || s->type() == 2))
            return true;
    return false;
}

// The mesh's lists point at the solution's arrays once they are
// allocated; released, they would leave the lists on freed memory (the
// values of the run are in the primal solution file).
void detach_from_mesh(const fem3d_Solution& s, Fem3d_Mesh* mesh)
{
    // The arrays of the solution record as they stand now. Entries may be null, since the
    // comparison below skips a list pointer that is itself null.
    const double* const released[] = {s.edge,
                                      s.edge_source,
                                      s.edge_aux,
                                      s.nodal,
                                      s.nodal_source,
                                      s.edge_imag,
                                      s.edge_source_imag,
                                      s.nodal_imag,
                                      s.nodal_source_imag,
                                      s.facet,
                                      s.edge_aux2,
                                      s.edge_aux3};
    // Compares addresses, so a list pointer is nulled only when it aims at one of this record's
    // arrays. A pointer to any other storage stays as it is.
    const auto detach = [&released](double*& array) {
        for (const double* r : released)
            if (array != nullptr && array == r)
                array = nullptr;
    };
    if (fem3d_PointList* p = mesh->points)
        for (double** a : {&p->solution, &p->solution2, &p->source, &p->aux_value})
            detach(*a);
    if (fem3d_EdgeList* e = mesh->edges)
        for (double** a : {&e->solution, &e->solution2, &e->source, &e->source2, &e->value1,
                           &e->value3, &e->value5})
            detach(*a);
    if (fem3d_FacetList* f = mesh->facets)
        detach(f->value0);
}

// The Darwin model has no velocity term: a system with the Lorentz switch
// is refused, naming its moving domain.
void refuse_motion(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh)
{
    // The system switch alone decides on the refusal; the loop that follows merely looks for a
    // domain to name in the message.
    if (!sys->lorenz_gauge)
        return;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->lorenz() || d->motion) {
            // The order of the tests matters: a domain can get here through lorenz() with no
            // motion record, so d->motion is read only after lorenz() has answered no, and then
            // the enclosing condition guarantees that it is not null.
            const char* motion = d->lorenz()                ? "its Lorentz velocity"
                                 : d->motion->rotation_flag ? "a rotation"
                                                            : "a translation";
            throw yException3D(
                vd::kInputErrorType, vd::kMissingInputCode,
                "Darwin problem solver: domain %s moves with %s; moving conductors are not "
                "solved by the Darwin model",
                d->name() ? d->name() : "?", motion);
        }
    // Reached when the switch is set but no domain has a velocity or a motion record, or the mesh
    // has no domain list: the system is still refused, without a domain name.
    throw yException3D(
        vd::kInputErrorType, vd::kMissingInputCode,
        "Darwin problem solver: the Lorentz velocity switch is set; moving conductors are not "
        "solved by the Darwin model");
}

} // namespace

// The cancel is latched: once a report has returned true, later calls return true as well, until
// fem3d_darwin clears the flag for a new run. Callers return at once on true.
bool fem3d_Darwin::stage(const char* text)
{
    if (vd::report_stage(fem3d_sys, text))
        cancelled_ = true;
    return cancelled_;
}

// The input checks up to the tensor refusal come before the solution arrays are allocated, so a
// system refused there leaves nothing to release. A cancel does not throw: the status is returned
// as it stands, which makes cancelled_ the mark of a cancelled run.
int fem3d_Darwin::fem3d_darwin(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    status_ = 0;
    cancelled_ = false;
    if (sys->problem_type != kDarwin) {
        std::printf("%s\n", kIncompatibleDarwin);
        throw yException3D(vd::kProblemType, vd::kIncompatibleCode, "%s", kIncompatibleDarwin);
    }
    // Written as a negation so that a NaN frequency is refused along with zero and negative ones.
    // At zero, omega would wipe out the whole second value set.
    if (!(sys->frequency > 0.0))
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "Darwin problem solver: the frequency %g Hz is not above 0",
                           sys->frequency);
    refuse_motion(sys, mesh);
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "Darwin problem solver: the system has no solution record");
    vd::refuse_tensor_expressions(*mesh, "the Darwin formulation", true,
                                  vd::ConductivityRead::eddy_current_domains);
    frequency = sys->frequency;
    std::printf(" Frequency: %e\n", frequency);
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->is_conductor() && d->material) {
            const double mu = d->material->get_material("MU"),
                         sigma = d->material->get_material("SIGMA");
            // Depth = sqrt(2 / (mu sigma omega)). With MU 1.2566e-6, SIGMA 5.8e7 and 50 Hz, omega
            // is 314.16, the product about 22900 and the printed depth about 9.35e-3 m. The figure
            // is for information and does not enter the solve.
            std::printf(" Domain %s: penetration depth: %e m\n", d->name() ? d->name() : "",
                        std::sqrt(2.0 / (mu * sigma * 2.0 * std::numbers::pi * frequency)));
        }
    fem3d_solution = sys->solution_list->head;
    fem3d_solution->solution_vector_allocation(mesh, kDarwin);
    // The destructor covers each way out from here on: a failed or cancelled source stage, an
    // exception and the normal return. The lists are detached first because detach_from_mesh
    // recognises the arrays by the addresses still held in the record.
    struct Release {
        fem3d_Solution* s;
        Fem3d_Mesh* mesh;
        ~Release()
        {
            detach_from_mesh(*s, mesh);
            s->solution_vector_delete();
        }
    } release{fem3d_solution, mesh};
    // Systems with neither source type skip the presolve. When it fails or is cancelled, the
    // Darwin solve is not started.
    if (has_circuit_source(sys) && !source_stage())
        return status_;
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf("\n Reinititation for Darwin, fem3d_sys->problem_type=%d\n", sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
    // Formulations 0 and 2 both lead to the same edge-oriented solve; with another value the run
    // ends here with the status unchanged.
    if (sys->formulation == 0 || sys->formulation == 2) {
        fem_switch_to_iterative(*sys);
        e_oriented_solver();
    }
    return status_;
}

// Returns true only when the presolve reports a solved field. Cancelled also sets cancelled_,
// while Failed leaves the reason to status_, which the presolve receives for that purpose.
bool fem3d_Darwin::source_stage()
{
    if (fem3d_sys->log_file)
        std::fprintf(fem3d_sys->log_file, " Calculation of the source field.\n");
    vd::SourceFieldSetup setup;
    setup.solver = "Darwin problem solver";
    setup.third_flag = true;
    setup.direct = true;
    switch (vd::presolve_sources(fem3d_sys, fem3d_mesh, kDarwin, setup, status_)) {
    case vd::SourceField::Cancelled:
        cancelled_ = true;
        return false;
    case vd::SourceField::Failed:
        return false;
    case vd::SourceField::Solved:
        break;
    }
    return true;
}

// The order is fixed: boundary references are marked on edges and points, links and old numbers
// are reset, the unknowns are numbered, and last the non-zero entries are counted, because the
// matrix is sized from that count.
void fem3d_Darwin::e_oriented_variable_management(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    fem3d_BndcdList* bc = sys->bndcd_list;
    if (bc)
        bc->remove_conductor_neumann(mesh->facets);
    mesh->edges->clear_reference();
    mesh->edges->assign_dirichlet_reference(bc, mesh->facets, nullptr);
    mesh->points->assign_dirichlet_reference(bc, mesh->facets, nullptr);
    mesh->points->assign_neumann_reference(bc, mesh->facets);
    mesh->edges->reset_link();
    mesh->edges->reset_dof();
    mesh->points->reset_dof();
    // A working copy of the Dirichlet and Neumann entries for the numbering. It is emptied right
    // after use, and a system without a boundary list passes an empty one instead of null.
    fem3d_BndcdList local;
    if (bc) {
        bc->copy_dirichlet_to(&local);
        bc->copy_neumann_to(&local);
    }
    dofs.e_oriented_dof_initiation_darwin(&local);
    local.delete_bndcd_list();
    dofs.build_e_oriented_dof_darwin();
    dofs.e_oriented_non_zero_entries_darwin();
}

void fem3d_Darwin::e_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    Fem3d_Mesh* mesh = fem3d_mesh;
    // Cleared before the assembly so that values of an earlier solve on the same mesh do not
    // remain in the edge solution or the point sources.
    reset_values();
    const bool symmetric = fem3d_sys->sys_option != 0;
    const int n = dofs.num_dofs;
    // Symmetric storage keeps the diagonal in an array of its own, so the n diagonal terms are
    // taken off: 1000 unknowns with 9000 counted entries give 8000. The coordinate form takes the
    // full 9000.
    const int m = symmetric ? dofs.non_zero_entries - n : dofs.non_zero_entries;
    std::printf(" dim=%d, size=%d\n", n, m);
    if (symmetric) {
        matrix->initiation(n, m);
    } else {
        matrix->initiation_COO(n, m);
        matrix->coo = true;
    }
    // The second value set gets the same dimensions as the first, since both are indexed by the
    // same rows and entries.
    matrix->initiation2(n, m);
    fem3d_matrix_equation equation(fem3d_sys, mesh, matrix, dofs, 3);
    equation.e_oriented_matrix_assembly_darwin();
    equation.elm_mtx_delete();
}

void fem3d_Darwin::e_oriented_solver()
{
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStarting);
    if (stage(kVariables))
        return;
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    e_oriented_variable_management(dofs);
    if (stage(kSetup))
        return;
    const double omega = 2.0 * std::numbers::pi * frequency;
    // Decided before a matrix is created, so the distributed path never builds the full system
    // here. An empty numbering stays on the local path.
    if (dofs.num_dofs > 0 && vd::distributes_darwin(*fem3d_sys, *fem3d_mesh, dofs)) {
        spread_solve(dofs, omega);
        return;
    }
    vd::OwnedMatrix matrix;
    Fem_Matrix& m = *matrix.get();
    e_oriented_equation_setup(&m, dofs);
    // The second set is assembled without the frequency and gets omega here, on the diagonal, the
    // right-hand side and the off-diagonal terms alike. The lines are printed before the scaling:
    // a diagonal2 of 0.002 at 50 Hz prints as 0.002 and goes into the solve as about 0.628.
    for (int i = 0; i < m.dim; ++i) {
        if (i % kDiagonalLines == 0)
            std::printf(" mat->diagonal[%d] = %e %e\n", i, m.diagonal[i], m.diagonal2[i]);
        m.diagonal2[i] *= omega;
        m.rhs2[i] *= omega;
    }
    // The coordinate form carries its entry count in size; the row form has it in row_start[dim],
    // the end of the last row.
    const int entries = m.coo ? m.size : m.row_start[m.dim];
    for (int k = 0; k < entries; ++k)
        m.terms2[k] *= omega;
    num_dofs = dofs.num_dofs;
    // Held to the end of the function, because the sample lines and the file writer below still
    // read complex_solution.
    const vd::OwnedComplexVector unknowns(complex_solution, num_dofs);
    if (stage(kSolving))
        return;
    // Always the direct solver of method 0, whatever the problem's settings.
    fem3d_sys->use_direct_solver = true;
    // The configured method is put aside for this one call and set back right after it, before the
    // result is judged, so a failed solve also leaves the setting as it was.
    const int method = fem3d_sys->solver_method;
    fem3d_sys->solver_method = 0;
    const int solved = vd::solve_linear_complex(fem3d_sys, &m, complex_solution);
    fem3d_sys->solver_method = method;
    m.matrix2_clear();
    // The reference m is dead from here on. The matrix goes before the result is written, so its
    // memory is not held during the output.
    matrix.reset();
    // On a failure or a cancel nothing is printed or written, so no potentials of an unfinished
    // solve reach the primal file.
    if (!vd::solve_succeeded(solved, cancelled_, status_))
        return;
    print_solution_samples();
    e_oriented_solution_darwin_map();
}

// Rank 0 holds no matrix: the ranks' blocks form it, rank 0 the loads and
// the diagonal lines its own assembly prints.
void fem3d_Darwin::spread_solve(const fem3d_DofList& dofs, double omega)
{
    Fem3d_Mesh* mesh = fem3d_mesh;
    // e_oriented_equation_setup, which clears these values on the local path, is not called here.
    reset_values();
    const int n = dofs.num_dofs;
    std::printf(" dim=%d, size=%d\n", n, dofs.non_zero_entries - n);
    const vd::DarwinDiagonal diagonal = vd::darwin_diagonal(mesh, dofs, omega, kDiagonalLines);
    // The helper returns one value pair per printed row, so the row number is rebuilt from the
    // position: k = 3 prints as row 300.
    for (std::size_t k = 0; k < diagonal.first.size(); ++k)
        std::printf(" mat->diagonal[%d] = %e %e\n", static_cast<int>(k) * kDiagonalLines,
                    diagonal.first[k], diagonal.second[k]);
    num_dofs = n;
    const vd::OwnedComplexVector unknowns(complex_solution, num_dofs);
    if (stage(kSolving))
        return;
    const int solved = vd::solve_darwin_distributed(fem3d_sys, mesh, dofs, omega, complex_solution);
    if (!vd::solve_succeeded(solved, cancelled_, status_))
        return;
    print_solution_samples();
    e_oriented_solution_darwin_map();
}

void fem3d_Darwin::reset_values()
{
    fem3d_mesh->edges->reset_solution();
    fem3d_mesh->points->reset_source();
}

// Prints one unknown in 500 as a quick check of the log: 1200 unknowns give the rows 0, 500 and
// 1000.
void fem3d_Darwin::print_solution_samples() const
{
    for (int i = 0; i < num_dofs; i += 500)
        std::printf(" cx_[%d] = (%e, %e) \n", i, complex_solution[i].real(),
                    complex_solution[i].imag());
}

void fem3d_Darwin::e_oriented_solution_darwin_map()
{
    vd::write_complex_primal_file(fem3d_sys, fem3d_mesh, complex_solution);
}

// Uses the system, mesh and record pointers that fem3d_darwin stores. The run releases the
// record's arrays before it returns, so the values for the wanted angle come from the primal file.
void fem3d_Darwin::load_primal_solution(double angle)
{
    vd::read_solution_at_angle(fem3d_sys->primal_solution_name, angle, fem3d_solution, fem3d_mesh);
}
