// A coupling record: the two systems of a coupled (multiphysics) problem, in
// "analysis" order, or a system's mortar coupling. For a mortar coupling of a
// rotating machine it also holds the four inclusive ranges of unknown numbers
// of the coupled system (master interface unknowns first, then the slave
// interface, the moving and the stationary part) and that system's dof list.
// The record owns the part systems it holds; the mesh, system and dof-list
// pointers are not owned.
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;

class fem2d_Coupling {
public:
    struct Range {
        int first = 0;
        int last = -1;  // inclusive; last < first is an empty range
        int count() const { return last >= first ? last - first + 1 : 0; }
    };

    std::vector<Fem2d_Sys*> parts;  // owned, in "analysis" order
    int kind = -1;                  // coupling number; 0 mortar coupling; -1 unset
    int first_index = -1;
    int second_index = -1;
    int third_index = -1;
    bool strong = false;
    Fem2d_Sys* system = nullptr;    // not owned
    Fem2d_Mesh* mesh = nullptr;     // not owned
    fem2d_Coupling* next = nullptr;

    Range master;      // master interface
    Range slave;       // slave interface
    Range moving;      // moving part
    Range stationary;  // stationary part
    fem2d_DofList* dofs = nullptr;  // not owned

    // A bare record for the mortar numbering: no system, no mesh.
    fem2d_Coupling() = default;
    // The coupling of a coupled problem: mesh set, no system, not strong.
    explicit fem2d_Coupling(Fem2d_Mesh* mesh_);
    // The mortar coupling of a system: both set, strong.
    fem2d_Coupling(Fem2d_Sys* system_, Fem2d_Mesh* mesh_);
    fem2d_Coupling(const fem2d_Coupling&) = delete;
    fem2d_Coupling& operator=(const fem2d_Coupling&) = delete;
    // Deletes the part systems.
    ~fem2d_Coupling();

    int num_master_dofs() const { return master.count(); }
    int num_slave_dofs() const { return slave.count(); }
    int num_moving_dofs() const { return moving.count(); }
    int num_stationary_dofs() const { return stationary.count(); }
};
