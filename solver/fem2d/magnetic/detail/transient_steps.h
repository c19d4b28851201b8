// Steps shared by the magnetodynamic transient roads: the assembly of the
// two value sets of a step (reluctivity K in the first, conductivity M in
// the second), the sources at a time, the backward-Euler step matrix
// theta K + M/dt on A's pattern and its solver, which factorises once and
// then only substitutes while the matrix stays the same.
#pragma once

#include <cmumps_c.h>
#include <dmumps_c.h>

#include <functional>
#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_DomainGroupList;
class fem2d_Motion;
class fem2d_Solution;
class fem2d_matrix_equation;

namespace planix_circuits {
class PortSolve;
}

namespace planix::magnetic {

struct TriangleNumbers;

// Steps of a time road need a positive time step: throws yException2D
// (kTimeStepType, kTimeStepCode) naming dt when steps > 0 and dt is not.
inline constexpr int kTimeStepType = 4;
inline constexpr int kTimeStepCode = 5;
void require_time_step(int steps, double dt);

// The first motion when it moves the mesh on a band (the system's motion
// list enabled, no velocity term), else null.
fem2d_Motion* band_motion(const Fem2d_Sys* sys);
// The move of one time step: the speed times dt (degrees for a rotation,
// model units for a translation), else the motion's fixed step.
double band_step(const fem2d_Motion& m, double dt);
// Where level 0 stands: a rotation's initial angle (as the replay of a
// stored step places it), a translation's start.
double start_move(const fem2d_Motion& m);
// The band set up for the steps (the system's moving_band flag on). A
// dynamically eccentric rotor is shifted off the centre before the set-up
// and turns about the centre with the band; the guard shifts it back when
// the steps end. (A statically eccentric rotor is shifted after each turn
// and back before each undo: eccentric_turn.)
class BandSetup {
public:
    BandSetup(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* m);
    ~BandSetup();
    BandSetup(const BandSetup&) = delete;
    BandSetup& operator=(const BandSetup&) = delete;

private:
    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    fem2d_Motion* motion_;
    bool shifted_ = false;
};
// Puts the system's storage option, problem type and formulation back as
// they were when the guard was made: a road changes them for its steps
// and leaves the caller's system as it found it on every way out.
class SystemSettings {
public:
    explicit SystemSettings(Fem2d_Sys* sys);
    ~SystemSettings();
    SystemSettings(const SystemSettings&) = delete;
    SystemSettings& operator=(const SystemSettings&) = delete;

private:
    Fem2d_Sys* sys_;
    int sys_option_;
    int problem_type_;
    int formulation_;
};
// The rotor of a statically eccentric rotation shifted off the centre
// (sign +1, after a turn) or back (-1, before its undo); nothing otherwise.
void eccentric_turn(const Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* m, int sign);

// Current-driven eddy-current conductors (the circuits the reader made for
// a Current on an eddy-current domain): each has one unknown w, the time
// integral of its voltage per length, in the linear steps on a fixed mesh.
// True when the system has any.
bool has_driven_conductors(const Fem2d_Sys* sys);
// Throws yException2D (11, 0) "... a current-driven eddy-current conductor
// in <steps> is not available in this build" when the system has any.
void refuse_driven_conductors(const Fem2d_Sys* sys, const char* steps);
// The static level 0 of a system with driven conductors: the static work
// matrix (a copy of a's first set and right-hand side) gets, for each
// conductor row k, its current spread as the direct-current density over
// the conductor (the field rows take -M(p,k) rhs(k) / M(k,k), M the second
// set of a) and w = 0 (row k: 1 on the diagonal, 0 on the right).
void conductors_at_rest(const Fem2d_Sys* sys, Fem_Matrix* a, Fem_Matrix* work);
// The same right-hand side for the steps the ranks assemble: rhs (n
// entries) changed in place, column(k, m) filling m (n entries) with
// column k of M; the conductor's diagonal is the caller's.
void conductors_at_rest_by_columns(const Fem2d_Sys* sys, int n, double* rhs,
                                   const std::function<void(int, double*)>& column);
// The conductors' unknowns of x into the record's circuit values (by the
// circuit's index); prints each conductor's voltage per length over the
// step from the previous record (when there is one) at time t.
void map_driven_conductors(const Fem2d_Sys* sys, const Fem2d_Mesh* mesh, const double* x,
                           fem2d_Solution* s, double t);

// Progress of step k of n: "Solving for the k/n time step" at position
// (k - 1)·95/n + 5, then the cancel query; true when the host cancelled.
bool step_checkpoint(const Fem2d_Sys* sys, int k, int n);

// Newton passes pass(1), pass(2), ... (each returns its error) until an
// error falls below tolerance or cap passes ran; every pass is reported to
// the host's progress. A missed tolerance prints the "Warning:" line of
// step and leaves the run going. Returns the passes run.
int newton_iterations(const Fem2d_Sys* sys, const std::function<double(int)>& pass, int step,
                      int cap, double tolerance);

// For the steps that the ranks assemble: sets the Dirichlet values into the
// current nodal array (the solutions reset) and sizes a as a right-hand
// side of the list's order without entries. The returned assembly object
// (K with M in the second set, pointing at a) forms the sources and the
// conductivity's mass coefficients.
std::unique_ptr<fem2d_matrix_equation> spread_step_sources(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                           Fem_Matrix* a, fem2d_DofList& list);
// Sizes a for the list in the system's storage (symmetric: the upper
// entries apart from the diagonal), sets the Dirichlet values into the
// current nodal array and assembles K and M, with the velocity term of
// the moving conductors in K when the system has one (coordinate storage
// then, the term being unsymmetric). a's right-hand side then
// holds only the lift of the fixed values, which is copied into lift. The
// returned assembly object updates the sources later; it points at a.
std::unique_ptr<fem2d_matrix_equation> assemble_step_sets(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                          Fem_Matrix* a, fem2d_DofList& list,
                                                          std::vector<double>& lift);
// a.rhs = lift + the sources at t.
void sources_at(fem2d_matrix_equation& equation, Fem_Matrix* a, const std::vector<double>& lift,
                double t);

// s takes a's pattern (storage form included) with its own values.
void size_like(const Fem_Matrix* a, Fem_Matrix* s);
// s = theta·(first set of a) + (second set of a)/dt, diagonal included.
void step_values(const Fem_Matrix* a, Fem_Matrix* s, double theta, double dt);
// s.rhs = history/dt + theta·(a's right-hand side): history = M x(n).
void step_rhs(const Fem_Matrix* a, const double* history, double theta, double dt, Fem_Matrix* s);
// s.rhs = history/dt + theta b(n+1) + (1 - theta) (b(n) - K x(n)):
// history = M x(n), b(n+1) a's right-hand side, kx = K x(n).
void theta_rhs(const Fem_Matrix* a, const double* history, const double* previous_rhs,
               const double* kx, double theta, double dt, Fem_Matrix* s);
// y = M x with M the second set of a, in a's storage.
void conductivity_product(Fem_Matrix* a, const double* x, double* y);
// y = K x with K the first set of a, in a's storage.
void stiffness_product(Fem_Matrix* a, const double* x, double* y);
// y = M x over the leading block of nm rows and columns (rows at or
// above nm untouched), M the second set of a in a's storage.
void leading_conductivity_product(const Fem_Matrix* a, const double* x, int nm, double* y);
// M(r, c) of a's second set; 0 when a holds no such entry.
double conductivity_at(const Fem_Matrix* a, int r, int c);
// True when b's rows and columns are a's, entry by entry.
bool same_pattern(const Fem_Matrix* a, const Fem_Matrix* b);
// " row=%d, x_=%e, time=%f" for the first non-zero unknown.
void print_first_nonzero(const double* x, int n, double t);

// x = matrix^-1 rhs: MUMPS under coordinate storage, else SSOR-CG at
// tolerance within iterations steps, the host's progress passed when the
// system has a context (message, when given, sent to it first).
void solve_at_tolerance(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* x, double tolerance,
                        int iterations, const char* message);

// The linear solve of a remeshed step: MUMPS when the problem chose the
// direct solver (in every storage: an iterative solve to the remesh
// drivers' tolerance leaves virtual-work forces several per cent off),
// else solve_at_tolerance.
void solve_remeshed_step(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* x, double tolerance,
                         int iterations, const char* message);

// What a remeshing motion remeshes: the single domain of its group 2 and
// the moving domains of its group 0. solver names the solver in the
// refusals, yException2D (11, 25): group 2 without exactly one domain, a
// nonlinear problem (when one_moving_when_nonlinear) with more than one
// moving domain, a motion that is no translation.
struct RemeshPlan {
    int region = -1;
    std::vector<int> moving;
};
RemeshPlan remesh_plan(const fem2d_Motion& m, bool one_moving_when_nonlinear, const char* solver);

// Every included triangle of a remeshed step numbered as its group's block
// enters the global system (its points' group numbers through the group's
// global map, fixed ones kept fixed) into out. False (nothing to spread)
// when a triangle is in no group with a block, or in several. The points
// are left on the global list.
bool group_numbering(fem2d_DomainGroupList& groups, Fem2d_Mesh* mesh, fem2d_DofList& list,
                     TriangleNumbers& out);

// Newton passes over the domain groups' matrices into x (n = list's
// dofs, x already sized): pass 1 solves matrix, each later pass rebuilds
// the nonlinear groups, assembles the Newton system at x into a matrix of
// the list's pattern, hands it to time_term (when given) and solves it.
// After every pass x += dx, the mesh redirected to the global dofs, map()
// called, the error sum dx^2 / sum x^2 logged and printed; the passes end
// at cap or once the error falls below newton_tolerance.
struct GroupNewton {
    double tolerance = 1e-6; // of each linear solve
    int iterations = 10000;  // of each iterative linear solve
    int cap = 100;
    double newton_tolerance = 1e-4;
    bool remeshed = false; // linear solves by solve_remeshed_step
};
// The passes of a remeshed step (linear solves by solve_remeshed_step).
inline GroupNewton remeshed_group_newton(double tolerance, int iterations, int cap,
                                         double newton_tolerance)
{
    return GroupNewton{tolerance, iterations, cap, newton_tolerance, true};
}
void group_newton(const Fem2d_Sys* sys, Fem_Matrix* matrix, fem2d_DomainGroupList* groups,
                  fem2d_DofList& list, double* x, const GroupNewton& settings,
                  const std::function<void()>& map,
                  const std::function<void(Fem_Matrix*)>& time_term);
// The same passes (x += dx, map, error, lines, end) with each pass's
// increment from increment(k, dx) (dx: n zeros): a caller that assembles
// and solves pass k its own way.
void newton_passes(const Fem2d_Sys* sys, fem2d_DomainGroupList* groups, fem2d_DofList& list,
                   double* x, const GroupNewton& settings,
                   const std::function<void(int, double*)>& increment,
                   const std::function<void()>& map);

// Solves the step matrix for its own right-hand side. Coordinate storage
// and the direct setting (MUMPS) factorise here, once; the iterative
// settings get the assembled values back before each solve (most of them
// scale the matrix in place). The matrix must outlive the solver and keep
// its values and its rhs array.
class StepSolver {
public:
    StepSolver(const Fem2d_Sys* sys, Fem_Matrix* s);
    ~StepSolver();
    StepSolver(const StepSolver&) = delete;
    StepSolver& operator=(const StepSolver&) = delete;
    // x = S^-1 rhs (n doubles); x is also the start of an iterative solve.
    void solve(double* x);

private:
    Fem_Matrix* s_;
    std::unique_ptr<planix_circuits::PortSolve> port_;
    bool own_factors_ = false;
    DMUMPS_STRUC_C mumps_{};
};

} // namespace planix::magnetic
