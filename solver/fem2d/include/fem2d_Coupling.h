// A coupling record: the two systems of a coupled (multiphysics) problem,
// in "analysis" order, or a system's mortar coupling. The record owns the
// part systems it holds; the mesh and the system pointers are not owned.
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;

class fem2d_Coupling {
public:
    std::vector<Fem2d_Sys*> parts;  // owned, in "analysis" order
    int kind = -1;                  // coupling number; 0 mortar coupling; -1 unset
    int first_index = -1;
    int second_index = -1;
    int third_index = -1;
    bool strong = false;
    Fem2d_Sys* system = nullptr;    // not owned
    Fem2d_Mesh* mesh = nullptr;     // not owned
    fem2d_Coupling* next = nullptr;

    // The coupling of a coupled problem: mesh set, no system, not strong.
    explicit fem2d_Coupling(Fem2d_Mesh* mesh_);
    // The mortar coupling of a system: both set, strong.
    fem2d_Coupling(Fem2d_Sys* system_, Fem2d_Mesh* mesh_);
    fem2d_Coupling(const fem2d_Coupling&) = delete;
    fem2d_Coupling& operator=(const fem2d_Coupling&) = delete;
    // Deletes the part systems.
    ~fem2d_Coupling();
};
