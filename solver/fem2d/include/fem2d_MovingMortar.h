// The moving-mesh mortar solver: prepares the moving parts that overlay a
// background mesh and steps them kinematically (ten mesh updates, each
// written as a VTK file); it assembles and solves no field. Its fields are
// set by the solver entry and own nothing; copies share them.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_MotionList;
class fem2d_Solution;

class fem2d_MovingMortar {
public:
    Fem2d_Sys* system = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    std::FILE* log_file = nullptr;
    double frequency = 0.0; // Hz
    fem2d_Solution* first_solution = nullptr;

    // Node patches of the moving parts, for every motion of the chain: the
    // moving domains of the first moving domain's material, then the
    // domains of the motion's band group. Returns 0.
    int build_node_patches(fem2d_MotionList* motions);

    // Moving-mesh magnetodynamics (problem type 10): node patches and outline
    // loops of every motion first (an outline that does not close throws
    // yException2D before anything is written), then the h-oriented
    // kinematic sequence "<case>_0.vtk" .. "<case>_10.vtk". Throws
    // yException2D (11, 10) for another problem type and (2, 1) for the
    // e-oriented formulation. Returns 0; n is not used.
    int fem2d_mvmortar_magneto_dynamic(Fem2d_Sys* sys, Fem2d_Mesh* mesh_, int n);

protected:
    void h_oriented_solver_mortar(int n);
    // Translates the moving points of every translating motion by one step
    // dt, commits the background patches and flags the shadowed triangles,
    // each over the whole motion list before the next. Returns 0.
    int update_mesh_formation(double dt);
};
