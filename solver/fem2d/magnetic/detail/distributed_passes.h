// The linear and Newton passes of the static vector-potential road under
// mpirun, assembled by every rank for its own triangles (Corvex's
// fem_DistributedSystem). Rank 0 keeps the records: once per solve it packs
// each rank's contiguous block of triangles (equation numbers, periodic
// factors, point numbers, corners); per pass it computes each triangle's
// stiffness scale and Newton coefficient from the regions' materials and
// B-H curves (the curves and the reluctivity tables they fill stay on rank
// 0), its own right-hand side of sources and fixed values with the
// kernels of today, and broadcasts the scales with the nodal solution.
// Every rank forms the P1 stiffness s K and the Newton term xn / area g g^T
// (g = K u) of its triangles; the pattern and MUMPS's analysis are kept
// over the passes. Problems this does not serve run on rank 0 as before.
#pragma once

#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem2d_Triangle;
class fem_DistributedSystem;

namespace planix::magnetic {

class DistributedPasses {
public:
    // Whether the static passes of sys on mesh (numbered in list) are
    // spread over the ranks: several serving ranks, a system above the
    // shared threshold, a direct MUMPS solve, planar P1 nodal unknowns on
    // isotropic regions, no Lorentz term.
    static bool applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh, const fem2d_DofList& list, bool mumps);

    DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool verbose);
    ~DistributedPasses();
    DistributedPasses(const DistributedPasses&) = delete;
    DistributedPasses& operator=(const DistributedPasses&) = delete;

    // Pass 1 (linear, with the sources at source_time, -1 for the
    // sources as they stand) or a Newton pass >= 2 about the mesh's nodal
    // solution at time, with the solution's sample as the set-up has it;
    // the solution (list.num_dofs() values) into out. A failed solve
    // throws ySolveFailure, as the solver front end does.
    void solve(int pass, double time, int sample, double* out, double source_time = -1.0);

private:
    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    fem2d_DofList& list_;
    std::vector<fem2d_Triangle*> triangles_; // the included triangles, in mesh order
    int n_points_ = 0;                       // nodal array length (largest point id + 1)
    std::unique_ptr<fem_DistributedSystem> system_;
};

}  // namespace planix::magnetic
