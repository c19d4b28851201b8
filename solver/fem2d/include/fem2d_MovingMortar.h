// The moving-mesh mortar solver. Its fields are set by the solver entry
// and own nothing; copies share them.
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
    double frequency = 0.0;                   // Hz
    fem2d_Solution* first_solution = nullptr;

    // Node patches of the moving parts, for every motion of the chain: the
    // moving domains of the first moving domain's material, then the
    // domains of the motion's band group. Returns 0.
    int build_node_patches(fem2d_MotionList* motions);
};
