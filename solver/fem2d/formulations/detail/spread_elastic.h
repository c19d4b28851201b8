// The plane-elastic stiffness assembled by every rank for its own
// triangles under mpirun (Corvex's fem_DistributedSystem). Rank 0 keeps
// the records: it packs each rank's block once (per triangle the six
// components' equation numbers, the corners, the periodic factors and the
// elasticity matrix times u^2) and forms the right-hand side with the
// kernels of today (fem2d_matrix_equation::nodal_elastic_rhs). Every rank
// forms B^T E B det / 2 of its triangles with the element matrix's own
// arithmetic. The elastic transient's blocks also carry each triangle's
// density for the consistent mass of each component; its steps solve
// M + w K, factorised once, and K x goes through the ranks. Problems this
// does not serve solve on rank 0 as before.
#pragma once

#include <complex>
#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem_DistributedSystem;

namespace planix::formulations {

// The elastic kernel's number among the libraries'.
inline constexpr int kElasticKernel = 2004;

class SpreadElastic {
public:
    // The spread stiffness of list's system, or null when it stays on rank
    // 0: no serving ranks, not a direct MUMPS solve of the ordinary
    // numbering, below the threshold, or a triangle outside a region of
    // two components per point without edge unknowns.
    // with_mass: the transient's blocks (solve_step and stiffness_product
    // serve them).
    static std::unique_ptr<SpreadElastic> make(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                               fem2d_DofList& list, bool with_mass = false);
    ~SpreadElastic();
    SpreadElastic(const SpreadElastic&) = delete;
    SpreadElastic& operator=(const SpreadElastic&) = delete;

    // x = K^-1 f (the list's unknowns), f rank 0's right-hand side of the
    // fixed values the mesh holds and the loads; the ranks drop their
    // blocks as they factorise. A failed solve throws ySolveFailure.
    void solve(double* x);
    // That f alone (the list's unknowns).
    std::vector<double> load() const;
    // x = (mass M + stiffness K)^-1 rhs (rank 0's whole right-hand side),
    // refactorised only when the weights change (mass 0: the static K).
    void solve_step(double mass, double stiffness, const double* rhs, double* x);
    // y = K x.
    void stiffness_product(const double* x, double* y);
    // z = (K + mass M)^-1 (f + i g), f and g rank 0's in-phase and
    // quadrature loads (the forced vibration's): one factorisation, two
    // substitutions' worth of solves.
    void solve_phasor(double mass, std::complex<double>* z);

private:
    SpreadElastic(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool with_mass);

    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    fem2d_DofList& list_;
    std::unique_ptr<fem_DistributedSystem> system_;
    bool factorised_ = false;
    double mass_ = 0.0, stiffness_ = 0.0; // the factorised weights
};

} // namespace planix::formulations
