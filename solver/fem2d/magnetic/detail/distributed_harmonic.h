// The time-harmonic (eddy-current) vector potential of P1 problems
// under mpirun, assembled by every rank for its own triangles (Corvex's
// fem_ComplexDistributedSystem). Rank 0 keeps the records: it forms the
// sources' phasor load with the kernels of today and packs each rank's
// block of triangles once (conductor_blocks.h). Every rank forms K + j
// omega M of its triangles, the matrix rank 0's assembly forms (the
// second value set scaled by omega), and moves its fixed values to the
// right-hand side, -(K + j omega M)(:, fixed) A_fixed. The h-oriented
// form of the out-of-plane field takes the same kernel on its own
// matrices (the h-oriented steps' packing). Problems this does not serve
// run on rank 0 as before.
#pragma once

#include "magnetic/detail/conductor_blocks.h"

#include <complex>
#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem_ComplexDistributedSystem;

namespace planix::magnetic {

// The harmonic kernel's number among the complex ones (its pass value:
// omega).
inline constexpr int kHarmonicKernel = 2003;

class DistributedHarmonic {
public:
    // Whether the e-oriented harmonic solve of sys on mesh (numbered in
    // list) is spread over the ranks: several serving ranks, a system above
    // the shared threshold, the direct MUMPS setting, P1 nodal unknowns
    // (planar or axisymmetric) on isotropic regions, no circuit current;
    // solid conductors make the system unsymmetric. The velocity term is
    // unsymmetric too, and goes to single-precision complex MUMPS whatever
    // the solver settings, as rank 0's road does.
    static bool applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh, const fem2d_DofList& list);
    // Whether the h-oriented harmonic solve (the out-of-plane field H, K the
    // resistivity stiffness of the eddy-current conductors, M the
    // permeability mass) is: as the h-oriented steps' DistributedSteps::
    // applies_field, without solid conductors; with a moving conductor
    // (which that form's system does not hold) single-precision MUMPS, as
    // rank 0's road.
    static bool applies_field(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh,
                              const fem2d_DofList& list);

    // Rank 0's side of the set-up: the nodal values cleared and the
    // Dirichlet values written back (as the assembly's set-up), the load of
    // the sources' phasors, every rank's block packed and sent. The
    // h-oriented form (StepForm::magnetic_field) loads its fixed values'
    // lifts, which the kernel forms, and with current_loads the current of
    // the edge sources (a steady source solve's density, scaled). Without
    // lifts the blocks carry the fixed values as 0, as the extraction's
    // port solves take them (their right-hand sides lift none).
    DistributedHarmonic(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool verbose,
                        StepForm form = StepForm::vector_potential, bool current_loads = false,
                        bool lifts = true);
    ~DistributedHarmonic();
    DistributedHarmonic(const DistributedHarmonic&) = delete;
    DistributedHarmonic& operator=(const DistributedHarmonic&) = delete;

    // x = (K + j omega M)^-1 b (list.num_dofs() values), omega in rad/s,
    // once: the ranks drop their blocks as they factorise. A failed solve
    // throws ySolveFailure, as the solver front end does.
    void solve(double omega, std::complex<double>* x);
    // The same system with rank 0's right-hand side as the caller formed it
    // (n values, the set-up's load left out; the ranks still lift the fixed
    // values, unless set up without lifts): the blocks stay, and substitute
    // solves a later right-hand side in these factors (the extraction's
    // ports). Failures throw ySolveFailure, a substitution before any solve
    // too.
    void solve(double omega, const std::complex<double>* rhs, std::complex<double>* x);
    void substitute(const std::complex<double>* rhs, std::complex<double>* x);

private:
    int n_ = 0;
    std::vector<std::complex<double>> load_; // rank 0's sources
    std::unique_ptr<fem_ComplexDistributedSystem> system_;
};

} // namespace planix::magnetic
