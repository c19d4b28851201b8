/*
 * Carries out the stages that surround a linear solve: point references, matrix sizing, the solver
 * call, the mapping of the result and the loops over parameter samples. Callers supply their own
 * part as callbacks: solve_and_map runs a setup and a map step around the solve, and the two
 * sweeps call a sample solve for successive records of the system's solution chain. Settings,
 * boundary entries and the progress sink come from Fem2d_Sys, which some steps also modify. The
 * numbering has to be complete before a matrix is sized, because the sizes are read from it. Small
 * guard objects close files and reset flags even when a callback throws.
 */
#include "formulation_steps.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/error_codes.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DirectCurrent.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_ErrorEstimation.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_MSolver.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace planix::formulations {

// True means the user asked to stop. A null message or a negative position leaves that part of the
// display as it is, and without a context or progress sink the run counts as not cancelled.
bool checkpoint(const Fem2d_Sys* sys, const char* message, int position)
{
    if (!sys || !sys->context || !sys->progress)
        return false;
    if (message)
        sys->progress->setMessage(message);
    if (position >= 0)
        sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

void stage_message(const Fem2d_Sys* sys, const char* message)
{
    if (sys && sys->context && sys->progress)
        sys->progress->setMessage(message);
}

// The two storage forms count differently: the first takes the non-zeros less one per unknown, the
// coordinate form takes them all. With 100 unknowns and 700 entries they receive 600 and 700.
void size_matrix(Fem_Matrix* matrix, const fem2d_DofList& list, const Fem2d_Sys* sys)
{
    const int n = list.num_dofs();
    if (sys->sys_option != 0) {
        matrix->initiation(n, list.non_zero_entries() - n);
    } else {
        matrix->initiation_COO(n, list.non_zero_entries());
        matrix->symmetric = false;
    }
}

void ensure_bndcd_list(Fem2d_Sys* sys)
{
    if (!sys->bndcd_list)
        sys->bndcd_list = new fem2d_BndcdList(); // owned by the system
}

// The references are cleared first so that none survives from an earlier run. The boundary list is
// used unchecked and must exist, see ensure_bndcd_list.
void assign_nodal_references(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_BndcdList* bc = sys->bndcd_list;
    mesh->points->clear_reference();
    if (bc->matching_head)
        mesh->points->assign_master_slave_reference(mesh->edges, bc);
    mesh->points->assign_dirichlet_reference(mesh->edges, bc);
    mesh->points->assign_floatingp_reference(mesh->edges, bc);
}

void solve_real(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* x, int rank)
{
    fem_MSolver solver;
    // Only one of the two solution slots is filled: the real one here, the complex one in
    // solve_complex.
    solver.solver(matrix, x, nullptr, sys->use_direct_solver, sys->solver_method, sys->progress,
                  sys->tolerance, sys->max_iterations, sys->krylov_dimension, rank, true);
}

void solve_complex(const Fem2d_Sys* sys, Fem_Matrix* matrix, std::complex<double>* x)
{
    fem_MSolver solver;
    solver.solver(matrix, nullptr, x, sys->use_direct_solver, sys->solver_method, sys->progress,
                  sys->tolerance, sys->max_iterations, sys->krylov_dimension, 0, true);
}

void solve_and_map(const Fem2d_Sys* sys, const fem2d_DofList& list, const SolveSteps& steps,
                   double*& x, int& n, const char* message)
{
    planix_detail::OwnedMatrix matrix;
    UnknownsOwner unknowns(x);
    steps.setup(matrix.get());
    // Read after setup, so that a numbering built or changed there gives the right length.
    n = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(n));
    if (message)
        stage_message(sys, message);
    solve_real(sys, matrix.get(), x, 0);
    // The matrix is given up before map runs, so map must work from the unknowns alone.
    matrix.clear();
    steps.map();
}

// Keeps the first record, drops those after it and appends a new one per further sample: three
// samples end with three records, two of them allocated here. The first non-zero status ends the
// sweep and is returned. The solution list and its first record must exist.
int run_parameter_sweep(Fem2d_Sys* sys, Fem2d_Mesh* mesh, bool& in_sweep,
                        const std::function<void(fem2d_Solution*)>& set_solution,
                        const std::function<int()>& solve_sample)
{
    fem2d_SolutionList* list = sys->solution_list;
    list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
    fem2d_Solution* p = list->first;
    planix_detail::release_records_after(p);
    p->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    set_solution(p);
    in_sweep = true;
    // Sets the flag to false, not to its former value, also when a sample fails or throws.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_sweep};
    for (int i = 0; i < list->num_solutions; ++i) {
        p->sample = i;
        std::printf("---------------------------------\n");
        std::printf("Solving with parameters: \n");
        list->update_params(i, std::vector<fem_Param*>(sys->parameters));
        const int status = solve_sample();
        if (status != 0)
            return status;
        // The next record is made only once the current sample has succeeded and another follows,
        // and set_solution then points the solve at it.
        if (i + 1 < list->num_solutions) {
            auto* next = new fem2d_Solution();
            next->linked = p;
            p->next = next;
            p = next;
            p->solution_vector_allocation(mesh, sys->problem_type, nullptr);
            set_solution(p);
        } else {
            p->next = nullptr;
            list->last = p;
        }
    }
    return 0;
}

namespace {

// Opens name into file and reads it with read; the stream is closed and
// file nulled on every way out.
template <typename Read> void load_file(const char* name, std::FILE*& file, Read read)
{
    file = std::fopen(name, "r");
    // A file that cannot be opened is not reported: read is not called, file stays null and the
    // caller goes on.
    if (!file)
        return;
    struct Close {
        std::FILE*& f;
        ~Close()
        {
            std::fclose(f);
            f = nullptr;
        }
    } close{file};
    read(file);
}

} // namespace

// Unlike run_parameter_sweep, it reuses records left by an earlier run, and solve_sample returns
// true for a cancelled run instead of a status. A cancelled sample keeps its record as the end of
// the chain: stopping at i = 2 of 5 ends it at the third.
void run_bound_sweep(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const char* owner,
                     const std::function<void(fem2d_Solution*)>& set_solution,
                     const std::function<bool()>& solve_sample)
{
    fem2d_SolutionList* list = sys->solution_list;
    if (!list || !list->first)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "%s: the system has no solution record", owner);
    list->allocate_labels(sys->parameters);
    fem2d_Solution* s = list->first;
    s->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    set_solution(s);
    // Holds the value from before the sweep, so it must be built before the flag is set below.
    struct Restore {
        Fem2d_Sys* sys;
        bool value;
        ~Restore() { sys->parameter_bound = value; }
    } restore{sys, sys->parameter_bound};
    sys->parameter_bound = true;
    for (int i = 0; i < list->num_solutions; ++i) {
        s->sample = i;
        std::printf("---------------------------------\n");
        std::printf("Solving with parameters: \n");
        list->update_params(i, sys->parameters);
        // Comes after update_params so that the boundary values are updated with this sample's
        // parameters in place.
        if (sys->bndcd_list)
            sys->bndcd_list->update_transient_values(sys->current_time);
        const bool cancelled = solve_sample();
        if (i + 1 < list->num_solutions && !cancelled) {
            // A record left in the chain of an earlier run is reused.
            s = planix_detail::next_record(s, mesh, sys->problem_type);
            set_solution(s);
        } else {
            planix_detail::end_chain_at(*list, s);
            break;
        }
    }
}

void load_primal_file(Fem2d_Sys* sys, Fem2d_Mesh* mesh, std::FILE*& file)
{
    // Clears edge values left by an earlier solve, even if the file then cannot be opened.
    if (mesh->edges->solution)
        std::memset(mesh->edges->solution, 0,
                    sizeof(double) * static_cast<std::size_t>(mesh->edges->count));
    load_file(sys->primal_solution_name, file,
              [&](std::FILE* f) { sys->read_nodal_solution(f, mesh); });
}

void load_dual_file(Fem2d_Sys* sys, Fem2d_Mesh* mesh, std::FILE*& file)
{
    load_file(sys->dual_solution_name, file,
              [&](std::FILE* f) { sys->read_edge_solution(f, mesh); });
}

// Every form other than 1 takes the two-form estimate.
void write_error_estimate(Fem2d_Sys* sys, Fem2d_Mesh* mesh, int form, int flag)
{
    fem2d_ErrorEstimation error(sys->case_name(), form);
    error.open_error_file();
    error.sys = sys;
    error.mesh = mesh;
    if (form == 1)
        error.one_form_element_error_estimation(flag);
    else
        error.two_form_element_error_estimation(flag);
    error.close_error_file();
}

// The values start at zero, and n = 0 still yields a valid one-element array. The old array is
// released first, so x_ is null rather than dangling if the allocation throws.
double* UnknownsOwner::allocate(std::size_t n)
{
    reset();
    x_ = new double[n > 0 ? n : 1]();
    return x_;
}

void UnknownsOwner::reset()
{
    delete[] x_;
    x_ = nullptr;
}

// A missing list or a null entry counts as no source.
bool has_current_sources(const Fem2d_Sys* sys)
{
    if (!sys->source_list)
        return false;
    for (const fem_Source* s : sys->source_list->sources)
        if (s && (s->type() == 1 || s->type() == 4))
            return true;
    return false;
}

// The problem type, the formulation and the deactivated Dirichlet entries are not put back here,
// so a caller that continues with another problem has to set them again.
void steady_source_solve(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    sys->problem_type = 1;
    sys->formulation = 1;
    for (fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
        d->set_active(false);
    mesh->triangles->triangle_domain_identification(mesh->domains, 1);
    fem2d_DirectCurrent dc;
    dc.set_solution(solution);
    dc.fem2d_direct_current(sys, mesh);
}

// Copies num_points * num_components values, 2000 for 1000 points with two components; a null
// record or array leaves the copy empty.
KeptNodalValues::KeptNodalValues(fem2d_Solution* record) : record_(record)
{
    if (record_ && record_->nodal_values)
        values_.assign(record_->nodal_values,
                       record_->nodal_values +
                           static_cast<std::size_t>(record_->num_points) *
                               static_cast<std::size_t>(record_->num_components));
}

// Writes back into the array the record holds at that moment, so the record must outlive this
// object and its array must not have become smaller.
KeptNodalValues::~KeptNodalValues()
{
    if (record_ && record_->nodal_values && !values_.empty())
        std::copy(values_.begin(), values_.end(), record_->nodal_values);
}

} // namespace planix::formulations
