// A sliding interface between a moving master side and a fixed slave side.
// The entry owns its two reference records and its name; the edges belong
// to the mesh and the motion to the system's motion list.
#pragma once

#include "fem2d_BoundarySides.h"

#include <vector>

class Fem2d_Mesh;
class fem2d_Edge;
class fem2d_MotionList;
class fem_Motion;

// The name is "gamma1" for a machine's moving band.
class fem2d_Mortar : public fem2d_BoundarySides {
public:
    double center_x = 0.0; // centre of the motion
    double center_y = 0.0;
    double mortar_parameter = 0.5;
    bool reverse = false;
    bool duplicated_slave_ = true; // the slave side is a copy of the master boundary
    int motion_id = -1;
    double motion_values[3] = {}; // rotation speed, motion steps, translation speed
    int step_count = 0;           // motion steps of a translation
    int direction = 0;            // translation direction: 1 x, 2 y
    fem2d_Mortar* next = nullptr;
    fem_Motion* motion = nullptr;            // the bound motion; not owned
    std::vector<fem2d_Edge*> slave_edges;    // not owned
    std::vector<fem2d_Edge*> master_edges;   // not owned
    double range_length = 6.283185307179586; // period P of the interface coordinate
    double range_lower = 0.0;
    double range_upper = 6.283185307179586;
    double master_lower = 0.0;
    double master_upper = 0.0;

    fem2d_Mortar() = default;
    // Copies the name only.
    fem2d_Mortar(const fem2d_Mortar& other) : fem2d_BoundarySides(other) {}
    fem2d_Mortar& operator=(const fem2d_Mortar&) = delete;
    ~fem2d_Mortar() = default;

    void set_next(fem2d_Mortar* m) { next = m; }
    // center_x for 0, center_y for 1, else 0.
    double center(int i) const;
    // Sets center_x (0) or center_y (1); other i are ignored.
    void set_center(int i, double v);
    bool is_reverse() const { return reverse; }
    void set_reverse(bool on) { reverse = on; }
    bool duplicated_slave() const { return duplicated_slave_; }
    bool slave_generated() const { return duplicated_slave_; }
    void set_duplicated_slave(bool on) { duplicated_slave_ = on; }
    void set_motion_id(int id) { motion_id = id; }
    double rotation_speed() const { return motion_values[0]; }
    int motion_steps() const { return static_cast<int>(motion_values[1]); }
    double translation_speed() const { return motion_values[2]; }
    double period() const { return range_length; }

    // Pairing with the mesh. The slave side, when the mortar names none, is
    // a copy of the master boundary with reference minus the master id;
    // throws yException2D (11, 13) without a master record.
    void duplicate_slave_boundary(Fem2d_Mesh* mesh);
    // Binds the motion with the entry's motion id (else the list's first),
    // collects the interface edges and computes coordinates, D and M.
    void attach_motion(Fem2d_Mesh* mesh, fem2d_MotionList* motions);
    // Interface coordinates of the end points of the slave or master edges
    // (an x or y position, or an angle about the centre in [0, 2 pi)).
    void slave_linear_coordinates();
    void slave_angular_coordinates();
    void master_linear_coordinates();
    void master_angular_coordinates();
    // The mass matrix D of the slave side, on the slave nodes' records.
    void slave_mass_linear();
    void slave_mass_angular();
    // The coupling M of master and slave shape functions, on the master
    // nodes' records; returns the number of overlapping edge pairs.
    int build_linear_segments();
    int build_angular_segments();
    // Ties the slave points to coinciding master points again after a mesh
    // update (step_x: the displacement per step).
    void rematch_points(Fem2d_Mesh* mesh, double step_x);
};
