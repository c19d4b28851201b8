// Assembly, step matrix and step solver of the transient roads. The lift
// of the fixed values is kept apart from the sources, so that a source
// update at a new time does not lose the Dirichlet values of A.
#include "magnetic/detail/transient_steps.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "yException2D.h"
#include "ySolveFailure.h"

#include "circuits/detail/port_solve.h"
#include "detail/matrix_equation_dofs.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/newton_error.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace planix::magnetic {

namespace {

constexpr int kVectorPotentialKind = 3; // element kind of K with M in the second set
constexpr int kUnavailableType = 11;
constexpr int kUnavailableCode = 0;
constexpr const char* kDrivenConductor = "Magneto Dynamic Transient solver: a current-driven "
                                         "eddy-current conductor (domain %d) in %s is not "
                                         "available in this build";
constexpr const char* kConductorVoltage =
    " voltage of conductor %s (domain %d) = %.9e V/m, time=%e\n";
constexpr const char* kNoConductance =
    "Magneto Dynamic Transient solver: the conductor of domain %d has no conductance";

// Returns the head of a linked list, or null when the system or its circuit list is absent. The
// loops over c->next then run zero times and need no null check of their own.
const fem2d_Circuit* driven_conductors(const Fem2d_Sys* sys)
{
    return sys && sys->circuit_list ? sys->circuit_list->domain_circuits : nullptr;
}

// The entries M(r, c), r != c, of column c of a's second set, in a's
// storage (the symmetric one keeps M(r, c) for r < c in row r and M(c, r)
// for r > c in row c).
void conductivity_column(const Fem_Matrix* a, int c, const std::function<void(int, double)>& entry)
{
    // Rows are indexed but columns are not, so finding one column means scanning every stored
    // entry.
    for (int r = 0; r < a->dim; ++r)
        for (int e = a->row_start[r]; e < a->row_start[r + 1]; ++e)
            if (a->col_index[e] == c && r != c)
                entry(r, a->terms2[e]);
    // Coordinate storage lists both triangles, so the scan above has already reported the full
    // column there. Symmetric storage needs this second half: for c = 2, M(0, 2) comes from row 0
    // above, while M(5, 2) is read here as entry (2, 5) of row 2.
    if (!a->coo)
        for (int e = a->row_start[c]; e < a->row_start[c + 1]; ++e)
            if (a->col_index[e] != c)
                entry(a->col_index[e], a->terms2[e]);
}

// The direct current of conductor c at rest, load / M(k, k) of its row's
// load (T times its current) and its diagonal m_kk: throws yException2D
// (11, 0) when the diagonal is not positive.
double current_at_rest(const fem2d_Circuit& c, double m_kk, double load)
{
    // The negated comparison refuses a NaN diagonal as well as zero and negative ones. A load of 6
    // on a diagonal of 2 gives a current of 3.
    if (!(m_kk > 0.0))
        throw yException2D(kUnavailableType, kUnavailableCode, kNoConductance, c.domain_id);
    return load / m_kk;
}

// Sets the (k, k) entry of the first set of m to v.
void set_first_diagonal(Fem_Matrix* m, int k, double v)
{
    // The diagonal can sit in an array of its own or, under coordinate storage, among the entries
    // of row k. Both places are written where they exist; the other entries of row k keep their
    // values.
    if (m->diagonal)
        m->diagonal[k] = v;
    if (!m->coo)
        return;
    for (int e = m->row_start[k]; e < m->row_start[k + 1]; ++e)
        if (m->col_index[e] == k)
            m->terms[e] = v;
}

constexpr const char* kMissed = "Warning: the Newton iterations of time step %d stopped after %d "
                                "passes at error %e (tolerance %e)\n";

} // namespace

fem2d_Motion* band_motion(const Fem2d_Sys* sys)
{
    // With a velocity term the mesh stays still: the motion enters through the matrix in
    // assemble_step_sets instead.
    if (!sys->motion_list || !sys->motion_list->enabled || sys->lorentz_motion)
        return nullptr;
    return sys->motion_list->head;
}

double band_step(const fem2d_Motion& m, double dt)
{
    // A stored speed of exactly zero selects the fixed step, and dt then has no influence. A speed
    // of 360 with dt = 0.001 turns the rotor by 0.36 per step.
    if (m.is_rotation())
        return m.motion_vector[9] != 0.0 ? m.motion_vector[9] * dt : m.step_delta();
    return m.motion_vector[3] != 0.0 ? m.motion_vector[3] * dt : m.step;
}

double start_move(const fem2d_Motion& m)
{
    return m.is_rotation() ? m.motion_vector[11] : 0.0;
}

BandSetup::BandSetup(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* m)
    : sys_(sys), mesh_(mesh), motion_(m)
{
    sys->moving_band = true;
    m->fem2d_sys = sys;
    // The shift has to come before moving_band_initiation, which then works on the eccentric
    // position. shifted_ records that it happened, so the destructor reverses it once and leaves
    // other motions alone.
    if (m->is_rotation() && m->dynamic_eccentricity) {
        m->mark_moving_points(sys->bndcd_list, mesh, 1);
        shifted_ = true;
    }
    m->moving_band_initiation(sys->bndcd_list, mesh);
}

BandSetup::~BandSetup()
{
    // Only the shift is undone here; moving_band and the motion's system pointer stay as the
    // constructor set them. The system, mesh and motion are borrowed and must outlive the guard.
    if (shifted_)
        motion_->mark_moving_points(sys_->bndcd_list, mesh_, -1);
}

void require_time_step(int steps, double dt)
{
    // With no steps dt is not looked at, so a purely static run may pass zero. The negated test
    // also refuses a NaN.
    if (steps > 0 && !(dt > 0.0))
        throw yException2D(kTimeStepType, kTimeStepCode,
                           "Magneto Dynamic Transient solver: the time step must be positive (%e)",
                           dt);
}

SystemSettings::SystemSettings(Fem2d_Sys* sys)
    : sys_(sys), sys_option_(sys->sys_option), problem_type_(sys->problem_type),
      formulation_(sys->formulation)
{
}

SystemSettings::~SystemSettings()
{
    // The option is held as an int but goes back into an eight-bit field, hence the cast.
    sys_->sys_option = static_cast<std::uint8_t>(sys_option_);
    sys_->problem_type = problem_type_;
    sys_->formulation = formulation_;
}

void eccentric_turn(const Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* m, int sign)
{
    // Dynamic eccentricity is left out on purpose of this test: BandSetup shifts such a rotor once
    // for all steps, and a second shift here would displace it twice.
    if (m->is_rotation() && m->static_eccentricity)
        m->mark_moving_points(sys->bndcd_list, mesh, sign);
}

bool step_checkpoint(const Fem2d_Sys* sys, int k, int n)
{
    char text[100];
    std::snprintf(text, sizeof text, "Solving for the %d/%d time step", k, n);
    // Integer arithmetic keeps the position within 5 to 99 for k from 1 to n: step 1 of 10 gives
    // 5, step 10 gives 9 * 95 / 10 + 5 = 90. n must not be zero.
    return planix::formulations::checkpoint(sys, text, (k - 1) * 95 / n + 5);
}

int newton_iterations(const Fem2d_Sys* sys, const std::function<double(int)>& pass, int step,
                      int cap, double tolerance)
{
    std::printf("nonlinear iteration=%d\n", 1);
    // Starting at 1.0 lets the first pass run for any tolerance up to 1; passes counts from 1
    // because it is incremented before the call.
    double e = 1.0;
    int passes = 0;
    while (passes < cap && e >= tolerance) { // a NaN error ends the loop
        e = pass(++passes);
        if (sys->context && sys->progress) {
            char text[100];
            std::snprintf(text, sizeof text, "nonlinear iteration=%d, error = %e\n\n", passes, e);
            planix::formulations::stage_message(sys, text);
        }
    }
    // Negated so that a NaN error, which also fails the loop condition, is reported as a miss
    // instead of passing for convergence.
    if (!(e < tolerance))
        std::printf(kMissed, step, passes, e, tolerance);
    return passes;
}

std::unique_ptr<fem2d_matrix_equation> spread_step_sources(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                           Fem_Matrix* a, fem2d_DofList& list)
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    // The fixed values go in after the resets, which would otherwise clear them, and before the
    // equation object is handed to the caller to form right-hand sides.
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    a->initiation_COO(list.num_dofs(), 0);
    a->symmetric = false;
    return std::make_unique<fem2d_matrix_equation>(sys, mesh, a, &list, kVectorPotentialKind, true);
}

std::unique_ptr<fem2d_matrix_equation> assemble_step_sets(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                          Fem_Matrix* a, fem2d_DofList& list,
                                                          std::vector<double>& lift)
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    // The assembly below turns these fixed values into right-hand side terms, so they must be in
    // place before it and after the resets.
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    planix::formulations::size_matrix(a, list, sys);
    // size_matrix has settled dim and size; the same numbers are passed on here to make room for
    // the second value set, which holds M.
    a->initiation2(a->dim, a->size);
    auto equation =
        std::make_unique<fem2d_matrix_equation>(sys, mesh, a, &list, kVectorPotentialKind, true);
    equation->vector_potential_matrix_assembly(-1.0, false, nullptr);
    equation->eddy_current_time_term_matrix_assembly();
    if (sys->lorentz_motion)
        equation->lorenz_matrix_assembly(); // sigma v . grad A into the first set
    // Taken before any rhs_update. A later copy would carry the sources of one time level into all
    // the following ones.
    lift.assign(a->rhs, a->rhs + a->dim);
    return equation;
}

void sources_at(fem2d_matrix_equation& equation, Fem_Matrix* a, const std::vector<double>& lift,
                double t)
{
    // Each call starts again from the lift, so the sources of an earlier time do not pile up when
    // the function is called step after step.
    std::copy(lift.begin(), lift.end(), a->rhs);
    equation.rhs_update(t, nullptr);
}

void size_like(const Fem_Matrix* a, Fem_Matrix* s)
{
    // Only the structure is copied; the numbers come later from step_values and step_rhs.
    // Coordinate storage needs the row of each entry in addition to the row starts, which are
    // copied for both forms.
    if (a->coo) {
        s->initiation_COO(a->dim, a->size);
        std::copy_n(a->row_index, a->size, s->row_index);
    } else {
        s->initiation(a->dim, a->size);
    }
    s->symmetric = a->symmetric;
    std::copy_n(a->row_start, a->dim + 1, s->row_start);
    std::copy_n(a->col_index, a->size, s->col_index);
}

void step_values(const Fem_Matrix* a, Fem_Matrix* s, double theta, double dt)
{
    // Both value sets of a share one index, and s must have a's pattern, so position k means the
    // same entry in all three arrays. With theta = 1, K = 2, M = 0.5 and dt = 0.01 the entry
    // becomes 2 + 50 = 52. dt must not be zero.
    for (int k = 0; k < a->size; ++k)
        s->terms[k] = theta * a->terms[k] + a->terms2[k] / dt;
    // A separate diagonal is combined only when all three arrays exist; otherwise the diagonal
    // entries are among the terms already handled.
    if (a->diagonal && a->diagonal2 && s->diagonal)
        for (int i = 0; i < a->dim; ++i)
            s->diagonal[i] = theta * a->diagonal[i] + a->diagonal2[i] / dt;
}

void step_rhs(const Fem_Matrix* a, const double* history, double theta, double dt, Fem_Matrix* s)
{
    for (int i = 0; i < a->dim; ++i)
        s->rhs[i] = history[i] / dt + theta * a->rhs[i];
}

void theta_rhs(const Fem_Matrix* a, const double* history, const double* previous_rhs,
               const double* kx, double theta, double dt, Fem_Matrix* s)
{
    step_rhs(a, history, theta, dt, s);
    // At theta = 1 the old level has no weight, so previous_rhs and kx are never read and need not
    // be filled.
    if (theta == 1.0)
        return;
    // Adds the explicit share to what step_rhs wrote. With theta = 0.5, dt = 0.1, history 2, new
    // load 4, old load 3 and kx 1, the row gets 20 + 2 + 0.5 * (3 - 1) = 23.
    for (int i = 0; i < a->dim; ++i)
        s->rhs[i] += (1.0 - theta) * (previous_rhs[i] - kx[i]);
}

void stiffness_product(Fem_Matrix* a, const double* x, double* y)
{
    // The two kernels count differently: the coordinate one takes the number of entries, the other
    // the number of rows. The same holds in conductivity_product.
    if (a->coo)
        a->mat_vec_COO(a->size, x, y);
    else
        a->mat_vec(a->dim, x, y);
}

void conductivity_product(Fem_Matrix* a, const double* x, double* y)
{
    if (a->coo)
        a->mat2_vec_COO(a->size, x, y);
    else
        a->mat2_vec(a->dim, x, y);
}

void leading_conductivity_product(const Fem_Matrix* a, const double* x, int nm, double* y)
{
    // An nm outside 0..dim is cut to that range, so y needs room for at most dim values.
    nm = std::clamp(nm, 0, a->dim);
    std::fill_n(y, nm, 0.0);
    if (a->coo) {
        for (int e = 0; e < a->size; ++e)
            if (a->row_index[e] < nm && a->col_index[e] < nm)
                y[a->row_index[e]] += a->terms2[e] * x[a->col_index[e]];
        return;
    }
    // the strict upper triangle stands for both triangles
    for (int r = 0; r < nm; ++r) {
        y[r] += a->diagonal2[r] * x[r];
        for (int e = a->row_start[r]; e < a->row_start[r + 1]; ++e) {
            const int col = a->col_index[e];
            if (col >= nm)
                continue;
            // One stored entry serves two rows: with nm = 2, M(0, 1) adds M * x[1] to y[0] and M *
            // x[0] to y[1]. An entry M(0, 2) was skipped above because its column lies outside the
            // block.
            y[r] += a->terms2[e] * x[col];
            y[col] += a->terms2[e] * x[r];
        }
    }
}

double conductivity_at(const Fem_Matrix* a, int r, int c)
{
    if (a->coo) {
        if (r < 0 || r >= a->dim)
            return 0.0;
        // A linear search over all entries, so this suits occasional lookups rather than loops
        // over the matrix.
        for (int e = 0; e < a->size; ++e)
            if (a->row_index[e] == r && a->col_index[e] == c)
                return a->terms2[e];
        return 0.0;
    }
    if (r == c)
        return a->diagonal2 && r < a->dim ? a->diagonal2[r] : 0.0;
    // Symmetric storage keeps the pair under its smaller index: asking for (5, 2) searches row 2
    // for column 5. If hi lies beyond the matrix, no entry matches and the result is 0.
    const int lo = std::min(r, c), hi = std::max(r, c);
    if (lo < 0 || lo >= a->dim)
        return 0.0;
    for (int e = a->row_start[lo]; e < a->row_start[lo + 1]; ++e)
        if (a->col_index[e] == hi)
            return a->terms2[e];
    return 0.0;
}

bool same_pattern(const Fem_Matrix* a, const Fem_Matrix* b)
{
    // The sizes and the storage form must agree before the arrays are compared, because the
    // lengths used below are those of a alone.
    if (a->dim != b->dim || a->size != b->size || a->coo != b->coo)
        return false;
    if (!std::equal(a->col_index, a->col_index + a->size, b->col_index))
        return false;
    if (a->coo)
        return std::equal(a->row_index, a->row_index + a->size, b->row_index);
    return std::equal(a->row_start, a->row_start + a->dim + 1, b->row_start);
}

void solve_at_tolerance(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* x, double tolerance,
                        int iterations, const char* message)
{
    fem_MSolver solver;
    // Option 0 goes to MUMPS, where tolerance, iterations and message play no part and a nonzero
    // status becomes a ySolveFailure carrying that status.
    if (sys->sys_option == 0) {
        if (const int status = solver.Mumpsolver(matrix, x, 0, nullptr); status != 0)
            throw ySolveFailure("the linear solve", "status " + std::to_string(status), status);
    } else {
        ISolverProgress* progress = sys->context ? sys->progress : nullptr;
        if (progress && message)
            progress->setMessage(message);
        // The front end: a solve that misses its tolerance fails, a cancel does not.
        solver.solver(matrix, x, nullptr, false, 1, progress, tolerance, iterations, 1, 0, true);
    }
    // Checked after both branches, so an iterative solve that ended by a cancel passes through it
    // too.
    ydetail::require_finite(x, matrix->dim, "the solution of the linear solve");
}

void group_newton(const Fem2d_Sys* sys, Fem_Matrix* matrix, fem2d_DomainGroupList* groups,
                  fem2d_DofList& list, double* x, const GroupNewton& settings,
                  const std::function<void()>& map,
                  const std::function<void(Fem_Matrix*)>& time_term)
{
    // sized in the system's storage: coordinate storage needs a coordinate
    // Newton matrix
    planix_detail::OwnedMatrix jacobian;
    // Sized once and reused: each pass from the second on assembles into the same matrix, which is
    // released when the function leaves.
    planix::formulations::size_matrix(jacobian.get(), list, sys);
    const auto linear_solve = [&](Fem_Matrix* a, double* dx) {
        if (settings.remeshed)
            solve_remeshed_step(sys, a, dx, settings.tolerance, settings.iterations, nullptr);
        else
            solve_at_tolerance(sys, a, dx, settings.tolerance, settings.iterations, nullptr);
    };
    const auto increment = [&](int k, double* dx) {
        // The first pass solves the system as the caller assembled it, so its increment is the
        // full solution when x starts at zero. Later passes must solve for a correction at the
        // current x.
        if (k == 1) {
            linear_solve(matrix, dx);
            return;
        }
        groups->update_matrix_non_linear(k);
        // The assembly below uses the global numbering of list, so the mesh is put back on it
        // after the groups were updated.
        groups->redirect_to_global_dof(list);
        groups->assemble_matrix_blocks_nl(matrix, jacobian.get(), list, x);
        // The time term goes in after the assembly and before the solve, so it is part of the
        // Newton matrix being solved.
        if (time_term)
            time_term(jacobian.get());
        linear_solve(jacobian.get(), dx);
    };
    newton_passes(sys, groups, list, x, settings, increment, map);
}

void newton_passes(const Fem2d_Sys* sys, fem2d_DomainGroupList* groups, fem2d_DofList& list,
                   double* x, const GroupNewton& settings,
                   const std::function<void(int, double*)>& increment,
                   const std::function<void()>& map)
{
    const int n = list.num_dofs();
    // At least one element is allocated, so that data() gives a usable pointer even for an empty
    // list.
    std::vector<double> dx(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    double error = 1.0;
    for (int k = 1; k <= settings.cap && error >= settings.newton_tolerance; ++k) {
        // The increment is cleared each pass because an iterative solve may take dx as its
        // starting point; the previous correction must not leak in.
        std::fill(dx.begin(), dx.end(), 0.0);
        increment(k, dx.data());
        for (int i = 0; i < n; ++i)
            x[i] += dx[static_cast<std::size_t>(i)];
        // The error is measured against x after the update. The numbering is restored before
        // map(), which may then read the mesh by global unknowns.
        const NewtonError r = newton_error(dx.data(), x, n);
        groups->redirect_to_global_dof(list);
        map();
        // An all-zero solution gives error 0 and ends the passes instead of dividing by zero. With
        // sums 0.02 and 100 the error is 2e-4, above the default 1e-4, so another pass runs; 0.005
        // and 100 give 5e-5 and stop. Reaching the cap ends the loop without an exception.
        error = r.sum_x > 0.0 ? r.sum_dx / r.sum_x : 0.0;
        if (sys->context && sys->logger) {
            char text[256];
            std::snprintf(text, sizeof text, "nonlinear iteration: %d, error: %e, tolerence: %e", k,
                          error, settings.newton_tolerance);
            sys->logger->log(text);
        }
        print_newton_error(k, error, r, x, n);
    }
}

void print_first_nonzero(const double* x, int n, double t)
{
    // Prints one line at most, and nothing when every unknown is zero.
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0) {
            std::printf(" row=%d, x_=%e, time=%f\n", i, x[i], t);
            return;
        }
}

StepSolver::StepSolver(const Fem2d_Sys* sys, Fem_Matrix* s) : s_(s)
{
    // The factors live in mumps_, not in the local solver object, which is why they survive until
    // solve() and the destructor. The other storage leaves the work to PortSolve and keeps mumps_
    // unused.
    if (s->coo) {
        fem_MSolver solver;
        solver.set_mumps_struc(s, mumps_);
        own_factors_ = true;
    } else {
        port_ = std::make_unique<planix_circuits::PortSolve>(sys, s, false);
    }
}

StepSolver::~StepSolver()
{
    // Only a MUMPS instance set up by the constructor is ended; port_ releases itself.
    if (own_factors_) {
        fem_MSolver solver;
        solver.mumps_end(mumps_);
    }
}

void StepSolver::solve(double* x)
{
    if (own_factors_) {
        fem_MSolver solver;
        // The solution overwrites s's right-hand side before it is copied out, so the caller has
        // to write a new one (step_rhs or theta_rhs) before the next solve. x is not read on this
        // path.
        solver.mumps_compute(mumps_); // in place in the matrix's rhs
        std::copy_n(s_->rhs, s_->dim, x);
        return;
    }
    // Restoring must come before the solve, since the previous one may have left scaled values in
    // the matrix.
    port_->restore();
    port_->solve(x);
}

} // namespace planix::magnetic

namespace planix::magnetic {

bool has_driven_conductors(const Fem2d_Sys* sys)
{
    return driven_conductors(sys) != nullptr;
}

void refuse_driven_conductors(const Fem2d_Sys* sys, const char* steps)
{
    // The exception names the domain of the first conductor in the list; the others are not
    // mentioned.
    if (const fem2d_Circuit* c = driven_conductors(sys))
        throw yException2D(kUnavailableType, kUnavailableCode, kDrivenConductor, c->domain_id,
                           steps);
}

void conductors_at_rest(const Fem2d_Sys* sys, Fem_Matrix* a, Fem_Matrix* work)
{
    for (const fem2d_Circuit* c = driven_conductors(sys); c; c = c->next) {
        const int k = c->dof_number;
        // A conductor whose unknown lies outside the matrix has no row to treat and is passed
        // over.
        if (k < 0 || k >= a->dim)
            continue;
        // The load has to be read before row k is cleared below. With a load of 8 and M(k, k) = 4
        // the current is 2, and a field row with M(r, k) = -1 then gains 2 on its right-hand side.
        const double current = current_at_rest(*c, conductivity_at(a, k, k), work->rhs[k]);
        conductivity_column(a, k, [&](int r, double m) { work->rhs[r] -= m * current; });
        // A diagonal of 1 with a zero load pins the conductor's unknown to zero at rest. The
        // changes go to work alone; a keeps its matrix and loads for the time steps.
        set_first_diagonal(work, k, 1.0);
        work->rhs[k] = 0.0;
    }
}

void conductors_at_rest_by_columns(const Fem2d_Sys* sys, int n, double* rhs,
                                   const std::function<void(int, double*)>& column)
{
    std::vector<double> m(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    for (const fem2d_Circuit* c = driven_conductors(sys); c; c = c->next) {
        const int k = c->dof_number;
        if (k < 0 || k >= n)
            continue;
        // The buffer is reused for the next conductor without clearing, so the callback must write
        // all n entries, zeros included.
        column(k, m.data());
        const double current = current_at_rest(*c, m[static_cast<std::size_t>(k)], rhs[k]);
        for (int r = 0; r < n; ++r)
            if (r != k && m[static_cast<std::size_t>(r)] != 0.0)
                rhs[r] -= m[static_cast<std::size_t>(r)] * current;
        // Cleared last, as the current was computed from this entry. The matrix itself is not
        // touched here, unlike in conductors_at_rest.
        rhs[k] = 0.0;
    }
}

void map_driven_conductors(const Fem2d_Sys* sys, const Fem2d_Mesh* mesh, const double* x,
                           fem2d_Solution* s, double t)
{
    // A record without circuit values has nowhere to store the unknowns, so nothing is printed for
    // it either.
    if (!s->circuit_values)
        return;
    const fem2d_Solution* previous = s->linked;
    for (const fem2d_Circuit* c = driven_conductors(sys); c; c = c->next) {
        if (c->dof_number < 0)
            continue;
        s->circuit_values[c->index] = x[c->dof_number];
        // The value is stored even when no voltage can be formed: the first record has no
        // predecessor, and a step that is not positive would spoil the quotient.
        if (!previous || !previous->circuit_values || !(sys->time_step > 0.0))
            continue;
        const fem2d_Domain* d = mesh->domains->get_domain_by_id(c->domain_id);
        const double T = d && d->source_direction < 0.0 ? -1.0 : 1.0;
        // The unknown is a time integral, so its change over the step divided by the step length
        // is the mean voltage; dividing by the mesh unit makes it per metre. From 0.001 to 0.003
        // in 0.01 s with unit 0.001 this is 0.002 / 0.01 / 0.001 = 200 V/m, or -200 when the
        // source direction is negative.
        const double u = T * (s->circuit_values[c->index] - previous->circuit_values[c->index]) /
                         sys->time_step / mesh->unit;
        std::printf(kConductorVoltage, c->name() ? c->name() : "", c->domain_id, u, t);
    }
}

} // namespace planix::magnetic

namespace planix::magnetic {

void solve_remeshed_step(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* x, double tolerance,
                         int iterations, const char* message)
{
    // Option 0 already means MUMPS inside solve_at_tolerance, so both cases can share that call.
    // Below this branch the direct solver is used whatever the option, and tolerance, iterations
    // and message are ignored.
    if (!sys->use_direct_solver || sys->sys_option == 0) {
        solve_at_tolerance(sys, matrix, x, tolerance, iterations, message);
        return;
    }
    fem_MSolver solver;
    if (const int status = solver.Mumpsolver(matrix, x, 0, nullptr); status != 0)
        throw ySolveFailure("the linear solve", "status " + std::to_string(status), status);
    ydetail::require_finite(x, matrix->dim, "the solution of the linear solve");
}

namespace {

int domain_count(const fem2d_DomainGroup* g)
{
    // A missing group counts as empty, so the refusals in remesh_plan cover it without a separate
    // null check.
    return g ? static_cast<int>(g->domains.size()) : 0;
}

} // namespace

RemeshPlan remesh_plan(const fem2d_Motion& m, bool one_moving_when_nonlinear, const char* solver)
{
    constexpr int kRefusedType = 11;
    constexpr int kRefusedCode = 25;
    const fem2d_DomainGroupList* groups = m.domain_groups;
    const fem2d_DomainGroup* moving = groups ? groups->get_grp_by_id(0) : nullptr;
    const fem2d_DomainGroup* band = groups ? groups->get_grp_by_id(2) : nullptr;
    if (domain_count(band) != 1)
        throw yException2D(
            kRefusedType, kRefusedCode,
            "%s: a remeshing motion needs exactly one domain next to its moving part; it has %d",
            solver, domain_count(band));
    if (one_moving_when_nonlinear && domain_count(moving) != 1)
        throw yException2D(
            kRefusedType, kRefusedCode,
            "%s: a nonlinear remeshing motion needs exactly one moving domain; it has %d", solver,
            domain_count(moving));
    if (!m.is_translation())
        throw yException2D(kRefusedType, kRefusedCode,
                           "%s: only a translation is remeshed step by step, motion %d is not one",
                           solver, m.kind);
    RemeshPlan plan;
    // The count check above guarantees that band exists and has a front element.
    plan.region = band->domains.front()->id;
    for (const fem2d_Domain* d : moving->domains)
        plan.moving.push_back(d->id);
    return plan;
}

bool group_numbering(fem2d_DomainGroupList& groups, Fem2d_Mesh* mesh, fem2d_DofList& list,
                     TriangleNumbers& out)
{
    int included = 0;
    // This count is the yardstick for the final test: every triangle that is not excluded should
    // turn up once.
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        included += !t->excluded;
    const planix_detail::GatherOptions options{0, 0, true, nullptr, nullptr};
    planix_detail::LocalDofs local;
    for (fem2d_DomainGroup* g = groups.head; g; g = g->next) {
        if (!g->dofs || !g->dofs->global_map || !g->mtx)
            continue;
        const int n = g->dofs->num_dofs();
        const int* map = g->dofs->global_map;
        // The points must carry this group's own numbers while its triangles are gathered, because
        // map is indexed by them.
        g->redirect_to_grpdofs(mesh);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            if (t->excluded || !t->domain || !g->contains_domain(t->domain))
                continue;
            planix_detail::gather_local_dofs(t, options, local);
            // Each triangle appends one pointer, three numbers and three factors, so triangle i
            // owns positions 3i to 3i + 2: triangle 2 has 6, 7 and 8. out is not cleared here, so
            // it should arrive empty.
            out.triangles.push_back(t);
            for (int i = 0; i < 3; ++i) {
                const int k = local.number[i];
                // Group numbers outside 0..n-1, the negative ones of fixed points among them,
                // become -1 and never index the map.
                out.numbers.push_back(k >= 0 && k < n ? map[k] : -1);
                out.factors.push_back(local.factor[i]);
            }
        }
    }
    groups.redirect_to_global_dof(list);
    // A copy is sorted, since reordering out.triangles would break its match with numbers and
    // factors.
    std::vector<fem2d_Triangle*> sorted = out.triangles;
    std::sort(sorted.begin(), sorted.end());
    // Both tests are needed: with three included triangles A, B and C, a list A, A, B has the
    // right length but misses C, and only the search for equal neighbours shows it. On false, out
    // still holds what was gathered.
    return static_cast<int>(sorted.size()) == included &&
           std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

} // namespace planix::magnetic
