// The nodal stiffness of a scalar formulation on the one-material road
// (the electrostatic potential: isotropic dielectrics, no charges or line
// loads) assembled by every rank for its own triangles under mpirun, on the
// static passes' kernel. Rank 0 sends each triangle's stiffness scale and
// forms the right-hand side: the fixed values' lift.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;

namespace planix::magnetic {
class DistributedPasses;
}

namespace planix::formulations {

class SpreadNodal {
public:
    // The spread stiffness of list's system, or null when it stays on rank
    // 0: no serving ranks, not a direct MUMPS solve of the plain nodal
    // numbering, below the threshold, or a triangle off the road.
    static std::unique_ptr<SpreadNodal> make(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list);
    ~SpreadNodal();
    SpreadNodal(const SpreadNodal&) = delete;
    SpreadNodal& operator=(const SpreadNodal&) = delete;

    // Rank 0's right-hand side: the lift of the fixed values the mesh's
    // points hold (the list's unknowns).
    std::vector<double> lift() const;
    // x = K^-1 rhs, factorised at the first solve and substituted after. A
    // failed solve throws ySolveFailure.
    void solve(const double* rhs, double* x);

private:
    SpreadNodal(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, std::vector<double> scales);

    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    fem2d_DofList& list_;
    std::vector<double> scales_;
    std::unique_ptr<planix::magnetic::DistributedPasses> passes_;
    bool factorised_ = false;
};

// One solve of a formulation's nodal potential on that road, as
// solve_and_map solves on rank 0's: the unknowns x (n of them) allocated
// and freed, the message, the fixed values assigned and lifted, map() after
// the solve. False, and nothing done, when the system stays on rank 0.
bool spread_solve_and_map(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, const std::function<void()>& map,
                          double*& x, int& n, const char* message);

}  // namespace planix::formulations
