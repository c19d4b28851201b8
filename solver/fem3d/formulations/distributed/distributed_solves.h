// The linear 3-D solves under mpirun that every rank assembles for its own
// tetrahedra (Corvex's fem_DistributedSystem): the nodal scalar potential
// of electrostatics (and on its kernel the steady temperature) and the edge
// vector potential of magnetostatics, the transient heat's steps, the
// elastostatic displacements, the elastic transient's steps and the forced
// vibration. Rank 0
// keeps the records and numbers the unknowns as before; once per solve it
// packs each rank's contiguous block of elements (unknown numbers, matching
// factors, fixed values, corners, the material coefficient in SI, on the
// points the charge density and, on the edges, the current-density loads
// from the facet fluxes, the magnets' magnetisation and the impressed field
// intensity), and every rank forms the first-order stiffness of its block
// with the element matrix's formulas, the fixed values' columns moved to
// the right-hand side as the assembly does (the convection, radiation and
// impedance panels' facet terms too); rank 0 adds the nodal panels' loads.
// Problems these do not serve run on rank 0 as before: iterative or PARDISO
// solves, elements other than first-order tetrahedra, anisotropic
// coefficients (but the electrostatic and steady-current potentials'),
// expression or zero coefficients, and the loads and couplings the kernels
// do not form (impressed edge values, magnets in the eddy-current ladder and extraction,
// coils, cuts and links, circuit unknowns, boundary elements). The Newton passes of saturable
// domains are spread on the same conditions. So are the passes of the magnetic scalar potential
// (the linear one and the relaxed fixed-point ones of saturable domains), whose impressed fields
// (magnets, imposed H or B, the coils' source field) the kernel loads from the edges' sources. The
// transient steps, linear and the Newton passes of saturable domains, take the step matrices'
// blocks. The time-harmonic eddy currents (the e-oriented a-v form) take a complex system
// (fem_ComplexDistributedSystem) on the same conditions as the transient steps, linear and by the
// relaxed fixed-point passes of B-H domains; the static eddy currents of conductors moving with the
// Lorentz term a real unsymmetric one.
#pragma once

#include <complex>
#include <limits>
#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;
class fem3d_Element;
struct fem_ElementBlock;
class fem_ComplexDistributedSystem;
class fem_DistributedSystem;
class fem3d_matrix_equation;

namespace voluna::detail {

// The linear transient steps' kernel (DistributedTransientSteps).
inline constexpr int kTransientKernel = 3005;
// The transient heat's steps' kernel (DistributedHeatSteps): per
// tetrahedron four point unknowns; the corners, the points' factors and
// fixed values, the conductivity coefficient, the heat density, per facet
// h A, the ambient temperature and its three corners' local indices, and
// the heat capacity's coefficient. Pass values {a, r, g}: a (K +
// convection) + r C, g times the loads and the fixed corners' lift.
inline constexpr int kHeatStepKernel = 3013;
// Its radiating layout: each facet also carries its share eps A / 3 of the
// lumped radiation and its corners' places among the radiating
// temperatures (-1: a fixed corner). The pass values may go on with the
// ambient temperature and those temperatures, whose Newton step of sigma
// share (T^4 - T_amb^4) enters unweighted.
inline constexpr int kRadiatingHeatStepKernel = 3017;
// The static piezoelectricity's kernel: per tetrahedron sixteen unknowns
// (displacements 3 i + c, potentials 12 + i), the corners, the fixed values
// (displacements in mesh units, potentials in volts), the elasticity times
// L^2 (36 entries) and L.
inline constexpr int kPiezoKernel = 3019;
// The eddy-current ladder's real kernel on the eddy currents' blocks: pass
// values {alpha, beta} give alpha K + beta (M + C + S), no loads.
inline constexpr int kEddyLadderKernel = 3027;
// The electrostatic and steady-current potentials of anisotropic
// materials: the scalar kernel's reals (four point unknowns; corners,
// factors, fixed values, coefficient, density), then the tensor's
// diagonal, which weighs the gradients as the element matrix's metric
// does (an isotropic tetrahedron's: its coefficient three times, the
// coefficient slot then 1).
inline constexpr int kTensorKernel = 3022;
// The same with each tetrahedron's whole tensor (nine entries row by row;
// an isotropic one's coefficient on the diagonal) in place of its
// diagonal: a run whose tensors have entries off their diagonals.
inline constexpr int kFullTensorKernel = 3036;
// The linear vector potential of anisotropic permeabilities: the vector
// kernel's reals (six edge unknowns; corners, signs, fixed values,
// coefficient, orientation, four facet fluxes, magnetisation, impressed
// field), then the reluctivity tensor row by row (reciprocal_tensor; an
// isotropic tetrahedron's 1 / mu on the diagonal), the
// coefficient the length scale, as the element matrix's metric takes them.
inline constexpr int kTensorVectorKernel = 3024;
// The elastic transient's and forced vibration's kernel
// (DistributedElasticSteps): per tetrahedron twelve displacement unknowns;
// the corners, the fixed displacements, the elasticity (36 entries) and
// the density's coefficient. Pass values {a, r, g}: a K + r M, g times the
// fixed displacements' lift.
inline constexpr int kElasticStepKernel = 3015;

// Whether the scalar-potential solve of sys on mesh (numbered in dofs) is
// assembled by every rank.
bool distributes_scalar_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs);
// Whether the linear vector-potential solve is; constrained: the run has
// coil-link constraint equations.
bool distributes_vector_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs, bool constrained);

// Whether the steady temperature's solve is: first-order tetrahedra whose
// conductivity is a number, fixed temperatures and heat sources (and a
// coupled stage's losses), heat fluxes, convection, radiation and
// impedance panels (on facets without matched corners).
bool distributes_temperature(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                             const fem3d_DofList& dofs);
// Whether the transient heat's backward-Euler steps are (a coupled chain's
// step among them): the steady temperature's conditions.
bool distributes_heat_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                            const fem3d_DofList& dofs);
// Whether the elastostatic displacements are: first-order tetrahedra of
// isotropic materials, three unmatched components a point (a coupled
// chain's stage too).
bool distributes_elastostatics(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                               const fem3d_DofList& dofs);
// Whether the static, harmonic or transient piezoelectricity is: the
// elastostatics' conditions with four unknowns on every corner, outside a
// coupled chain (the transient's steps on DistributedElasticSteps).
bool distributes_piezo(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs);
// Whether the elastic transient's static start and Newmark steps are: the
// elastostatics' conditions, outside a coupled chain.
bool distributes_elastic_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                               const fem3d_DofList& dofs);
// Whether the forced vibration's solve is: the same conditions.
bool distributes_forced_vibration(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs);
// Whether the steady current's potential is: the same conductors (their
// conductivity a number or, as in a coupled run, an expression in the
// temperature), fixed potentials and current inflows on panels.
bool distributes_steady_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                const fem3d_DofList& dofs);

// Assembles and solves the system every rank's block forms; the solution
// (dofs.num_dofs values) into x. The fixed values must be in the points'
// (edges') solution array. Returns 0, or non-zero after printing the solve
// front end's "Error: " line.
int solve_scalar_potential_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                       double* x);
// The steady temperature on the scalar potential's kernel.
int solve_temperature_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                  double* x);
// The steady temperature with radiating panels, assembled by every rank
// pass by pass: each Newton pass sends the radiating facets' unknown
// corners' last temperatures, whose step of the lumped radiation the ranks
// add; one analysis serves every pass. The fixed temperatures must be in
// the points' solution array.
class DistributedRadiatingTemperature {
public:
    DistributedRadiatingTemperature(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs);
    ~DistributedRadiatingTemperature();
    DistributedRadiatingTemperature(const DistributedRadiatingTemperature&) = delete;
    DistributedRadiatingTemperature& operator=(const DistributedRadiatingTemperature&) = delete;

    // The pass about T (n entries) into ambient, solved into x. 0, or
    // non-zero after the front end's "Error: " line.
    int solve_pass(double ambient, const double* T, double* x);
    int analyses() const;

private:
    int n_;
    bool solids_ = false; // on the solid kernel
    std::vector<int> radiating_;
    std::vector<double> panel_loads_;
    std::unique_ptr<fem_DistributedSystem> system_;
};
// The electrostatic potential (problem type 0) or the steady current's
// (type 1) assembled by every rank and factorised once, its factors kept
// for substitutions (the capacitance and resistance extractions' ports).
// The fixed values must be in the points' solution array.
class DistributedNodalPotential {
public:
    DistributedNodalPotential(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs);
    ~DistributedNodalPotential();
    DistributedNodalPotential(const DistributedNodalPotential&) = delete;
    DistributedNodalPotential& operator=(const DistributedNodalPotential&) = delete;

    // The one assembly and factorisation (the ranks then drop their
    // blocks): x, and the summed right-hand side into assembled_rhs (n
    // entries) when given. 0, or non-zero after the front end's "Error: "
    // line.
    int solve(double* x, double* assembled_rhs = nullptr);
    // x = A^-1 rhs in the kept factors.
    int substitute(const double* rhs, double* x);
    // Rank 0 alone: the right-hand side's lift of the fixed values the
    // points' solution array holds, over elements (those that touch a
    // non-zero one suffice), as the ranks' kernel forms it.
    std::vector<double> lift(const std::vector<fem3d_Element*>& elements) const;

private:
    void pack(const fem3d_Element* el, const double* values, fem_ElementBlock& b) const;

    int n_;
    std::vector<double> panel_loads_;
    Fem3d_Mesh* mesh_;
    bool current_, symmetric_, impedance_ = false, tensor_ = false;
    bool full_ = false;   // the tensors' whole entries, not their diagonals
    bool solids_ = false; // prisms or hexahedra: the solid kernel's layout
    std::unique_ptr<fem_DistributedSystem> system_;
};
// The steady current's potential on the same kernel.
int solve_steady_current_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                     double* x);
int solve_vector_potential_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                       double* x);
// The linear vector potential on its kernel, factorised once and its
// factors kept for substitutions (the inductance extraction's ports, whose
// right-hand sides rank 0 forms alone).
class DistributedVectorPotential {
public:
    DistributedVectorPotential(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs);
    ~DistributedVectorPotential();
    DistributedVectorPotential(const DistributedVectorPotential&) = delete;
    DistributedVectorPotential& operator=(const DistributedVectorPotential&) = delete;

    // The one assembly and factorisation (the ranks then drop their
    // blocks); its solution of the blocks' own right-hand side is dropped.
    // 0, or non-zero after the front end's "Error: " line.
    int factorise();
    // x = A^-1 rhs in the kept factors.
    int substitute(const double* rhs, double* x);

private:
    int n_;
    std::unique_ptr<fem_DistributedSystem> system_;
};
// The elastostatic displacements (mesh units, as the assembly's unknowns):
// the ranks form the stiffness and the fixed displacements' lift, rank 0
// the loads with the assembly's own function. The fixed displacements must
// be in the points' solution array.
int solve_elastostatics_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs,
                                    double* x);
// The static piezoelectricity (displacements in mesh units, potentials in
// volts): the ranks form the blocks and the fixed values' lift, rank 0 the
// tractions with the assembly's own function; the harmonic one's K -
// omega^2 M at omega (the displacements' mass lifts nothing). The fixed
// values must be in the points' solution array.
int solve_piezo_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, double* x,
                            double omega = 0.0);

// The elastic transient's systems assembled by every rank, one pattern and
// one analysis for all: the static start K u0 = lift + F, then M + beta
// dt^2 K factorised once and substituted, K p formed by the ranks; rank 0
// forms the loads F and the load amplitude with the assembly's function.
// The forced vibration's K - omega^2 M takes the same road, and the
// piezoelectric transient's static amplitude and steps (its sixteen
// unknowns a tetrahedron, its tractions the loads).
class DistributedElasticSteps {
public:
    // The fixed displacements must be in the points' solution array.
    DistributedElasticSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs);
    ~DistributedElasticSteps();
    DistributedElasticSteps(const DistributedElasticSteps&) = delete;
    DistributedElasticSteps& operator=(const DistributedElasticSteps&) = delete;

    // The static start into x (and its summed right-hand side into
    // assembled_rhs, n entries, when given): 0, or non-zero after the front
    // end's "Error: " line.
    int solve_static(double* x, double* assembled_rhs = nullptr);
    // (M + stiffness_weight K) x = rhs: the first call for the weight
    // factorises, later ones substitute.
    int solve_step(double stiffness_weight, const double* rhs, double* x);
    // The forced vibration at omega: (K - omega^2 M) re = lift + the
    // in-phase loads, factorised once, and im the quadrature loads'
    // substitution. 0, or non-zero after the "Error: " line.
    int solve_harmonic(double omega, double* re, double* im);
    // y = K x.
    void stiffness_product(const double* x, double* y);
    // The load amplitude of the steps (the assembly's third right-hand side).
    const std::vector<double>& amplitude() const;
    int analyses() const;

private:
    int n_;
    std::vector<double> loads_, quadrature_, amplitude_;
    std::unique_ptr<fem_DistributedSystem> system_;
    double factorised_weight_ = -1.0;
};

// The transient heat's steps assembled by every rank, one pattern, one
// analysis and one factorisation of K + C / dt for all: rank 0 packs once
// per tetrahedron the steady temperature's block (its convection and
// radiating facets included, a coupled chain's loss density among its
// loads) and the heat capacity's coefficient; every rank forms its block's
// K + C / dt, its loads and its fixed corners' lift (of K alone, as the
// assembly lifts no capacity), or C x.
class DistributedHeatSteps {
public:
    // The fixed temperatures must be in the points' solution array.
    DistributedHeatSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs);
    ~DistributedHeatSteps();
    DistributedHeatSteps(const DistributedHeatSteps&) = delete;
    DistributedHeatSteps& operator=(const DistributedHeatSteps&) = delete;

    // The sources, convection, fixed temperatures' lift and (rank 0's)
    // panel loads into out (n entries): the assembly's right-hand side.
    void loads(double* out);
    // y = C x.
    void capacity_product(const double* x, double* y);
    // (K + C / dt) x = rhs: the first call for dt factorises, later ones
    // substitute. 0, or non-zero after the front end's "Error: " line.
    int solve_step(double dt, const double* rhs, double* x);
    // A Newton pass of the radiating panels' lumped radiation into ambient
    // about T (n entries): its step added to K + C / dt and to rhs, always
    // refactorised in the kept analysis.
    int solve_radiating_step(double dt, double ambient, const double* T, const double* rhs,
                             double* x);
    // Whether some element has a radiating facet (solve_radiating_step
    // needs one).
    bool radiates() const;
    int analyses() const;

private:
    int n_;
    bool radiates_ = false;
    std::vector<int> radiating_; // the radiating facets' unknown corners
    std::vector<double> panel_loads_;
    std::unique_ptr<fem_DistributedSystem> system_;
    double factorised_dt_ =
        std::numeric_limits<double>::quiet_NaN(); // none factorised: equals no dt
};

// Whether the Newton passes of the vector potential with saturable
// domains are assembled by every rank: the linear road's conditions and no
// circuit; on a mesh that holds prisms or hexahedra, its B-H domains of
// tetrahedra.
bool distributes_vector_potential_newton(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                         const fem3d_DofList& dofs);

// The passes of the nonlinear vector-potential iteration assembled by every
// rank: per pass rank 0 takes each tetrahedron's reluctivity (and Newton
// coefficient) from its curve at the edges' current solution and sends
// them with that solution; every rank forms its block's stiffness, Newton
// term and residual as the nonlinear edge assembly does, rank 0 adds a
// coil's load of its source field. One pattern and one analysis serve all
// passes. On a mesh that holds prisms or hexahedra the solid vector
// kernel's Newton blocks, rank 0 forming the domains' and magnets' loads too.
class DistributedNewtonPasses {
public:
    DistributedNewtonPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs);
    ~DistributedNewtonPasses();
    DistributedNewtonPasses(const DistributedNewtonPasses&) = delete;
    DistributedNewtonPasses& operator=(const DistributedNewtonPasses&) = delete;

    // The pass of the set-up's effective step (1: the linear first pass,
    // the materials' own permeabilities) and nl_type (0: Newton, with the
    // residual; 1: the fixed-point form), at the edges' current solution.
    void prepare(int step, int nl_type);
    // Solves the prepared pass into x (its right-hand side into rhs, n
    // entries, or null). 0, or non-zero after the front end's "Error: " line.
    int solve(double* x, double* rhs);
    // The prepared pass's right-hand side into rhs (or null) and, with x,
    // ||A x - b|| (else 0).
    double residual(const double* x, double* rhs);
    int analyses() const;

private:
    Fem3d_Sys* sys_;
    Fem3d_Mesh* mesh_;
    int n_;
    std::vector<fem3d_Element*> elements_; // the kept elements, in mesh order
    bool tensors_ = false;                 // anisotropic ones among them: the blocks carry weights
    std::vector<double> pass_;
    std::vector<double> load_; // rank 0's coil (and solid domains') load (empty: none)
    std::unique_ptr<fem_DistributedSystem> system_;
};

// Whether the magnetic scalar potential's passes are assembled by every
// rank: a direct MUMPS solve, no boundary elements, first-order isotropic
// tetrahedra without nodal loads or load panels; on a mesh that holds
// prisms or hexahedra, every element (a tetrahedron too) of a plain
// permeability, B-H ones only of tetrahedra.
bool distributes_magnetic_scalar_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                           const fem3d_DofList& dofs);

// The passes of the magnetic scalar potential assembled by every rank, one
// pattern and one analysis for all: rank 0 packs once per tetrahedron its
// point unknowns, matching factors, fixed values and the impressed edge
// sources (the edges' sources as they stand then); per pass it sends each
// tetrahedron's permeability times the length scale (in a later pass the
// secant one of a saturable domain at the current field, from its curve on
// rank 0), and every rank forms its block's stiffness, the fixed values'
// columns (the first pass only: later passes hold them at 0, as the
// assembly does) and the impressed fields' load. On a mesh that holds
// prisms or hexahedra the solid nodal kernel forms the stiffness (of the
// same coefficients) and the fixed values' lift, and rank 0 the impressed
// fields' load.
class DistributedScalarPasses {
public:
    // dofs must outlive the passes.
    DistributedScalarPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs);
    ~DistributedScalarPasses();
    DistributedScalarPasses(const DistributedScalarPasses&) = delete;
    DistributedScalarPasses& operator=(const DistributedScalarPasses&) = delete;

    // Solves pass step (1: the materials' own permeabilities) into x. 0,
    // or non-zero after the front end's "Error: " line.
    int solve(int step, double* x);
    int analyses() const;

private:
    Fem3d_Sys* sys_;
    Fem3d_Mesh* mesh_;
    const fem3d_DofList* dofs_;
    int n_;
    std::vector<fem3d_Element*> elements_;
    bool solids_;
    // On the solid kernel: rank 0's impressed load of the linear elements
    // and the saturable tetrahedra's places among the elements.
    std::vector<double> load_;
    std::vector<std::size_t> saturable_;
    std::unique_ptr<fem_DistributedSystem> system_;
};

// Whether the linear e-oriented steps of the transient magnetics are
// assembled by every rank: a direct MUMPS solve, no coupling, gauge,
// boundary elements, impedance panels, links or impressed edge values,
// and first-order isotropic tetrahedra whose only sources are field
// intensities, flux densities, current densities and coil currents
// ("Current" sources of one conductor: their steady-current distribution
// on the edges; all these loads stay with rank 0's source updates) and
// magnets (loaded with the fixed values' lift). Circuit rows only of
// voltage-driven windings of one sub-group each, in the linear steps of an
// unsymmetric system. coupled: the run belongs to a coupled chain;
// saturable: the Newton steps of B-H domains (their tetrahedra kept as
// well). On a mesh that holds prisms or hexahedra: plain isotropic
// materials, the B-H domains' elements tetrahedra, windings and magnets
// only in tetrahedra (the magnets' load from rank 0).
bool distributes_transient_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                 const fem3d_DofList& dofs, bool coupled, bool saturable);

// Whether a transient magneto-thermal chain's linear e-oriented step is: the
// linear steps' conditions without windings, at the chain's temperatures
// (a conductivity may be an expression in T), every conductor an
// eddy-current domain and every eddy-current domain a conductor.
bool distributes_chained_transient_step(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                        const fem3d_DofList& dofs);

// The step matrices of those steps assembled by every rank, one pattern and
// one analysis for all: rank 0 packs once per tetrahedron its edge and
// scalar-potential unknowns, the edges' factors and fixed values, corners
// and the element matrix's permeability and conductivity coefficients;
// every rank forms alpha K + beta M of its block (K the curl-curl, M the
// conductors' edge mass, edge-node coupling and nodal stiffness), the fixed
// edges' columns of K and the magnets' load times gamma on the right-hand
// side and, for the static level, delta on the diagonal of the
// scalar-potential unknowns, which K does not hold. A voltage-driven
// winding's tetrahedron also carries its row's entries (the field rows'
// coupling and the resistance into K, the flux coupling into M). The step
// matrix is factorised once, then substituted.
class DistributedTransientSteps {
public:
    // equation: rank 0's assembly object (the coefficients and winding
    // entries are taken as it takes them); the fixed values must be in the
    // edges' solution array.
    DistributedTransientSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                              fem3d_matrix_equation& equation);
    ~DistributedTransientSteps();
    DistributedTransientSteps(const DistributedTransientSteps&) = delete;
    DistributedTransientSteps& operator=(const DistributedTransientSteps&) = delete;

    // -K(:, fixed) a_fixed plus the magnets' load into out (n entries): the
    // assembly's own right-hand side.
    void lift(double* out);
    // The static level K x = rhs, the scalar potentials held at 0 (a unit
    // diagonal; their right-hand side is 0). 0, or non-zero after the front
    // end's "Error: " line.
    int solve_static(const double* rhs, double* x);
    // (theta K + M / dt) x = rhs: the first call for (theta, dt) factorises,
    // later ones substitute.
    int solve_step(double theta, double dt, const double* rhs, double* x);
    // y = M x.
    void conductivity_product(const double* x, double* y);
    int analyses() const;

private:
    int solve(const std::vector<double>& pass, const double* rhs, double* x);

    int n_;
    std::unique_ptr<fem_DistributedSystem> system_;
    std::vector<double> step_;    // the (theta, 1 / dt) of the kept factors
    std::vector<double> magnets_; // rank 0's magnets' load among solids (empty: none)
};

// The Newton passes of the nonlinear transient steps (and of their static
// level) assembled by every rank on the conditions of
// distributes_transient_steps, one pattern and one analysis for all: rank
// 0 packs once per tetrahedron its edge and scalar-potential unknowns, edge
// ids and factors, corners, conductivity coefficient and magnetisation; per
// pass it sends each tetrahedron's permeability coefficient (a saturable
// domain's from its curve at the edges' current solution, on rank 0, and its
// Newton coefficient), the edges' values and x. Every rank forms its
// block's theta (K_t(x), magnets, fixed columns, -K(x) x) + M / dt with
// -M x / dt on the right-hand side, as the tangent assembly and the step
// mass give rank 0's system, or the static level: the tangent alone and a
// unit diagonal on the scalar-potential unknowns, which it does not hold.
// On a mesh that holds prisms or hexahedra (its B-H domains, windings and
// magnets of tetrahedra) the solid step kernel's Newton blocks, rank 0
// adding the magnets' load to every pass's right-hand side.
class DistributedNewtonSteps {
public:
    // equation as DistributedTransientSteps's.
    DistributedNewtonSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                           fem3d_matrix_equation& equation);
    ~DistributedNewtonSteps();
    DistributedNewtonSteps(const DistributedNewtonSteps&) = delete;
    DistributedNewtonSteps& operator=(const DistributedNewtonSteps&) = delete;

    // The system of the walk's iteration (1: the materials' own
    // permeabilities) and nl_type (0: Newton) at the edges' current solution
    // and its unknowns x (n entries): a step's for dt > 0, else the static
    // level (x unused).
    void prepare(int iteration, int nl_type, const double* x, double theta, double dt);
    // The prepared system's right-hand side plus v (n entries, or null)
    // into rhs.
    void residual(const double* v, double* rhs);
    // Factorises the prepared system and solves it with v added to its
    // right-hand side into x, that right-hand side into rhs. 0, or non-zero
    // after the front end's "Error: " line.
    int solve(const double* v, double* x, double* rhs);
    // x = the kept factors' solution of rhs (n entries): 0, or 1 without
    // factors or after MUMPS's failure line.
    int substitute(const double* rhs, double* x);
    // Whether the last solve left factors to substitute in.
    bool factorised() const;
    // y = M x.
    void conductivity_product(const double* x, double* y);
    int analyses() const;

private:
    Fem3d_Sys* sys_;
    Fem3d_Mesh* mesh_;
    int n_;
    std::vector<fem3d_Element*> elements_; // the kept elements, in mesh order
    std::vector<double> permeability_;     // their element matrices' own coefficients
    std::vector<double> pass_;
    std::unique_ptr<fem_DistributedSystem> system_;
    std::vector<double> magnets_; // rank 0's magnets' load among solids (empty: none)
    bool factorised_ = false;
};

// Whether the linear time-harmonic e-oriented eddy currents of a mesh that
// holds prisms or hexahedra are assembled by every rank (the solid eddy
// kernel): a direct MUMPS solve outside a chain, without gauge, boundary
// elements, circuits, voltage sources, impedance panels, links or fixed
// edge values, every kept element of the kernel's conditions; rank 0 forms
// the coils' and the domains' loads. With mumps_anyway an eddy-current
// problem qualifies whatever its solver setting (the ladder factorises by
// MUMPS always); with saturable, B-H domains of tetrahedra too (the
// fixed-point passes); with tensors, linear anisotropic elements too; with
// magnets, magnets in tetrahedra too (their load from rank 0).
bool distributes_solid_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                    const fem3d_DofList& dofs, bool mumps_anyway = false,
                                    bool saturable = false, bool tensors = false,
                                    bool magnets = false);

// Whether the e-oriented eddy-current solve is assembled by every rank: a
// direct MUMPS solve, no Lorenz gauge, coupling, circuit, voltage drive,
// boundary elements, impedance panels, links or impressed edge values, and
// first-order isotropic tetrahedra, linear unless saturable (the passes of
// B-H domains), whose only sources are field intensities, flux densities
// and, in conductors, current densities and coil currents ("Current"
// sources: their source field on the edges loads from rank 0).
// mumps_anyway: a road that factorises by MUMPS whatever the solver setting
// (the eddy-current ladder's); magnets: magnets too (their load from rank
// 0, as the solve and the passes form it).
bool distributes_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                              const fem3d_DofList& dofs, bool saturable, bool mumps_anyway = false,
                              bool magnets = false);

// Solves (K + j omega M) z = b, every rank forming its block as the
// e-oriented assembly does (K the curl-curl, M the conductors' edge mass,
// edge-node coupling and nodal stiffness; b the impressed fields' and
// current densities' loads, rank 0 adding the coils' and the magnets');
// the fixed values are 0, as the assembly's first setup leaves them. omega
// in rad/s; z: dofs.num_dofs values. 0, or
// non-zero after the front end's "Error: " line; a rank's failed assembly
// throws as fem_ComplexDistributedSystem::solve does.
int solve_eddy_current_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                   double omega, std::complex<double>* z);
// The same system at omega factorised once (in single-precision complex
// MUMPS when asked, as the eddy-current extraction's own road), its factors
// kept for substitutions (the extraction's ports, whose right-hand sides
// rank 0 forms alone).
class DistributedEddyCurrent {
public:
    DistributedEddyCurrent(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                           double omega, bool single_precision);
    ~DistributedEddyCurrent();
    DistributedEddyCurrent(const DistributedEddyCurrent&) = delete;
    DistributedEddyCurrent& operator=(const DistributedEddyCurrent&) = delete;

    // As DistributedVectorPotential's.
    int factorise();
    int substitute(const std::complex<double>* rhs, std::complex<double>* z);
    // y = A x of the system in double precision, formed by the ranks (the
    // residuals that refine single-precision factors).
    void product(const std::complex<double>* x, std::complex<double>* y);

private:
    int n_;
    double omega_;
    std::unique_ptr<fem_ComplexDistributedSystem> system_;
};
// The eddy-current ladder's real matrices on the same blocks: A0 = K +
// shift M factorised at the first shifted solve and substituted after, and
// the products of M (the conductors' blocks) and of A0 formed by the ranks;
// on a mesh that holds prisms or hexahedra by the solid step kernel.
class DistributedEddyLadder {
public:
    DistributedEddyLadder(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                          double shift);
    ~DistributedEddyLadder();
    DistributedEddyLadder(const DistributedEddyLadder&) = delete;
    DistributedEddyLadder& operator=(const DistributedEddyLadder&) = delete;

    // x = A0^-1 rhs; 0, or non-zero after the front end's "Error: " line.
    int solve_shifted(const double* rhs, double* x);
    // y = M x and y = A0 x (n entries each).
    void mass_product(const double* x, double* y);
    void shifted_product(const double* x, double* y);

private:
    // The kernel's pass values of k K + m M.
    std::vector<double> pass(double k, double m) const;

    int n_;
    double shift_;
    bool solids_;
    bool factorised_ = false;
    std::unique_ptr<fem_DistributedSystem> system_;
};

// Whether the static eddy currents of conductors moving with the Lorentz
// term (the real e-oriented solve of "qms" with a "lorenz" motion) are
// assembled by every rank: the eddy currents' linear conditions and no
// plain edge-node unknowns of the Lorentz points (lorenz_point_dofs 1).
bool distributes_lorentz_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                      const fem3d_DofList& dofs);

// Solves that system into x (dofs.num_dofs values): every rank forms K of
// its block and, on the moving conductors' tetrahedra, the edge-node
// coupling, nodal stiffness and the two velocity-curl blocks, which rank
// 0's equation (its element-matrix workspace) forms and packs once; the
// loads of the impressed fields and current densities as the eddy
// currents'. 0, or non-zero after the front end's "Error: " line.
int solve_lorentz_eddy_current_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                           const fem3d_DofList& dofs,
                                           fem3d_matrix_equation& equation, double* x);

// The relaxed fixed-point passes of the e-oriented eddy currents with B-H
// domains assembled by every rank, one pattern and one analysis for all:
// the blocks of solve_eddy_current_distributed, and per pass each
// element's permeability coefficient (in a later pass a saturable
// domain's from its effective curve at the edges' current complex values,
// on rank 0), as the nonlinear edge assembly takes it. On a mesh that
// holds prisms or hexahedra (its B-H domains of tetrahedra) the solid eddy
// kernel's blocks, rank 0 forming the domains' loads. Rank 0 adds the
// magnets' load to every pass's right-hand side.
class DistributedEddyPasses {
public:
    // omega in rad/s.
    DistributedEddyPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                          double omega);
    ~DistributedEddyPasses();
    DistributedEddyPasses(const DistributedEddyPasses&) = delete;
    DistributedEddyPasses& operator=(const DistributedEddyPasses&) = delete;

    // The pass of the loop's iteration step (1: the materials' own
    // permeabilities) at the edges' current solution (real and imaginary).
    void prepare(int step);
    // Solves the prepared pass into z (dofs.num_dofs values). 0, or non-zero
    // after the front end's "Error: " line.
    int solve(std::complex<double>* z);
    // r = A z - b of the prepared pass.
    void residual(const std::complex<double>* z, std::complex<double>* r);
    int analyses() const;

private:
    Fem3d_Sys* sys_;
    Fem3d_Mesh* mesh_;
    int n_;
    std::vector<fem3d_Element*> elements_; // the kept elements, in mesh order
    bool tensors_ = false;                 // anisotropic ones among them: the blocks carry weights
    std::vector<double> pass_;
    std::vector<std::complex<double>>
        load_; // rank 0's coil, magnets' (and solid domains') load (empty: none)
    std::unique_ptr<fem_ComplexDistributedSystem> system_;
};

} // namespace voluna::detail
