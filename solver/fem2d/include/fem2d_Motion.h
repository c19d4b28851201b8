// The 2-D motion record: Corvex's rigid motion followed by the moving-band
// state, the mechanical data of motions whose speed is solved for and the
// lists of moving domains. The motion code reads and writes the members
// directly, so their order is fixed. The arrays hold pointers into the mesh
// and own nothing; the record owns its name, its domain groups and its
// three expressions. The problem system's motion list owns the records.
#pragma once

#include "fem_Motion.h"

#include "../detail/expression_handle.h"

#include <string>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Domain;
class fem2d_DomainGroupList;
class fem2d_Edge;
class fem2d_NodePatch;
class fem2d_Point;
class fem2d_Triangle;

class fem2d_Motion : public fem_Motion {
public:
    fem2d_Motion* next = nullptr;
    fem2d_DomainGroupList* domain_groups = nullptr;  // owned: moving, stationary, band
    Fem2d_Sys* fem2d_sys = nullptr;                  // owning system, set by the solvers
    int period_sign = 1;       // times the periodic sign at each wrap of band_angle
    int band_state = 1;
    double band_angle = 0.0;   // degrees, within one period of motion_vector[11]
    double band_shift = 0.0;
    double centre_x = 0.0;
    double centre_y = 0.0;
    double band_radius = 0.0;
    bool outer_moving = false;
    double band_lower = 0.0;
    int min_ref = -1;
    int max_ref = -1;
    double band_low = 0.0;     // angular (or longitudinal) range of the band
    double band_high = 0.0;
    int band_domain_id = -1;
    int band2_domain_id = -1;
    int num_band_points = 0;
    int num_band2_points = 0;
    int num_added_points = 0;
    int num_added2_points = 0;
    std::vector<fem2d_Point*> band_points;
    std::vector<fem2d_Edge*> band_edges;
    std::vector<fem2d_Point*> work_points;
    std::vector<fem2d_Edge*> work_edges;
    std::vector<fem2d_Point*> band2_points;
    std::vector<fem2d_Edge*> band2_edges;
    std::vector<fem2d_Point*> work2_points;
    std::vector<fem2d_Edge*> work2_edges;
    std::vector<fem2d_Point*> fixed_side_points;
    std::vector<fem2d_Edge*> fixed_side_edges;
    std::vector<fem2d_Point*> fixed_side_points2;
    std::vector<fem2d_Edge*> fixed_side_edges2;
    std::vector<fem2d_Triangle*> new_band_triangles;
    std::vector<fem2d_Triangle*> new_band_triangles2;
    std::vector<fem2d_Point*> extra_band_points;
    std::vector<fem2d_Edge*> extra_band_edges;
    int band_status = 0;
    // Zones of a levitation motion.
    std::vector<fem2d_Domain*> mid_domains;
    std::vector<fem2d_Domain*> mid_left_domains;
    std::vector<fem2d_Domain*> mid_right_domains;
    std::vector<fem2d_Domain*> up_domains;
    std::vector<fem2d_Domain*> up_left_domains;
    std::vector<fem2d_Domain*> up_right_domains;
    std::vector<fem2d_Domain*> down_domains;
    std::vector<fem2d_Domain*> down_left_domains;
    std::vector<fem2d_Domain*> down_right_domains;
    fem2d_Point* point_tail = nullptr;  // mesh list tails kept to undo a translation
    fem2d_Edge* edge_tail = nullptr;
    int band_mode = 0;                  // 2: two band lines given by edge references
    int band_ref = -1;
    int band2_ref = -1;
    bool unknown_speed = false;         // the rotation speed is solved for
    bool reserved_flag = false;
    double inertial_momentum = 0.0;
    double friction_constant = 0.0;
    double driving_torque = 0.0;
    double reserved_value = 0.0;
    double initial_angle_mech = 0.0;
    double initial_velocity = 0.0;
    bool lorentz_unknown_speed = false;
    double thickness = 0.0;
    double damping_coeff = 0.0;
    double elastic_coeff = 0.0;
    double external_F = 0.0;
    double initial_x0 = 0.0;
    double initial_v0 = 0.0;
    double mass = 0.0;
    // [0..2] translation direction, [3] translation speed, [4], [5] reserved,
    // [6..8] rotation direction, [9] rotation speed, [10] degrees per time
    // step, [11] initial angle in degrees.
    double motion_vector[12] = {};
    bool dynamic_eccentricity = false;
    bool static_eccentricity = false;
    double eccentricity_displacement = 0.0;
    int steps_motion = 0;
    bool has_sampling_parameter = false;  // the "angle" sampling parameter exists
    bool reserved_flag2 = false;
    bool mesh_deformation_on = false;
    int mesh_deformation = 0;
    std::vector<fem2d_Domain*> moving_domains;      // "mov_domains"
    std::vector<fem2d_Domain*> background_domains;  // "bg_domains"
    std::vector<fem2d_Point*> moving_points;
    std::vector<fem2d_Point*> loop_corners;
    std::vector<fem2d_NodePatch*> corner_patches;
    std::vector<fem2d_Point*> aux_points;
    std::vector<fem2d_Edge*> aux_edges;
    planix::detail::ExpressionHandle speed_expression;  // in the time "t"
    planix::detail::ExpressionHandle aux_expression;
    double expression_time = 0.0;       // the "t" of the expressions
    char* name = nullptr;               // owned (new[], length + 4, zero-filled)
    bool is_fixed_step = false;
    double step = 0.0;                  // translation step in metres
    double band_period = 0.0;
    double band_period_sign = 1.0;
    bool has_transverse_expression = false;
    std::string transverse_text;
    planix::detail::ExpressionHandle transverse_expression;  // transverse shift in "t"
    double band_min = 0.0;
    double band_max = 0.0;
    int num_band_layers = 0;
    int band_layer_start = -1;          // the band layer that slides
    bool active = true;

    fem2d_Motion() = default;
    fem2d_Motion(const fem2d_Motion&) = delete;
    fem2d_Motion& operator=(const fem2d_Motion&) = delete;
    // Frees the name. The domain-group list is left to its owner's code.
    ~fem2d_Motion();

    // Setters of the problem reader. The name is a zero-filled copy
    // (length + 4 bytes); `step` is the translation step in model units.
    void set_name(const char* text);
    void set_fixed_step() { is_fixed_step = true; }
    void set_deforming(bool on) { mesh_deformation_on = on; }
    void set_mesh_deformation(int mode) { mesh_deformation = mode; }
    void set_transverse_text(const std::string& text) { transverse_text = text; }
    void set_fixed_step_length(double length) { step = length; }
    // The step delta of one time step dt: speed x dt when the speed is
    // positive; else a rotation keeps its given step and a translation takes
    // its fixed step length when that is positive.
    void set_step_from_speed(double dt);
    // Gives the edges on the outer boundary of the moving domains (both end
    // points on moving triangles, on a triangle with exactly one other
    // point) the reference 120 and stores 120 in reference when there is
    // one; the triangles' domain numbers name the domains.
    void find_mortar_boundary(Fem2d_Mesh* mesh, int* reference);
    // Replaces the motion's domain groups by three, from its moving domains:
    // the moving domains that own triangles; every domain in neither other
    // group; the domains across a triangle side from a moving domain, marked
    // for remeshing when the motion remeshes, else for mesh deformation when
    // it deforms the mesh. Triangles are matched by their domain numbers.
    static void build_motion_domain_groups(fem2d_Motion* motion, Fem2d_Sys* system, Fem2d_Mesh* mesh);
};
