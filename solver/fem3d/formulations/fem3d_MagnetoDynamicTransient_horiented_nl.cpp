// The nonlinear h-oriented steps of the transient magnetics: each time step
// (and the static state at time 0) is a relaxed fixed-point (Picard)
// iteration whose system is the linear step's, rebuilt with the secant
// permeabilities of the present iterate: (theta K + M(x) / dt) q =
// M(x) w / dt + theta (b(t_k) - b(t_(k-1))) / dt, x = (1 - g) x + g q, the
// relaxation g falling from 1 to 0.5 (0.2 at time 0) once the error stops
// halving. The error is the change of the field in the permeability norm.
// A step still above its tolerance after its last iteration is kept with
// a "Warning:" line. The static state may take Newton passes instead
// ("Solver" "nonlinear" "newton"): F(x) = M(x) x - b(0) over the field
// unknowns, the fixed-point passes' equations, with J = M(x) plus the
// static walk's tangent, x += dx; M(x) is assembled apart for F, so that
// the edge unknowns' rows (which the tangent walk leaves) have their
// residual too. Under mpirun, on the linear steps' conditions, every
// rank assembles its own tetrahedra with the secant permeabilities rank 0
// takes per pass (formulations/distributed/distributed_h_oriented_steps.*);
// rank 0 keeps b(t), the relaxation, the error and the records. The
// Newton passes are rank 0's alone, and say so.
#include "fem3d_MagnetoDynamicTransient.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Energy.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_matrix_equation.h"
#include "fem_MpiTeam.h"

#include "detail/system_flags.h"
#include "formulations/distributed/distributed_h_oriented_steps.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/h_oriented_numbering.h"
#include "formulations/steps/transient_steps.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kTwoSetsHorientedNl = 3;
constexpr int kNewton = 0;
constexpr int kFixedPoint = 1;
constexpr int kStepIterations = 10;
constexpr int kStaticIterations = 20;
constexpr double kStepTolerance = 1e-6;
constexpr double kStaticTolerance = 1e-7;
constexpr const char* kSolvingHorientedNl = "Solving matrix equation ...";
constexpr const char* kFixedPointLine = "Here use fixed-point iteration for nonlinear equation.\n";
constexpr const char* kNewtonLine = "Here use Newton iteration for the nonlinear static state.\n";
constexpr const char* kNewtonRankNote =
    "Note: the Newton passes of the h-oriented static state are "
    "assembled and solved on rank 0 alone (%d ranks).\n";
constexpr const char* kStaticWarning = "Warning: the %s iteration of the static state stopped "
                                       "after %d iterations at the error %e.\n";

// y = M x with the present pass's permeabilities.
using MassProduct = std::function<void(const double* x, double* y)>;

// The pass's M: the permeability set of A, or every rank's blocks.
MassProduct pass_mass(Fem_Matrix& a, vd::DistributedHOrientedSteps* spread)
{
    if (spread)
        return [spread](const double* x, double* y) { spread->mass_product(x, y); };
    return [&a](const double* x, double* y) { vd::conductivity_product(a, x, y); };
}

// The change from a to the new iterate b in the field they stand for:
// (a - b)^T M (a - b) / b^T M b with M the pass's permeability matrix (the
// unknowns of a field are not unique: edge values and potentials trade
// gradients, so their own sum of squares jumped between equal fields).
double relative_change(const MassProduct& mass, const std::vector<double>& x, const double* q,
                       int n)
{
    std::vector<double> d(static_cast<std::size_t>(n)), md(d), qv(q, q + n), mq(d);
    for (int i = 0; i < n; ++i)
        d[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] - q[i];
    mass(d.data(), md.data());
    mass(qv.data(), mq.data());
    double num = 0.0, den = 0.0;
    for (int i = 0; i < n; ++i) {
        num += d[static_cast<std::size_t>(i)] * md[static_cast<std::size_t>(i)];
        den += qv[static_cast<std::size_t>(i)] * mq[static_cast<std::size_t>(i)];
    }
    return den > 0.0 ? std::fabs(num) / den : (num != 0.0 ? 1.0 : 0.0);
}

// One relaxed fixed-point update: the change of the new iterate q against
// the last one x, the relaxation g dropped to `slow` once the change
// stagnates, the blend into the solution (then `map`) kept as the last
// iterate. Returns the change.
template <class Map>
double relaxed_update(const MassProduct& mass, std::vector<double>& x, const double* q,
                      double* solution, int n, double err, double& g, double slow, int k, Map map)
{
    const double change = relative_change(mass, x, q, n);
    if (g == 1.0 && std::fabs((err - change) / err) < 0.5)
        g = slow;
    for (int i = 0; i < n; ++i)
        solution[i] = (1.0 - g) * x[static_cast<std::size_t>(i)] + g * q[i];
    map();
    std::copy(solution, solution + n, x.begin());
    std::printf("iteration %d, error = %e\n", k, change);
    return change;
}

// A sized afresh with its two sets and the secant assembly at iteration k
// (the static form when ms), both right-hand sides cleared.
void assemble_secant(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix& a, fem3d_DofList& dofs, int k,
                     int nl_type, bool ms)
{
    a.matrix_clear();
    a.matrix2_clear();
    const int n = dofs.num_dofs;
    const int m = dofs.non_zero_entries - n;
    a.initiation(n, m);
    a.initiation2(n, m);
    a.symmetric = true;
    fem3d_matrix_equation equation(sys, mesh, &a, dofs, kTwoSetsHorientedNl);
    equation.set_nl_step(k);
    equation.set_nl_type(nl_type);
    if (ms)
        equation.h_oriented_non_linear_matrix_assembly_ms();
    else
        equation.h_oriented_non_linear_matrix_assembly();
    equation.elm_mtx_delete();
    std::fill(a.rhs, a.rhs + n, 0.0);
    std::fill(a.rhs2, a.rhs2 + n, 0.0);
}

// The static level's S on A's pattern: the field unknowns' block of M, the
// cut rows (from first) on M's first diagonal entry.
void static_values(const Fem_Matrix& a, Fem_Matrix& s, int first)
{
    for (int r = 0; r < a.dim; ++r) {
        s.diagonal[r] = r < first ? a.diagonal2[r] : a.diagonal2[0];
        for (int j = a.row_start[r]; j < a.row_start[r + 1]; ++j)
            s.terms[j] = a.col_index[j] < first && r < first ? a.terms2[j] : 0.0;
    }
}

// S afresh on A's pattern with the static level's values.
void static_system(const Fem_Matrix& a, Fem_Matrix& s, int first)
{
    s.matrix_clear();
    vd::size_like(a, s);
    static_values(a, s, first);
}

// rhs = b(0) - M(x) x over the field unknowns (A holds M(x) and b(0)), 0
// on the held rows; mx is scratch of A's size.
void static_residual(const MassProduct& mass, const Fem_Matrix& a, const double* x, int first,
                     std::vector<double>& mx, double* rhs)
{
    mass(x, mx.data());
    for (int r = 0; r < a.dim; ++r)
        rhs[r] = r < first ? a.rhs2[r] - mx[static_cast<std::size_t>(r)] : 0.0;
}

// The source term b(t) into A's second right-hand side (cleared first).
void source_term(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix& a, fem3d_DofList& dofs, double t)
{
    std::fill(a.rhs2, a.rhs2 + a.dim, 0.0);
    fem3d_matrix_equation equation(sys, mesh, dofs, &a, kTwoSetsHorientedNl);
    equation.edge_element_rhs_update_h_oriented(t);
}

} // namespace

void fem3d_MagnetoDynamicTransient::h_oriented_update_nl_equation(Fem_Matrix* a, Fem_Matrix* s,
                                                                  double* w, double* p,
                                                                  fem3d_DofList& dofs,
                                                                  int iteration, bool is_static)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const int n = num_dofs;
    std::vector<double> acc(static_cast<std::size_t>(n), 0.0);
    if (h_spread_)
        h_spread_->secant_pass(iteration, false);
    else
        assemble_secant(sys, mesh, *a, dofs, iteration, nl_type, false);
    update_e_src_coeff(sys, mesh, current_time - time_step);
    source_term(sys, mesh, *a, dofs, current_time - time_step);
    for (int r = 0; r < n; ++r)
        acc[static_cast<std::size_t>(r)] -= theta * a->rhs2[r] / time_step;
    update_e_src_coeff(sys, mesh, current_time);
    pass_mass(*a, h_spread_)(w, p);
    for (int r = 0; r < n; ++r)
        acc[static_cast<std::size_t>(r)] += p[r] / time_step;
    source_term(sys, mesh, *a, dofs, current_time);
    for (int r = 0; r < n; ++r)
        acc[static_cast<std::size_t>(r)] += theta * a->rhs2[r] / time_step;
    s->matrix_clear();
    vd::size_like(*a, *s);
    if (!is_static && !h_spread_)
        vd::step_values(*a, *s, theta, time_step);
    std::copy(acc.begin(), acc.end(), s->rhs);
}

void fem3d_MagnetoDynamicTransient::h_oriented_solve_nl_equation(Fem_Matrix* a, Fem_Matrix* s,
                                                                 double* w, double* p,
                                                                 fem3d_DofList& dofs)
{
    const int n = num_dofs;
    std::fill(solution, solution + n, 0.0);
    std::vector<double> x_old(solution, solution + n);
    nl_type = kFixedPoint;
    std::printf("%s", kFixedPointLine);
    line_search = 1;
    std::printf("nonlinear iteration=%d\n", 1);
    double err = 2.0, g = 1.0;
    int k = 1;
    for (; err >= kStepTolerance && k <= kStepIterations; ++k) {
        h_oriented_update_nl_equation(a, s, w, p, dofs, k, false);
        if (stage(kSolvingHorientedNl))
            return;
        const bool ok = solved(h_spread_ ? h_spread_->solve_step(theta, time_step, s->rhs, delta)
                                         : vd::solve_linear(fem3d_sys, s, delta));
        s->matrix_clear();
        if (!ok)
            return;
        err = relaxed_update(pass_mass(*a, h_spread_), x_old, delta, solution, n, err, g, 0.5, k,
                             [this] { map_with_sources(); });
    }
    if (err >= kStepTolerance)
        std::printf("Warning: the fixed-point iteration of the time %f stopped after %d iterations "
                    "at the error "
                    "%e.\n",
                    current_time, k - 1, err);
}

void fem3d_MagnetoDynamicTransient::h_oriented_solve_first_step_nl_equation(Fem_Matrix* a,
                                                                            Fem_Matrix* s,
                                                                            fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const int n = num_dofs;
    const int first = vd::field_unknowns(mesh);
    std::fill(solution, solution + n, 0.0);
    const bool newton = sys->sys_flags[vd::kNewtonStaticFlag];
    nl_type = newton ? kNewton : kFixedPoint;
    std::printf("%s", newton ? kNewtonLine : kFixedPointLine);
    if (const int ranks = fem_MpiTeam::world_size(); newton && ranks > 1)
        std::printf(kNewtonRankNote, ranks);
    std::printf("nonlinear iteration=%d\n", 1);
    if (newton)
        return h_oriented_static_newton(a, s, dofs);
    std::vector<double> x_old(solution, solution + n);
    double err = 2.0, g = 1.0;
    int k = 1;
    std::vector<int> cut_rows;
    for (int r = first; r < n; ++r)
        cut_rows.push_back(r);
    for (; err >= kStaticTolerance && k <= kStaticIterations; ++k) {
        if (h_spread_)
            h_spread_->secant_pass(k, true);
        else
            assemble_secant(sys, mesh, *a, dofs, k, nl_type, true);
        source_term(sys, mesh, *a, dofs, 0.0);
        s->matrix_clear();
        vd::size_like(*a, *s);
        if (!h_spread_)
            static_values(*a, *s, first);
        for (const int r : cut_rows)
            a->rhs[r] = a->rhs2[r] = 0.0;
        std::copy(a->rhs2, a->rhs2 + n, s->rhs);
        if (stage(kSolvingHorientedNl))
            return;
        const bool ok = solved(h_spread_ ? h_spread_->solve_static(cut_rows, s->rhs, delta)
                                         : vd::solve_linear(sys, s, delta));
        s->matrix_clear();
        if (!ok)
            return;
        err = relaxed_update(pass_mass(*a, h_spread_), x_old, delta, solution, n, err, g, 0.2, k,
                             [this] { map_with_sources(); });
    }
    if (err >= kStaticTolerance)
        std::printf(kStaticWarning, "fixed-point", k - 1, err);
}

void fem3d_MagnetoDynamicTransient::h_oriented_static_newton(Fem_Matrix* a, Fem_Matrix* s,
                                                             fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const int n = num_dofs;
    const int first = vd::field_unknowns(mesh);
    // Rank 0's own M(x), whatever the steps use.
    const MassProduct mass = pass_mass(*a, nullptr);
    std::vector<double> x_old(solution, solution + n), q(x_old), mx(x_old);
    double err = 2.0;
    int k = 1;
    for (; err >= kStaticTolerance && k <= kStaticIterations; ++k) {
        // S: the tangent pass's J from the second pass on (the first solves
        // M x = b(0)), then A = M(x) for F(x).
        if (k >= 2) {
            assemble_secant(sys, mesh, *a, dofs, k, kNewton, true);
            static_system(*a, *s, first);
        }
        assemble_secant(sys, mesh, *a, dofs, k, kFixedPoint, true);
        source_term(sys, mesh, *a, dofs, 0.0);
        if (k == 1)
            static_system(*a, *s, first);
        static_residual(mass, *a, solution, first, mx, s->rhs);
        if (stage(kSolvingHorientedNl))
            return;
        const bool ok = solved(vd::solve_linear(sys, s, delta));
        s->matrix_clear();
        if (!ok)
            return;
        for (int r = 0; r < n; ++r)
            q[static_cast<std::size_t>(r)] = solution[r] + delta[r];
        err = relative_change(mass, x_old, q.data(), n);
        std::copy(q.begin(), q.end(), solution);
        map_with_sources();
        x_old = q;
        std::printf("iteration %d, error = %e\n", k, err);
    }
    if (err >= kStaticTolerance)
        std::printf(kStaticWarning, "Newton", k - 1, err);
}

void fem3d_MagnetoDynamicTransient::h_oriented_solve_nl_transient_equation(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const int n = num_dofs;
    const int points = sys->num_time_steps;
    fem3d_Energy energies(sys, mesh, 8);
    energies.elm_mtx_allocation();
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    vd::OwnedMatrix a_owner, s_owner;
    Fem_Matrix& A = *a_owner.get();
    Fem_Matrix& S = *s_owner.get();
    // Spread, A holds only the two right-hand sides that b(t) fills.
    std::unique_ptr<vd::DistributedHOrientedSteps> spread;
    struct SpreadScope {
        vd::DistributedHOrientedSteps*& member;
        ~SpreadScope() { member = nullptr; }
    } spread_scope{h_spread_};
    if (n > 0 && vd::distributes_h_oriented_steps(*sys, *mesh, dofs)) {
        A.initiation(n, 0);
        A.initiation2(n, 0);
        spread = std::make_unique<vd::DistributedHOrientedSteps>(mesh, dofs, true);
        h_spread_ = spread.get();
    }
    update_e_src_coeff(sys, mesh, 0.0);
    delete[] delta;
    delete[] previous;
    delta = new double[std::max(n, 1)]();
    previous = new double[std::max(n, 1)]();
    std::vector<double> x_prev(static_cast<std::size_t>(n), 0.0), w(x_prev);
    theta = 1.0;
    std::fill(solution, solution + n, 0.0);
    first_record_ = sol;
    const fem3d_EdgeList* edges = mesh->edges;
    if (edges->source && vd::any_nonzero(edges->source, edges->count)) {
        if (initial_message(points))
            return close_records();
        std::printf(" solve_first_step_nl_equation.\n");
        h_oriented_solve_first_step_nl_equation(&A, &S, dofs);
        if (status_ != 0 || cancelled_)
            return close_records();
        if (points > 1)
            append_record();
        std::copy(solution, solution + n, x_prev.begin());
        std::fill(solution, solution + n, 0.0);
    }
    std::printf(" Start time iteration.\n");
    step_count = 0;
    double t = 0.0;
    for (int k = 1; k < points; ++k) {
        sol->set_id(k);
        time_step = sys->time_step;
        if (step_message(k, points))
            break;
        w = x_prev;
        t += time_step;
        current_time = t;
        h_oriented_solve_nl_equation(&A, &S, w.data(), x_prev.data(), dofs);
        if (status_ != 0 || cancelled_)
            break;
        vd::print_first_nonzero("x_", solution, n, t);
        energies.one_form_element_energy_integration(short{2}, 0.0, step_count, t - time_step);
        std::copy(solution, solution + n, x_prev.begin());
        if (k < points - 1)
            append_record();
        ++step_count;
        std::printf(" step = %d\n", step_count);
    }
    close_records();
}
