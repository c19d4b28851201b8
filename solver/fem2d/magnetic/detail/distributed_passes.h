// The linear and Newton passes of the static vector-potential road under
// mpirun, assembled by every rank for its own triangles (Corvex's
// fem_DistributedSystem). Rank 0 keeps the records: once per solve it packs
// each rank's contiguous block of triangles (equation numbers, periodic
// factors, point numbers, corners); per pass it computes each triangle's
// stiffness scale and Newton coefficient from the regions' materials and
// B-H curves (the curves and the reluctivity tables they fill stay on rank
// 0), its own right-hand side of sources and fixed values with the
// kernels of today (the load as the caller's set-up forms it: the
// explicit update of time-driven or motor sources, or the element loads at
// a time), and broadcasts the scales with the nodal solution.
// Every rank forms the P1 stiffness s K and the Newton term xn / area g g^T
// (g = K u) of its triangles; the pattern and MUMPS's analysis are kept
// over the passes. The Newton steps of the transient vector potential on a
// fixed mesh take the same passes with each triangle's eddy-current mass
// (theta J + M / dt, rank 0 summing the histories) and a current-driven
// conductor's couplings to its unknown w and w's diagonal in M; its
// current load stays in rank 0's sources. A scalar formulation's steps
// (the transient heat's) take the caller's stiffness scales and mass
// coefficients. Problems this does not serve run on rank 0 as before.
#pragma once

#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem2d_Triangle;
class fem2d_matrix_equation;
class fem_DistributedSystem;

namespace planix::magnetic {

// The passes' kernel number among the libraries'.
inline constexpr int kPassKernel = 2001;

// How rank 0 forms a pass's load: by the sources' explicit update at time
// (the set-ups' rhs_update, the element loads left out), or by the element
// loads at time (-1: as they stand).
struct PassSources {
    bool explicit_update = false;
    double time = -1.0;
};

// The load of pass s (1: the linear pass) of the plain set-up at the
// formulation's time: the explicit update at the motor's time of its
// rotor and current angles, or of time-dependent sources at time, else
// the element loads as they stand; a Newton pass always the explicit one.
PassSources setup_sources(const Fem2d_Sys& sys, double time, int s);
// The time of the motor's sources: its electrical and rotor angles plus
// offset electrical degrees at 50 Hz.
double motor_time(const Fem2d_Sys& sys, double offset);

// Triangles in the order they are spread, each with its three equation
// numbers (< 0 fixed) and periodic factors in the system's numbering: the
// numbering of a caller whose points do not carry the global numbers (the
// domain groups of a remeshed step, mapped through their global maps).
struct TriangleNumbers {
    std::vector<fem2d_Triangle*> triangles;
    std::vector<int> numbers;    // 3 per triangle
    std::vector<double> factors; // 3 per triangle
};

class DistributedPasses {
public:
    // Whether the static passes of sys on mesh (numbered in list) are
    // spread over the ranks: several serving ranks, a system above the
    // shared threshold, a direct MUMPS solve, P1 nodal unknowns on
    // isotropic regions (planar, or the axisymmetric flux function), no
    // Lorentz term. transient: the problem's own steps (the remeshed ones)
    // rather than a static solve.
    static bool applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh, const fem2d_DofList& list,
                        bool mumps, bool transient = false);

    DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool verbose);
    // Those passes' blocks packed anew from the mesh as it stands (a moving
    // band's position; the numbering kept), the MUMPS instance kept.
    void respread(bool verbose);
    // The passes of the Newton steps of the transient vector potential on a
    // fixed mesh: every triangle also carries its eddy-current mass
    // coefficient as conductivity's assembly takes it and, when sys has
    // current-driven conductors, its conductor unknown and direction (M
    // then holds w's couplings and diagonal). solve serves the static
    // level, solve_step and conductivity_product the steps.
    DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                      fem2d_matrix_equation& conductivity, bool verbose);
    // The steps' blocks packed anew from the mesh as it stands (a moving
    // band's position; the numbering kept), the mass coefficients as
    // conductivity's assembly takes them; the MUMPS instance stays.
    void respread(fem2d_matrix_equation& conductivity, bool verbose);
    // The steps of a scalar formulation's time term on the points'
    // numbering: every included triangle (mesh order) carries the caller's
    // mass coefficient. solve_scaled and conductivity_product serve them.
    DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                      std::vector<double> mass, bool verbose);
    // The passes of numbering's triangles (those applies() counted) on the
    // caller's numbering; solve_linear and solve_newton serve it.
    DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                      const TriangleNumbers& numbering, bool verbose);
    // The same passes on numbering's triangles of a new mesh (a remeshed
    // step) with the MUMPS instance kept: the analysis runs again only when
    // the pattern changed. Only for passes made on a caller's numbering.
    void respread(const TriangleNumbers& numbering, bool verbose);
    // The linear transient steps on a caller's numbering (a remeshed
    // step's): numbering's triangles also carry their eddy-current mass
    // coefficients as conductivity's assembly takes them; solve_linear_step
    // and conductivity_product serve them.
    DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                      const TriangleNumbers& numbering, fem2d_matrix_equation& conductivity,
                      bool verbose);
    // Those steps' blocks on numbering's triangles of a new mesh, the
    // MUMPS instance kept.
    void respread(const TriangleNumbers& numbering, fem2d_matrix_equation& conductivity,
                  bool verbose);
    // MUMPS analyses run so far.
    int analyses() const;
    // Whether a fixed corner of the passes' triangles holds a value other
    // than 0 in the mesh's nodal solution: a right-hand side formed without
    // the fixed values' lift (solve_linear's, solve_frozen's) then misses it.
    bool lifts_fixed_values() const;
    ~DistributedPasses();
    DistributedPasses(const DistributedPasses&) = delete;
    DistributedPasses& operator=(const DistributedPasses&) = delete;

    // Pass 1 (linear) or a Newton pass >= 2 about the mesh's nodal
    // solution, with the solution's sample as the set-up has it, and the
    // load of sources; the solution (list.num_dofs() values) into out, and
    // rank 0's load into load when given. A failed solve throws
    // ySolveFailure, as the solver front end does.
    void solve(int pass, const PassSources& sources, int sample, double* out,
               double* load = nullptr);
    // The field-circuit's first Newton pass: pass 1 with the nonlinear
    // regions at their curves' secant at the mesh's nodal solution (every
    // other region at its material's own) and the loads as they stand.
    void solve_at_curves(double* out);
    // out = A^-1 rhs in the factors of the last solve (rank 0's whole
    // right-hand side, list.num_dofs() values). A failed solve, or none
    // before, throws ySolveFailure.
    void substitute(const double* rhs, double* out);
    // The linear pass with rank 0's right-hand side as the caller formed it
    // (list.num_dofs() values: the remeshed steps' group blocks, an
    // extraction's first port); substitute solves the later ports.
    void solve_linear(const double* rhs, double* out);
    // The linear pass on frozen permeabilities, as the nonlinear assembly's
    // first pass takes them (a frozen triangle of a nonlinear region at its
    // table's sample, every other at its material's own), with rank 0's
    // right-hand side as the caller formed it and the ranks' lift of the
    // fixed values (in the frozen stiffness, as the assembly lifts them);
    // substitute solves again.
    void solve_frozen(int sample, const double* rhs, double* out);
    // A linear pass of the same point stiffness with the caller's scale of
    // every spread triangle (a scalar formulation's: s K, as the nodal
    // assembly's one-material road forms it) and rank 0's right-hand side;
    // with a rate, the step s K + rate M of blocks that carry the mass; with
    // edge weights (three per triangle, fem2d_matrix_equation::
    // nodal_convection_weights), the edge terms in K too; with a metric (two
    // weights per triangle, fem2d_matrix_equation::
    // nodal_point_stiffness_scales'), the tensor form's K.
    void solve_scaled(const std::vector<double>& scales, const double* rhs, double* out,
                      double rate = 0.0, const std::vector<double>& edge_weights = {},
                      const std::vector<double>& metric = {});
    // y = K x of the same point stiffness at the caller's scales (one per
    // spread triangle), the fixed columns left out.
    void scaled_product(const std::vector<double>& scales, const double* x, double* y);
    // A Newton pass of that point stiffness on the points' numbering: the
    // caller's scale s and Newton coefficient xn of every spread triangle
    // (a scalar formulation's working points), s K + xn / area g g^T about
    // the nodal solution u by point id (g = s K u), -g added to rank 0's
    // rhs (its loads, no lift of fixed values); with a metric (as
    // solve_scaled's), the tensor form's K.
    void solve_scaled_newton(const std::vector<double>& scales, const std::vector<double>& xn,
                             const double* u, const double* rhs, double* out,
                             const std::vector<double>& metric = {});
    // The linear step theta K + rate M (rate 0: the static level) with rank
    // 0's right-hand side as the caller formed it (the steps on a caller's
    // numbering).
    void solve_linear_step(double theta, double rate, const double* rhs, double* out);
    // Newton pass >= 2 about the unknowns x (the list's numbering; the
    // fixed corners as the mesh held them when spread, as the groups'
    // blocks lifted them; the working points at the mesh's nodal solution,
    // sample as in solve) with rank 0's sources as the caller formed them
    // (no lift of fixed values: the kernels' residual counts them). On the
    // points' numbering x is not read: the residual is the mesh's nodal
    // solution's too.
    void solve_newton(int pass, const double* sources, const double* x, int sample, double* out);
    // A pass of the transient vector potential (the steps' blocks only):
    // theta J dx + rate M dx = history - theta K(x) x - theta rate M x about
    // the mesh's nodal solution (x the unknowns it maps, sample as in
    // solve): J the Newton matrix of pass >= 2, or in pass 1 the materials'
    // own stiffness without Newton term (the start of a static level, the
    // residual then the fixed values' lift). history: a step's M x_prev /
    // dt + theta f(t) (rate 1 / dt), the static level's f(0) (rate 0, after
    // conductors_at_rest; a driven conductor's diagonal then holds M(k, k),
    // its right-hand side 0); dx into out. On a caller's numbering (pass >=
    // 2) the corners' values come from x, as in solve_newton, and history
    // holds the sources without the fixed values' lift.
    void solve_step(int pass, double theta, double rate, const double* history, const double* x,
                    int sample, double* out);
    // y = M x (the steps' blocks only).
    void conductivity_product(const double* x, double* y);
    // The static level's load rhs (n entries, the sources at t = 0) of the
    // driven conductors, as conductors_at_rest makes rank 0's: each
    // conductor's column of M from the product M e_k (the steps' passes only).
    void conductors_at_rest(double* rhs);

private:
    // The included triangles' areas and the nodal length; the blocks packed
    // from numbering (null: the points' own numbers).
    void spread(const TriangleNumbers* numbering, bool verbose);
    // The linear pass's header and stiffness scales at the length unit;
    // with at_curves, the secants of its nodal solution instead; with a
    // frozen sample >= 0, the frozen permeabilities at that sample.
    std::vector<double> linear_values(double unit, const fem2d_matrix_equation* at_curves = nullptr,
                                      int frozen = -1) const;
    // A Newton pass's header, stiffness scales, nodal solution and Newton
    // coefficients at equation's nodal solution (sample as in solve), the
    // numbered corners' values taken from x when given.
    std::vector<double> newton_values(const fem2d_matrix_equation& equation, int sample,
                                      const double* x) const;
    // Solves with the pass values and rank 0's right-hand side.
    void solve_values(const std::vector<double>& values, const double* rhs, double* out);
    // values followed by (theta, rate, delta) when the blocks carry the
    // mass: delta 1 in a static pass (rate 0), else 0.
    std::vector<double> with_step(std::vector<double> values, double theta, double rate) const;
    // A linear pass's values as the Newton pass (no Newton term) whose
    // residual lifts the fixed values.
    std::vector<double> with_fixed_lift(std::vector<double> values) const;

    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    fem2d_DofList& list_;
    std::vector<fem2d_Triangle*> triangles_; // the included triangles, in mesh order
    std::vector<int> numbers_;               // a caller's numbering: 3 per triangle
    std::vector<double> factors_;
    std::vector<double> fixed_; // its fixed corners' values when spread
    int n_points_ = 0;          // nodal array length (largest point id + 1)
    std::unique_ptr<fem_DistributedSystem> system_;
    bool own_numbering_ = true; // the points carry the list's numbers
    bool stepping_ = false;     // the blocks carry the mass coefficients
    std::vector<double> mass_;  // their mass coefficients, by triangle
    bool conductors_ = false;   // and their driven conductors
};

} // namespace planix::magnetic
