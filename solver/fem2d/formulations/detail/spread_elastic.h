// The plane-elastic stiffness assembled by every rank for its own
// triangles under mpirun (Corvex's fem_DistributedSystem). Rank 0 keeps
// the records: it packs each rank's block once (per triangle the six
// components' equation numbers, the corners, the periodic factors and the
// elasticity matrix times u^2) and forms the right-hand side with the
// kernels of today (fem2d_matrix_equation::nodal_elastic_rhs). Every rank
// forms B^T E B det / 2 of its triangles with the element matrix's own
// arithmetic. Problems this does not serve solve on rank 0 as before.
#pragma once

#include <memory>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem_DistributedSystem;

namespace planix::formulations {

class SpreadElastic {
public:
    // The spread stiffness of list's system, or null when it stays on rank
    // 0: no serving ranks, not a direct MUMPS solve of the ordinary
    // numbering, below the threshold, or a triangle outside a region of
    // two components per point without edge unknowns.
    static std::unique_ptr<SpreadElastic> make(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list);
    ~SpreadElastic();
    SpreadElastic(const SpreadElastic&) = delete;
    SpreadElastic& operator=(const SpreadElastic&) = delete;

    // x = K^-1 f (the list's unknowns), f rank 0's right-hand side of the
    // fixed values the mesh holds and the loads; the ranks drop their
    // blocks as they factorise. A failed solve throws ySolveFailure.
    void solve(double* x);

private:
    SpreadElastic(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list);

    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    fem2d_DofList& list_;
    std::unique_ptr<fem_DistributedSystem> system_;
};

}  // namespace planix::formulations
