// The linear backward-Euler steps of the transient vector potential under
// mpirun (on a fixed mesh or a moving band), assembled by every rank for its own triangles
// (Corvex's fem_DistributedSystem). Rank 0 keeps the records and the
// sources; once it packs each rank's block of triangles (equation numbers,
// periodic factors, corners, fixed values, the stiffness scale and the
// conductivity's mass coefficient). Every rank then forms alpha K + beta M
// of its triangles: K for the static level 0 and the lift of the fixed
// values, theta K + M / dt for the step matrix, which is factorised once
// and then only substituted, and M alone for the product M x(n) of each
// step's right-hand side, summed onto rank 0. One analysis serves them all.
// A moving band's steps pack the blocks anew at every position. On a fixed
// mesh a current-driven conductor's unknown w joins M on the blocks of its
// triangles (the coupling and its diagonal); its current load stays in
// rank 0's sources, and the static level takes M's column from a product.
// The h-oriented steps of the out-of-plane field take the same kernel on
// their own matrices (StepForm::magnetic_field): dt K + M with the
// resistivity stiffness and the permeability mass, whose fixed columns
// are lifted too; a translating conductor's velocity term, packed by rank
// 0 at each step's velocity, joins K.
#pragma once

#include "magnetic/detail/conductor_blocks.h"

#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem2d_Triangle;
class fem2d_matrix_equation;
class fem_DistributedSystem;
class fem_Point3;

namespace planix::magnetic {

// The steps' kernel number among the libraries' (its pass values: alpha,
// beta, gamma, delta).
inline constexpr int kStepKernel = 2002;

class DistributedSteps {
public:
    // Whether the linear steps of sys on mesh (numbered in list) are spread
    // over the ranks: several serving ranks, a system above the shared
    // threshold, the direct MUMPS setting, P1 nodal unknowns (planar or
    // axisymmetric) on isotropic regions, a current-driven conductor only
    // where the caller serves them (conductors: the steps on a fixed mesh,
    // linear or Newton) and not with a velocity term or when axisymmetric.
    // A velocity term joins K (the system then unsymmetric).
    static bool applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh, const fem2d_DofList& list,
                        bool conductors);
    // Whether the h-oriented steps are: as applies, without circuit currents
    // or (when region_loads: the caller's assembly loads their sources)
    // regions with sources.
    static bool applies_field(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh,
                              const fem2d_DofList& list, bool region_loads = true);

    // equation is rank 0's assembly object of the steps (its nodal solution
    // holding the fixed values, its basis and buffer used for the mass
    // coefficients); it must outlive the constructor only. velocity: the
    // h-oriented field's velocity term (mesh units per second), none when null.
    DistributedSteps(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                     fem2d_matrix_equation& equation, bool verbose,
                     StepForm form = StepForm::vector_potential,
                     const fem_Point3* velocity = nullptr);
    ~DistributedSteps();
    DistributedSteps(const DistributedSteps&) = delete;
    DistributedSteps& operator=(const DistributedSteps&) = delete;

    // The blocks packed anew from the mesh as it stands (a moving band's
    // step; the numbering kept, or the field's values or velocity at a
    // step), equation and velocity as in the constructor: the MUMPS
    // instance stays, the next solve factorises (and analyses again only
    // when the pattern changed).
    void respread(const Fem2d_Mesh& mesh, fem2d_matrix_equation& equation,
                  const fem_Point3* velocity = nullptr);
    // The lift of the fixed values, -K(:, fixed) A_fixed, into lift (n).
    void lift(double* out);
    // Their lift by the mass, -M(:, fixed) A_fixed, into out (n).
    void mass_lift(double* out);
    // The static level's right-hand side rhs (n entries, the sources at t =
    // 0) of the driven conductors of sys, as conductors_at_rest makes rank
    // 0's: each conductor's column of M from the product M e_k.
    void conductors_at_rest(const Fem2d_Sys* sys, double* rhs);
    // x = K^-1 rhs (rank 0's whole right-hand side, n entries); a driven
    // conductor's diagonal holds M(k, k).
    void solve_static(const double* rhs, double* x);
    // x = (theta K + M / dt)^-1 rhs: the first call for a (theta, dt)
    // factorises, the later ones substitute.
    void solve_step(double theta, double dt, const double* rhs, double* x);
    // y = M x (n entries each).
    void conductivity_product(const double* x, double* y);

private:
    void solve(const std::vector<double>& pass, const double* rhs, double* x);

    int n_ = 0;
    StepForm form_ = StepForm::vector_potential;
    std::unique_ptr<fem_DistributedSystem> system_;
    std::vector<double> step_; // the (theta, 1/dt) of the kept factors
};

} // namespace planix::magnetic
