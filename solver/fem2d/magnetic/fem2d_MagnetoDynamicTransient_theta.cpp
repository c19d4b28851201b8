// The theta-scheme e-oriented steps with force output: the Crank-Nicolson
// steps with the torque over time (one record per level, or every step in
// one record in coordinate storage), the steps of a levitating object whose
// mesh follows the force, the combination of a stiffness and a time term
// into one step matrix over a leading block of unknowns, and the tagged
// stretch of a mesh in y.
//
// The levitation steps use backward Euler (theta 1): the rows of the air
// carry no time term, and with theta 0.5 they only average the new and the
// old level. On a mesh that moves at every step that average alternates
// about the static field of the moved mesh and feeds a force that grows
// with the motion; theta 1 gives the air its static field at every level.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Energy.h"
#include "fem2d_Force.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_matrix_equation.h"
#include "yException2D.h"

#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/transient_steps.h"
#include "motion/detail/levitation_geometry.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace mag = planix::magnetic;

namespace {

constexpr const char* kSolvingMagnetoDynamicTransientTheta = "Solving matrix equation ...";
constexpr double kCrankNicolson = 0.5;
constexpr double kDefaultLevitationMass = 20.0; // kg per metre when the motion gives none
constexpr int kLevitationType = 11;
constexpr int kInvalidLevitation = 26;
constexpr int kStepMatrixType = 11;
constexpr int kStepMatrixCode = 27;
constexpr const char* kStepMatrixSize =
    "Magneto Dynamic Transient solver: the step matrix is not sized like K (%d rows)";

// The force domains' ids, owned.
struct ForceDomains {
    int n = 0;
    std::unique_ptr<int[]> ids;
    explicit ForceDomains(const Fem2d_Mesh* mesh)
    {
        int* raw = nullptr;
        mesh->domains->force_domain_ids(n, raw);
        ids.reset(raw);
    }
};

// The torque of the force domains about the origin, written over time to
// the torque file, which the owner closes on every way out.
class TorqueOverTime {
public:
    TorqueOverTime(Fem2d_Sys* sys, Fem2d_Mesh* mesh) : force_(sys, mesh), domains_(mesh)
    {
        double axis[2] = {0.0, 0.0};
        force_.set_axis(axis);
        force_.set_torque();
        force_.open_torque_file();
    }
    ~TorqueOverTime()
    {
        force_.close_torque_file();
        force_.nodal_force_delete();
    }
    TorqueOverTime(const TorqueOverTime&) = delete;
    TorqueOverTime& operator=(const TorqueOverTime&) = delete;

    void write(fem2d_Solution* solution, double t)
    {
        force_.solution = solution;
        force_.torque = 0.0;
        if (domains_.n > 0)
            force_.derivative_of_energy(domains_.n, domains_.ids.get());
        force_.write_torque_overtime(t);
    }

private:
    fem2d_Force force_;
    ForceDomains domains_;
};

// The force, speed and position files of a levitation run, closed by the
// owner on every way out.
class LevitationFiles {
public:
    explicit LevitationFiles(fem2d_Force& f) : f_(f)
    {
        f_.open_force_file();
        f_.open_speed_file();
        f_.open_position_file();
    }
    ~LevitationFiles()
    {
        f_.close_force_file();
        f_.close_speed_file();
        f_.close_position_file();
        f_.nodal_force_delete();
    }
    LevitationFiles(const LevitationFiles&) = delete;
    LevitationFiles& operator=(const LevitationFiles&) = delete;

private:
    fem2d_Force& f_;
};

// -(x - x_prev)/dt: the induced field of the last step.
std::vector<double> induced_field(const double* x, const std::vector<double>& previous, double dt)
{
    std::vector<double> e(previous.size());
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = -(x[i] - previous[i]) / dt;
    return e;
}

} // namespace

// Crank-Nicolson steps; the right-hand side of the new level keeps b(n) and
// K x(n) of the matrices the old level was solved with on a fixed mesh, and
// of the moved mesh's matrices with a band (the pattern is the same).
void fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation(fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    std::printf(" start solve linear equation.\n");
    theta = kCrankNicolson;
    mag::require_time_step(sys->num_time_steps, time_step);
    fem2d_Motion* m = mag::band_motion(sys);
    if (m && !m->is_rotation() && !m->is_translation())
        m = nullptr;
    std::unique_ptr<mag::BandSetup> band;
    if (m)
        band = std::make_unique<mag::BandSetup>(sys, mesh, m);
    number_unknowns(list);
    const int n = num_dofs;
    const int steps = sys->num_time_steps;
    const std::size_t size = static_cast<std::size_t>(n > 0 ? n : 1);
    std::vector<double> history(size, 0.0), kx(size, 0.0), b_old(size, 0.0), lift;
    TorqueOverTime torque(sys, mesh);
    double position = 0.0;

    planix_detail::OwnedMatrix a, s;
    auto equation = mag::assemble_step_sets(sys, mesh, a.get(), list, lift);
    mag::sources_at(*equation, a.get(), lift, 0.0);
    first_step(a.get());
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    solution->sample = 0;
    vector_potential_energy_integration();
    torque.write(solution, 0.0);
    std::printf("Start time iteration\n");
    if (steps <= 0)
        return end_levels();
    std::copy_n(a->rhs, n, b_old.begin());
    std::unique_ptr<mag::StepSolver> solver;
    for (int step = 1; step <= steps; ++step) {
        if (mag::step_checkpoint(sys, step, steps))
            break;
        append_level(true);
        BandUndo undo{*this};
        if (m && step > 1) {
            // the motion accumulates the moves: one step's move from the second step on
            move_band(m, list, mag::band_step(*m, time_step), position);
            undo.motion = m;
        }
        if (m) {
            // the matrices of the moved mesh; K x(n) and b(n) on it
            a.clear();
            equation = mag::assemble_step_sets(sys, mesh, a.get(), list, lift);
            mag::sources_at(*equation, a.get(), lift, (step - 1) * time_step);
            std::copy_n(a->rhs, n, b_old.begin());
            solver.reset();
        } else {
            equation->update_solution_pointers();
        }
        const double t = step * time_step;
        if (!solver) {
            s.clear();
            mag::size_like(a.get(), s.get());
            mag::step_values(a.get(), s.get(), theta, time_step);
            solver = std::make_unique<mag::StepSolver>(sys, s.get());
        }
        theta_step(a.get(), s.get(), *solver, equation.get(), lift,
                   {history.data(), kx.data(), b_old.data()}, t, step, false);
        solution->sample = step;
        torque.write(solution, t);
        if (m)
            solver.reset(); // the next step's band changes the matrix
    }
    end_levels();
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation_asymmetric(
    fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    std::printf(" start solve linear equation.\n");
    mag::require_time_step(sys->num_time_steps, time_step);
    const mag::SystemSettings settings(sys);
    sys->sys_option = 0; // coordinate storage for these steps
    TorqueOverTime torque(sys, mesh);
    number_unknowns(list);
    theta = kCrankNicolson;
    const int n = num_dofs;
    const int steps = sys->num_time_steps;
    const std::size_t size = static_cast<std::size_t>(n > 0 ? n : 1);
    std::vector<double> history(size, 0.0), kx(size, 0.0), b_old(size, 0.0), previous(size, 0.0),
        lift;

    planix_detail::OwnedMatrix a, c;
    const auto equation = mag::assemble_step_sets(sys, mesh, a.get(), list, lift);
    mag::sources_at(*equation, a.get(), lift, 0.0);
    first_step(a.get());
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    vector_potential_energy_integration();
    torque.write(solution, 0.0);
    std::printf("Start time iteration\n");
    if (steps <= 0)
        return;
    mag::size_like(a.get(), c.get());
    mag::step_values(a.get(), c.get(), theta, time_step);
    mag::StepSolver solver(sys, c.get());
    std::copy_n(a->rhs, n, b_old.begin());
    for (int step = 1; step <= steps; ++step) {
        if (mag::step_checkpoint(sys, step, steps))
            break;
        elapsed_time += time_step;
        std::copy_n(unknowns, n, previous.begin());
        const double t = step * time_step;
        theta_step(a.get(), c.get(), solver, equation.get(), lift,
                   {history.data(), kx.data(), b_old.data()}, t, step, true);
        torque.write(solution, t);
        const std::vector<double> e = induced_field(unknowns, previous, time_step);
        fem2d_MapSolution(sys, mesh).map_vector_potential(const_cast<double*>(e.data()), solution);
    }
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation_levitation(
    fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    std::printf(" start solve linear equation.\n");
    mag::require_time_step(sys->num_time_steps, time_step);
    std::vector<fem2d_Motion*> motions;
    if (sys->motion_list)
        for (fem2d_Motion* m = sys->motion_list->head; m; m = m->next)
            motions.push_back(m);
    if (motions.empty())
        throw yException2D(kLevitationType, kInvalidLevitation,
                           "Magneto Dynamic Transient solver: no levitation motion");
    for (const fem2d_Motion* m : motions)
        planix::motion::check_levitation_geometry(*m);
    const double mass =
        motions.front()->mass > 0.0 ? motions.front()->mass : kDefaultLevitationMass;
    // Backward Euler: see the file comment.
    theta = 1.0;
    number_unknowns(list);
    const int n = num_dofs;
    const int steps = sys->num_time_steps;
    const double unit = mesh->unit > 0.0 ? mesh->unit : 1.0;
    const std::size_t size = static_cast<std::size_t>(n > 0 ? n : 1);
    std::vector<double> history(size, 0.0), previous(size, 0.0), kx(size, 0.0), lift;
    fem2d_Force force(sys, mesh);
    const LevitationFiles files(force);
    const ForceDomains domains(mesh);

    planix_detail::OwnedMatrix a;
    auto equation = mag::assemble_step_sets(sys, mesh, a.get(), list, lift);
    mag::sources_at(*equation, a.get(), lift, 0.0); // the sources of t = 0 serve every step
    first_step(a.get());
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    solution->sample = 0;
    vector_potential_energy_integration();
    std::printf("Start time iteration\n");
    double displacement = 0.0; // metres
    for (int step = 0; step < steps; ++step) {
        if (mag::step_checkpoint(sys, step + 1, steps))
            break;
        if (step > 0) {
            const double dy = displacement / unit;
            motions.front()->clear_point_marks(sys->bndcd_list, mesh);
            for (fem2d_Motion* m : motions) {
                m->mark_levitation_points(sys->bndcd_list, mesh);
                m->move_levitation_points_bounded(mesh, dy);
            }
            motions.back()->move_levitation_points(mesh, dy);
            a.clear();
            equation = mag::assemble_step_sets(sys, mesh, a.get(), list, lift);
            mag::sources_at(*equation, a.get(), lift, 0.0);
        }
        std::copy_n(unknowns, n, previous.begin());
        const double t = (step + 1) * time_step;
        planix_detail::OwnedMatrix s;
        mag::size_like(a.get(), s.get());
        mag::step_values(a.get(), s.get(), theta, time_step);
        mag::StepSolver solver(sys, s.get());
        // The sources of t = 0 serve every step: b(n) = b(n+1) = a's own.
        theta_step(a.get(), s.get(), solver, nullptr, lift, {history.data(), kx.data(), a->rhs}, t,
                   step + 1, false);

        force.solution = solution;
        force.total_force_y = 0.0;
        if (domains.n > 0)
            force.derivative_of_energy(domains.n, domains.ids.get());
        force.calculate_displacement(&displacement, time_step, step, mass);
        force.write_force_overtime(t);
        force.write_speed_overtime(t);
        // where the object stands at t: the mesh's position plus this step's move
        force.write_position_overtime(t, motions.front()->initial_position * unit + displacement);
        std::printf("displacement: %f  mm\n", displacement * 1000.0);
        const std::vector<double> e = induced_field(unknowns, previous, time_step);
        fem2d_MapSolution(sys, mesh).map_vector_potential(const_cast<double*>(e.data()), solution);
    }
}

void fem2d_MagnetoDynamicTransient::theta_step(
    Fem_Matrix* a, Fem_Matrix* s, mag::StepSolver& solver, fem2d_matrix_equation* equation,
    const std::vector<double>& lift, const ThetaVectors& v, double t, int label, bool echo_solving)
{
    Fem2d_Sys* sys = system;
    const int n = num_dofs;
    std::printf("time=%f\n", t);
    mag::conductivity_product(a, unknowns, v.history);
    mag::stiffness_product(a, unknowns, v.kx);
    if (equation)
        mag::sources_at(*equation, a, lift, t);
    mag::theta_rhs(a, v.history, v.b_old, v.kx, theta, time_step, s);
    if (v.b_old != a->rhs)
        std::copy_n(a->rhs, n, v.b_old);
    planix::formulations::stage_message(sys, kSolvingMagnetoDynamicTransientTheta);
    if (echo_solving && sys->context && sys->progress)
        std::printf("%s\n", kSolvingMagnetoDynamicTransientTheta);
    solver.solve(unknowns);
    mag::print_first_nonzero(unknowns, n, t);
    std::printf(" step = %d\n", label);
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    vector_potential_energy_integration();
}

void fem2d_MagnetoDynamicTransient::generate_time_domain_matrix(Fem_Matrix* k, Fem_Matrix* a,
                                                                Fem_Matrix*& c, int nm)
{
    const int n = k->dim;
    if (!c || c->dim != n || c->size != k->size || !c->diagonal || !k->diagonal)
        throw yException2D(kStepMatrixType, kStepMatrixCode, kStepMatrixSize, n);
    nm = std::clamp(nm, 0, std::min(n, a->dim));
    std::vector<double> y(static_cast<std::size_t>(nm > 0 ? nm : 1), 0.0);
    mag::leading_conductivity_product(a, unknowns, nm, y.data());
    std::copy_n(k->row_start, n + 1, c->row_start);
    for (int i = 0; i < n; ++i) {
        c->diagonal[i] = theta * k->diagonal[i];
        c->rhs[i] = theta * k->rhs[i];
        if (i < nm) {
            c->diagonal[i] += a->diagonal2[i] / time_step;
            c->rhs[i] += theta * y[i] / time_step;
        }
    }
    for (int r = 0; r < n; ++r)
        for (int e = k->row_start[r]; e < k->row_start[r + 1]; ++e) {
            const int col = k->col_index[e];
            c->col_index[e] = col;
            c->terms[e] = theta * k->terms[e];
            if (r < nm && col < nm)
                c->terms[e] += mag::conductivity_at(a, r, col) / time_step;
        }
}

void fem2d_MagnetoDynamicTransient::update_mesh(double a, double b)
{
    // The stretched layers: each runs from a fixed line to a moving one at
    // position + offset.
    struct Layer {
        int tag;
        double offset, fixed;
        bool scale_from_fixed; // y measured from the fixed line, else from the moving one
    };
    constexpr Layer kLayers[] = {{3, 0.135, 0.155, true},
                                 {4, 0.105, 0.085, false},
                                 {5, 0.03, 0.05, true},
                                 {6, 0.0, -0.05, false}};
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->label == 2) {
            p->y += a;
            continue;
        }
        for (const Layer& l : kLayers) {
            if (p->label != l.tag)
                continue;
            const double c = b + l.offset;
            if (c == l.fixed)
                throw yException2D(kLevitationType, kInvalidLevitation,
                                   "Magneto Dynamic Transient solver: the layer of tag %d has no "
                                   "height at position %g",
                                   l.tag, b);
            if (l.scale_from_fixed)
                p->y = l.fixed + (c + a - l.fixed) * (p->y - l.fixed) / (c - l.fixed);
            else
                p->y = (c + a) + (l.fixed - (c + a)) * (p->y - c) / (l.fixed - c);
        }
    }
}
