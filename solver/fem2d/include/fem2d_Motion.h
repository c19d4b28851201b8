// The 2-D motion record: Corvex's rigid motion followed by the moving-band
// state, the mechanical data of motions whose speed is solved for and the
// lists of moving domains. The motion code reads and writes the members
// directly, so their order is fixed. The arrays hold pointers into the mesh
// and own nothing; the record owns its name, its domain groups and its
// three expressions. The problem system's motion list owns the records.
//
// The moving band: set up once (moving_band_initiation), then per step one
// move from the unmoved mesh (rotate_moving_band or translate_moving_band)
// and its undo (restore_mesh_rotation or restore_mesh_translation). Every
// band angle and distance is taken about the origin; angles are degrees.
// The mesh marks of the motion code are the points' and edges' `label`.
#pragma once

#include "fem_Motion.h"

#include "../detail/expression_handle.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_BndcdList;
class fem2d_Domain;
class fem_Param;
class fem2d_DomainGroupList;
class fem2d_Edge;
class fem2d_MtchBndr;
class fem2d_NodePatch;
class fem2d_PeriodicLink;
class fem2d_Point;
class fem2d_Triangle;

class fem2d_Motion : public fem_Motion {
public:
    fem2d_Motion* next = nullptr;
    fem2d_DomainGroupList* domain_groups = nullptr; // owned: moving, stationary, band
    Fem2d_Sys* fem2d_sys = nullptr;                 // owning system, set by the solvers
    int period_sign = 1; // times the periodic sign at each wrap of band_angle
    int band_state = 1;
    double band_angle = 0.0; // degrees, within one period of motion_vector[11]
    double band_shift = 0.0;
    double centre_x = 0.0;
    double centre_y = 0.0;
    double band_radius = 0.0;
    bool outer_moving = false;
    double band_lower = 0.0;
    int min_ref = -1;
    int max_ref = -1;
    double band_low = 0.0; // angular (or longitudinal) range of the band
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
    int band_status = 0; // 1: the band is layered or has been rebuilt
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
    fem2d_Point* point_tail = nullptr; // mesh list tails kept to undo a translation
    fem2d_Edge* edge_tail = nullptr;
    int band_mode = 0; // 2: two band lines given by edge references
    int band_ref = -1;
    int band2_ref = -1;
    bool unknown_speed = false; // the rotation speed is solved for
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
    bool has_sampling_parameter = false; // the "angle" sampling parameter exists
    bool reserved_flag2 = false;
    bool mesh_deformation_on = false;
    int mesh_deformation = 0;
    std::vector<fem2d_Domain*> moving_domains;     // "mov_domains"
    std::vector<fem2d_Domain*> background_domains; // "bg_domains"
    std::vector<fem2d_Point*> moving_points;
    std::vector<fem2d_Point*> loop_corners;
    std::vector<fem2d_NodePatch*> corner_patches;
    std::vector<fem2d_Point*> aux_points;
    std::vector<fem2d_Edge*> aux_edges;
    planix::detail::ExpressionHandle speed_expression; // in the time "t"
    planix::detail::ExpressionHandle aux_expression;
    double expression_time = 0.0; // the "t" of the expressions
    char* name = nullptr;         // owned (new[], length + 4, zero-filled)
    bool is_fixed_step = false;
    double step = 0.0;             // translation step in metres
    double band_period = 0.0;      // degrees: |angle| of the first matching entry
    double band_period_sign = 1.0; // +1 periodic, -1 anti-periodic
    bool has_transverse_expression = false;
    std::string transverse_text;
    planix::detail::ExpressionHandle transverse_expression; // transverse shift in "t"
    double band_min = 0.0;
    double band_max = 0.0;
    int num_band_layers = 0;
    int band_layer_start = -1; // the band layer that slides
    bool active = true;

    fem2d_Motion() = default;
    fem2d_Motion(const fem2d_Motion&) = delete;
    fem2d_Motion& operator=(const fem2d_Motion&) = delete;
    // Frees the name and the domain groups.
    ~fem2d_Motion();

    // Setters of the problem reader. The name is a zero-filled copy
    // (length + 4 bytes); `step` is the translation step in model units.
    void set_name(const char* text);
    void set_fixed_step() { is_fixed_step = true; }
    void set_deforming(bool on) { mesh_deformation_on = on; }
    void set_mesh_deformation(int mode) { mesh_deformation = mode; }
    void set_transverse_text(const std::string& text) { transverse_text = text; }
    void set_fixed_step_length(double length) { step = length; }

    // ---- moving band: set-up --------------------------------------------------

    // The whole set-up: period of the first matching entry of bndcds (may be
    // null), extent of the moving part, band domains, layers, band line, end
    // references, the three domain groups (moving, stationary, band) and the
    // list tails the undo operations cut back to. A band that is not
    // layered is rebuilt. `fem2d_sys` must be set first.
    void moving_band_initiation(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh);
    // Flags as band every domain across a boundary line from a moving one.
    void mark_band_domains(Fem2d_Mesh* mesh);
    // The layered-band test and the layer numbers of the band triangles.
    void find_band_layers(Fem2d_Mesh* mesh);
    // Mark 1 on the corners of the band triangles outside the sliding layer.
    void mark_rigid_band_layers(Fem2d_Mesh* mesh);
    // The coordinate across the band: the radius (rotation), y or x
    // (translation along x or y); out is left alone otherwise.
    void band_coordinate(double x, double y, double* out) const;
    void set_period(double p) { band_period = p; }
    void set_period_sign(double s) { band_period_sign = s; }
    double period() const { return band_period; }
    // The stored sign truncated to an int (read as `period_sign` by the steps).
    int band_sign() const { return static_cast<int>(band_period_sign); }
    // True when id is the id of one of the moving domains.
    bool is_moving_domain(int id) const;

    // ---- band rotation ----------------------------------------------------------

    // Adds angle (degrees) to band_angle (folded into the period), turns the
    // moving points from their present position and reconnects the sliding
    // layer, with periodic ghosts in a sector model. The mesh must be unturned.
    void rotate_moving_band(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh, double angle);
    // Reconnection of the band edges and triangles: dir +1 after a move,
    // -1 in the undo.
    void shift_band_edges(Fem2d_Mesh* mesh, int dir);
    void shift_band_triangles(Fem2d_Mesh* mesh, int dir);
    // Highest polar angle about (cx, cy) first; keys within tol are equal.
    static void sort_points_by_angle(std::vector<fem2d_Point*>& points, double cx, double cy,
                                     double tol);
    // Undoes the rotation since set-up: connectivity, coordinates, ghosts
    // and the periodic links the move made. band_angle is kept.
    void restore_mesh_rotation(Fem2d_Mesh* mesh);

    // ---- band translation -------------------------------------------------------

    // The linear twin of rotate_moving_band (shift in model units); needs a
    // matching entry, whose band length is the period. An increment of a
    // band length or more throws yException2D (11, 25).
    void translate_moving_band(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh, double shift);
    void shift_band_edges_translation(Fem2d_Mesh* mesh, int dir);
    void shift_band_triangles_translation(Fem2d_Mesh* mesh, int dir);
    void shift_band2_triangles(Fem2d_Mesh* mesh, int dir);
    // Moves p by distance along the translation direction.
    void translate_point(fem2d_Point* p, double distance) const;
    // Ascending x, then ascending y for x within tol.
    static void sort_points_by_coordinate(std::vector<fem2d_Point*>& points, double tol);
    void restore_mesh_translation(Fem2d_Mesh* mesh);

    // ---- band rebuild -------------------------------------------------------------

    // Replaces each band that is not layered by one layer of triangles
    // between its moving-side and stationary-side rows. A band without two
    // moving-side points and one stationary-side point throws yException2D
    // (11, 25) before the mesh changes; a sweep whose new side lies on no
    // old row edge throws the same.
    void rebuild_band(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh);

    // ---- motion steps and moving sources -----------------------------------------

    // The step of one time step dt: angle_per_step (rotation) from the speed
    // or the fixed step, shift_per_step (translation) from the speed or
    // `step`; unchanged when neither is positive.
    void set_step_from_speed(double dt);
    // The speed of a Lorentz motion from its "lorenz" object; a swept
    // "anglevelocity" parameter is bound to the angular velocity. JSON type
    // errors pass through.
    void read_speed(nlohmann::json obj, std::vector<fem_Param*> parameters);
    // |a| > |b| after both are folded into the period; false for a period
    // outside [0.001, 359].
    bool angle_greater_mod_period(double a, double b) const;
    // Turns the set-up band to step n (n x the first motion's step angle +
    // initial angle); true when the step crossed a boundary of an
    // anti-periodic period. n <= 0 does nothing.
    bool rotate_to_step(Fem2d_Mesh* mesh, int n);
    // Turns the Cartesian sources of the moving domains by k x band_angle
    // (times sign_factor); k = -1 undoes k = +1. bndcds is not used.
    void rotate_sources(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh, int k);
    // Replaces the domain groups (the old list is freed) by moving,
    // stationary and band; the band holds the domains next to the moving
    // part that are remeshed or deformed with it.
    void build_motion_domain_groups(Fem2d_Sys* system, Fem2d_Mesh* mesh);
    // Id of the first domain of group 0 (moving) or 2 (band); -1 without
    // exactly three groups or an empty group.
    int moving_domain_id() const;
    int band_group_domain_id() const;

    // ---- levitation and Lorentz motion ---------------------------------------------

    // Marks (the points' label) 0 on every triangle's points. bndcds is not used.
    void clear_point_marks(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh);
    // The zone marks of a levitation motion (up 3, up_left 31, up_right 32,
    // down 4, 41, 42, mid_left 7, mid_right 8, the object 2); an empty zone
    // list or a zero divisor of the geometry throws yException2D (11, 26).
    void mark_levitation_points(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh);
    // Stretches the zones above and below the object so that y_top and
    // y_bottom stay and the object's sides move by dy (side zones by their
    // weight); moved points lose their mark; initial_position grows by dy.
    // Throws as mark_levitation_points before moving anything.
    void move_levitation_points_bounded(Fem2d_Mesh* mesh, double dy);
    // The object's points by dy, the mid side zones' by dy x their weight.
    void move_levitation_points(Fem2d_Mesh* mesh, double dy);
    // velocity[0] += F dt / mass / thickness, then "Current velocity: %e".
    // No velocity array, or a zero mass or thickness, throws yException2D (11, 26).
    void update_velocity(double force, double t, double dt);
    double force_to_acceleration(double force) const;
    // Fixed marks of the moving-mesh demonstration model by domain id.
    void mark_motion_mesh_points(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh);

    // ---- moving-part marking and moving-mortar preparation -------------------------

    // Marks the moving points (1) and their outline (2) and shifts them in
    // x by k x eccentricity_displacement (outline points by |0.5 cos phi| of
    // it); k = -1 undoes k = +1 exactly.
    void mark_moving_points(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh, int k);
    // Gives the edges on the outer boundary of the moving domains (both end
    // points on moving triangles, on a triangle with exactly one other
    // point) the reference 120 and stores 120 in reference when there is
    // one; the triangles' domain numbers name the domains.
    void find_mortar_boundary(Fem2d_Mesh* mesh, int* reference);
    // moving_points and the closed corner loop of the moving part's
    // outline. An outline without a single-use corner, or whose walk does
    // not come back to its start, throws yException2D (11, 25).
    void build_boundary_loop(Fem2d_Mesh* mesh);
    // A translation moves moving_points by direction x speed x t; returns 0.
    int translate_moving_points(double t);
    void commit_background_patches();
    void flag_shadowed_triangles();

private:
    // Undo record of the band move in place: the link fields that hold a
    // periodic link the move made, and the triangles of the band-line edges
    // as they were before the reconnection.
    struct EdgeSides {
        fem2d_Edge* edge;
        fem2d_Triangle* first;
        fem2d_Triangle* second;
    };
    std::vector<fem2d_PeriodicLink**> made_links_;
    std::vector<EdgeSides> edge_sides_;
    std::vector<std::pair<fem2d_Point*, int>> point_references_; // references before the pairing
    std::vector<std::pair<fem2d_Edge*, int>> edge_references_;   // references before the end labels

    // Links the slave's ends and the slave edge to the master's when the
    // slave's image (s0, s1) lies on the master, in either orientation
    // (sign, only where no link exists yet), and copies the source ends'
    // first dof numbers and values to the target's. False when the image
    // lies on the master in neither orientation.
    bool pair_band_edges(fem2d_Edge* slave, fem2d_Edge* master, fem2d_Edge* source,
                         fem2d_Edge* target, const fem2d_Point& s0, const fem2d_Point& s1,
                         double sign, double tol);
    void link_once(fem2d_PeriodicLink*& holder, double sign, fem2d_Point* partner);
    void link_once(fem2d_PeriodicLink*& holder, double sign, fem2d_Edge* partner);
    // Gives both ends of e (or e itself) the reference, keeping the old
    // ones for the undo.
    void set_end_references(fem2d_Edge* e, int reference);
    void set_edge_reference(fem2d_Edge* e, int reference);
    // Frees the links of the last move and puts the band-line edges'
    // triangles and the ends' references back.
    void undo_band_records();
    // Reconnection of the triangles of one band domain to the work lists.
    struct BandShift;
    BandShift rotation_shift(Fem2d_Mesh* mesh);
    template <class AngleOf> void sort_line_edges(bool sector, const AngleOf& angle_of);
    BandShift translation_shift(Fem2d_Mesh* mesh, int band);
    // Steps of a band translation. The frame: the axis of the motion, the
    // band length, the band line's point count and the list counts before
    // the move (the ghosts' numbers start there).
    struct GhostFrame {
        bool along_y;
        double length;
        std::size_t line_points;
        int point_count, edge_count;
    };
    // The first `count` band-line edges into `to`, marked, their triangles
    // kept for the undo.
    void take_line_edges(const std::vector<fem2d_Edge*>& from, std::vector<fem2d_Edge*>& to,
                         std::size_t count, int mark);
    // Ghosts one band length away of the points that left the band, chained
    // by new edges and appended to the mesh, numbered on from `added`;
    // returns the new count.
    int make_translation_ghosts(Fem2d_Mesh* mesh, std::vector<fem2d_Point*>& points,
                                std::vector<fem2d_Edge*>& edges, int mark, const char* start_line,
                                const GhostFrame& f, int added);
    // The n_added edges at each end of the sorted line take max_ref and min_ref.
    void label_line_ends(std::vector<fem2d_Edge*>& edges, int n_added);
    // The end edges paired across the matching boundary, slave to master.
    void pair_translated_ends(std::vector<fem2d_Edge*>& edges, const fem2d_MtchBndr& match,
                              const GhostFrame& f, double sign, double tol);
    void shift_triangles(const BandShift& shift, int dir);
    void shift_edges(const BandShift& shift, int dir);
};
