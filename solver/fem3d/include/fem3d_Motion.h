// A rigid motion of a 3-D problem: a rotation about an axis through a
// reference point, a translation along a direction, or a levitation, of a
// set of domains, stepped `steps` times; chained by `next` in the system's
// motion list. Angles are in degrees, translation steps in mesh units.
// A motion owns its name and reference point (not its domains, not its
// moving groups, which the motion list frees); copies duplicate the name
// and point, so every motion owns its own.
#pragma once

#include "fem_Motion.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Domain;
class fem3d_DomainGroupList;
class fem3d_MtchBndr;
class fem3d_Point;
class fem_Param;

class fem3d_Motion : public fem_Motion {
public:
    fem3d_DomainGroupList* moving_groups = nullptr; // not owned
    fem3d_Motion* next = nullptr;
    std::vector<fem3d_Domain*> domains; // not owned
    double rotation_speed = 0.0;        // degrees per step
    double step_angle = 0.0;            // degrees
    double translation_step = 0.0;      // mesh units
    bool slip = false;
    double axis[3] = {0.0, 0.0, 1.0}; // as given, not normalised
    fem3d_Point* ref_point = nullptr; // owned
    int steps = 0;
    bool parametric = false;
    char* name_text = nullptr;     // owned
    int local_coordinate_type = 0; // 0 axis z, 1 y, 2 x, 3 other

    fem3d_Motion() = default;
    fem3d_Motion(const fem3d_Motion& other);
    fem3d_Motion& operator=(const fem3d_Motion& other);
    ~fem3d_Motion();

    const char* name() const { return name_text; }
    // A zero-filled copy of text of its length + 4 bytes.
    void set_name(const char* text);
    bool slip_boundary() const { return slip; }
    void set_slip_boundary(bool on) { slip = on; }
    int get_local_coordinate_type() const { return local_coordinate_type; }
    // 2, 1 or 0 when the axis is +-x, +-y or +-z within 1e-12, else 3.
    void set_local_coordinate_type();
    bool is_motion_domain(int id) const;
    // The moving (0), stationary (1) and remeshed (2) domain groups: group 2
    // holds the domains outside the motion that share a facet with a moving
    // element (their remesh flag set), group 1 every other domain. The
    // motion list frees the groups (copies of a motion share them).
    void build_mv_groups(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // The first domain of the remeshed group, or -1 (also without groups).
    int get_remesh_domain_id() const;
    // Whether a moving-group domain has a panel with a current or voltage
    // source; false without groups.
    bool contain_dc_source_domain() const;
    // Turn (shift) the moving part by `step` steps with the stored part of
    // that position (part_meshes[step + 1]) spliced in, or, with undo, back
    // by as much with the first part (index 1); nothing happens without a
    // remeshed domain or for step 0.
    void adjust_mesh_rotation(int step, Fem3d_Mesh* mesh, bool undo);
    void adjust_mesh_translation(int step, Fem3d_Mesh* mesh, bool undo);
    // For an axis along z: the polar angles of the entry's two sides,
    // smaller first; other axes leave min and max alone.
    void get_min_max_angle_rotation(const fem3d_MtchBndr* match, double& min, double& max) const;
    // Appends the ids of the panels between a domain with a motion and one
    // without.
    void get_moving_boundary_for_mortar(const Fem3d_Mesh* mesh, std::vector<int>& ids) const;
    // The reference point's x, y, z; (0, 0, 0) without one.
    void get_ref_pt(double out[3]) const;
    // "anglevelocity" (a number, or {"param": id} binding it to that
    // parameter) for a rotation, "velocity" (three numbers) for a
    // translation or levitation; JSON errors pass unchanged.
    void set_lorenz(const nlohmann::json& lorenz, std::vector<fem_Param*> params);

private:
    void copy_own(const fem3d_Motion& other);
};

class fem3d_MotionList {
public:
    fem3d_Motion* head = nullptr;
    fem3d_Motion* tail = nullptr;
    int count = 0;
    int made = 1;

    // Frees every motion of the chain; a second call frees nothing.
    void delete_motions();
};
