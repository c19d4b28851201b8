// A coupling record: the two systems of a coupled (multiphysics) problem, in
// "analysis" order, or a system's mortar coupling. For a mortar coupling of a
// rotating machine it also holds the four inclusive ranges of unknown numbers
// (master and slave interface, moving and stationary interior) and the three
// numberings of the nodal unknowns: the moving part (side 1), the stationary
// part (side 2) and the coupled system (side 0), in which the slave interface
// unknowns follow from the master ones. The record owns the part systems and
// the three dof lists; the mesh and system are not owned.
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_BndcdList;
class fem2d_DofList;
class fem2d_EdgeList;
class fem2d_PointList;
class fem2d_TriangleList;

class fem2d_Coupling {
public:
    struct Range {
        int first = 0;
        int last = -1; // inclusive; last < first is an empty range
        int count() const { return last >= first ? last - first + 1 : 0; }
    };

    std::vector<Fem2d_Sys*> parts; // owned, in "analysis" order
    int kind = -1;                 // coupling number; 0 mortar coupling; -1 unset
    int first_index = -1;
    int second_index = -1;
    int third_index = -1;
    bool strong = false;
    Fem2d_Sys* system = nullptr; // not owned
    Fem2d_Mesh* mesh = nullptr;  // not owned
    fem2d_Coupling* next = nullptr;

    Range master;                             // master interface
    Range slave;                              // slave interface
    Range moving;                             // moving part
    Range stationary;                         // stationary part
    fem2d_DofList* moving_dofs = nullptr;     // side 1: master interface, then moving interior
    fem2d_DofList* stationary_dofs = nullptr; // side 2: slave interface, then stationary interior
    fem2d_DofList* dofs = nullptr;            // side 0, the coupled system: master interface,
                                              // stationary interior, moving interior

    // A bare record for the mortar numbering: no system, no mesh.
    fem2d_Coupling() = default;
    // The coupling of a coupled problem: mesh set, no system, not strong.
    explicit fem2d_Coupling(Fem2d_Mesh* mesh_);
    // The mortar coupling of a system: both set, strong.
    fem2d_Coupling(Fem2d_Sys* system_, Fem2d_Mesh* mesh_);
    fem2d_Coupling(const fem2d_Coupling&) = delete;
    fem2d_Coupling& operator=(const fem2d_Coupling&) = delete;
    // Deletes the part systems and the dof lists.
    ~fem2d_Coupling();

    int num_master_dofs() const { return master.count(); }
    int num_slave_dofs() const { return slave.count(); }
    int num_moving_dofs() const { return moving.count(); }
    int num_stationary_dofs() const { return stationary.count(); }

    // Mortar numbering of the nodal unknowns, run in this order before any
    // assembly, with the mesh's point references assigned. `local` holds the
    // solver's mortar, matching and Dirichlet entries (borrowed until the
    // numbering is done): resets the marks, makes the lists (list 1 once,
    // the others anew) and marks which points are unknowns of which list;
    // Dirichlet values go to the mesh's nodal value array.
    void mortar_dof_initiation(fem2d_BndcdList* local);
    void reset_mortar_dof_marks(fem2d_PointList* points, fem2d_EdgeList* edges,
                                fem2d_TriangleList* triangles);
    // Numbers the three lists (coupled: nm master, nst stationary, nmv
    // moving unknowns; periodic slaves share their master's numbers) and
    // sets the four ranges.
    void build_mortar_dof();
    // The three patterns; every master row of the coupled list also holds
    // every later master column and the stationary interior columns of the
    // points that share a triangle with a slave interface point (the fill
    // of eliminating the slave unknowns at any rotor position).
    void mortar_non_zero_entries();
};
