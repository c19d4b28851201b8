// The entry records of the 3-D boundary-condition list, each chained by
// `next`. Ids are boundary references (facet labels) or domain ids. An
// entry owns its name (new[]) and, for the matching and sliding entries,
// its master and slave records; the list releases entries.
#pragma once

#include "exprtk_fwd.h"

#include <cstdint>
#include <vector>

class Fem3d_Mesh;
class fem3d_Edge;
class fem3d_Facet;
class fem3d_Motion;
class fem3d_Point;

// Common part of Dirichlet and Neumann entries.
class fem3d_Bndcd {
public:
    int id = 0;
    int panel_id = -1;
    int domain_id = -1; // > 0: the condition covers a whole domain
    int conductor_group = -1;
    std::uint8_t active = 0;
    std::uint8_t from_source = 0;
    double value = 0.0;

    fem3d_Bndcd() = default;
    fem3d_Bndcd(const fem3d_Bndcd&) = delete;
    fem3d_Bndcd& operator=(const fem3d_Bndcd&) = delete;
};

// A fixed value, or components x, y, z and e, on a boundary or domain; the
// value may be an expression in "t", "x", "y", "z" bound to the entry's own
// t, x, y, z: a formulation writes them and calls update_value.
class fem3d_Dirichlet : public fem3d_Bndcd {
public:
    std::uint8_t extract = 0;
    std::uint8_t component_set[4] = {0, 0, 0, 0};
    double component_value[4] = {0.0, 0.0, 0.0, 0.0};
    char* name = nullptr;                             // owned
    exprtk::expression<double>* expression = nullptr; // owned; null until set_expression
    double t = 0.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double phase = 0.0;
    std::uint8_t is_expression = 0;
    fem3d_Dirichlet* next = nullptr;

    fem3d_Dirichlet() = default;
    ~fem3d_Dirichlet();

    // Compiles text (at most 255 characters) in t, x, y, z and the constants
    // pi, epsilon, inf, and sets value to its value at t = 0. A longer text
    // or one that does not compile throws yException3D (3, 1050044) naming
    // the entry, the text and the first diagnostic; the entry keeps its
    // earlier expression and value then.
    void set_expression(const char* text);
    // value = the expression at the current t, x, y, z (nothing without one).
    void update_value();
    // Component index 0 .. 3 (x, y, z, e) gets the value and its flag; other
    // indices are ignored.
    void set_component(double v, int index);
};

class fem3d_Neumann : public fem3d_Bndcd {
public:
    char* name = nullptr; // owned
    fem3d_Neumann* next = nullptr;

    ~fem3d_Neumann() { delete[] name; }
};

// The side records of a floating, impedance, mixed, radiation, absorbing,
// terminal, boundary-element or insulating entry: id, panel id, domain id,
// the values of its kind and a name.
class fem3d_Floating {
public:
    int id = 0;
    int panel_id = -1;
    int domain_id = -1;
    std::uint8_t conductor_surface = 0;
    char* name = nullptr; // owned
    fem3d_Floating* next = nullptr;

    fem3d_Floating() = default;
    fem3d_Floating(const fem3d_Floating&) = delete;
    fem3d_Floating& operator=(const fem3d_Floating&) = delete;
    ~fem3d_Floating() { delete[] name; }
};

class fem3d_Mixed {
public:
    int id = 0;
    int panel_id = -1;
    int domain_id = -1;
    double neumann_coefficient = 0.0;
    double dirichlet_coefficient = 0.0;
    char* name = nullptr; // owned
    fem3d_Mixed* next = nullptr;

    fem3d_Mixed() = default;
    fem3d_Mixed(const fem3d_Mixed&) = delete;
    fem3d_Mixed& operator=(const fem3d_Mixed&) = delete;
    ~fem3d_Mixed() { delete[] name; }
};

class fem3d_Radiation {
public:
    int id = 0;
    int panel_id = -1;
    int domain_id = -1;
    double neumann_coefficient = 0.0;
    double dirichlet_coefficient = 0.0;
    char* name = nullptr; // owned
    fem3d_Radiation* next = nullptr;

    fem3d_Radiation() = default;
    fem3d_Radiation(const fem3d_Radiation&) = delete;
    fem3d_Radiation& operator=(const fem3d_Radiation&) = delete;
    ~fem3d_Radiation() { delete[] name; }
};

class fem3d_Impedance {
public:
    int id = 0;
    int panel_id = -1;
    int domain_id = -1;
    std::uint8_t conductor_surface = 0;
    double value = 0.0;
    char* name = nullptr; // owned
    fem3d_Impedance* next = nullptr;

    fem3d_Impedance() = default;
    fem3d_Impedance(const fem3d_Impedance&) = delete;
    fem3d_Impedance& operator=(const fem3d_Impedance&) = delete;
    ~fem3d_Impedance() { delete[] name; }
};

class fem3d_Absorbing {
public:
    int id = 0;
    int panel_id = -1;
    int domain_id = -1;
    double coefficient_a = 1.0;
    double coefficient_b = -0.5;
    std::uint8_t flag = 0;
    char* name = nullptr; // owned
    fem3d_Absorbing* next = nullptr;

    fem3d_Absorbing() = default;
    fem3d_Absorbing(const fem3d_Absorbing&) = delete;
    fem3d_Absorbing& operator=(const fem3d_Absorbing&) = delete;
    ~fem3d_Absorbing() { delete[] name; }
};

class fem3d_Terminal {
public:
    int id = 0;
    int panel_id = -1;
    int domain_id = -1;
    int conductor_group = 0;
    std::uint8_t kind = 0;
    std::uint8_t interior = 0;
    std::uint8_t print = 0;
    double value = 0.0;
    char* name = nullptr; // owned
    fem3d_Edge* cut_edge = nullptr;
    fem3d_Facet* link_facet = nullptr;
    double link_coefficient = 1.0;
    fem3d_Terminal* next = nullptr;

    fem3d_Terminal() = default;
    fem3d_Terminal(const fem3d_Terminal&) = delete;
    fem3d_Terminal& operator=(const fem3d_Terminal&) = delete;
    ~fem3d_Terminal() { delete[] name; }
};

class fem3d_BemBoundary {
public:
    int panel_id = -1;
    char* name = nullptr; // owned
    std::uint8_t symmetry[3] = {0, 0, 0};
    fem3d_BemBoundary* next = nullptr;

    fem3d_BemBoundary() = default;
    fem3d_BemBoundary(const fem3d_BemBoundary&) = delete;
    fem3d_BemBoundary& operator=(const fem3d_BemBoundary&) = delete;
    ~fem3d_BemBoundary() { delete[] name; }
};

class fem3d_Insulating {
public:
    int id = 0;
    int panel_id = -1;
    char* name = nullptr; // owned
    fem3d_Insulating* next = nullptr;

    fem3d_Insulating() = default;
    fem3d_Insulating(const fem3d_Insulating&) = delete;
    fem3d_Insulating& operator=(const fem3d_Insulating&) = delete;
    ~fem3d_Insulating() { delete[] name; }
};

// Boundary side of a matching or sliding pair: the reference read and its
// working copy.
class fem3d_MasterRef {
public:
    int id_work = 0;
    int id = 0;
    int* values = nullptr; // owned

    explicit fem3d_MasterRef(int id_) : id_work(id_), id(id_) {}
    fem3d_MasterRef(const fem3d_MasterRef&) = delete;
    fem3d_MasterRef& operator=(const fem3d_MasterRef&) = delete;
    ~fem3d_MasterRef() { delete[] values; }
};

class fem3d_SlaveRef {
public:
    int id_work = 0;
    int id = 0;
    int* values = nullptr; // owned

    explicit fem3d_SlaveRef(int id_) : id_work(id_), id(id_) {}
    fem3d_SlaveRef(const fem3d_SlaveRef&) = delete;
    fem3d_SlaveRef& operator=(const fem3d_SlaveRef&) = delete;
    ~fem3d_SlaveRef() { delete[] values; }
};

// A periodic (sign +1) or anti-periodic (-1) pair of boundaries that a
// rotation maps onto each other; either side may be absent. The facet lists
// point into the mesh (not owned); the pairing leaves its links in the mesh
// entities.
class fem3d_MtchBndr {
public:
    fem3d_MtchBndr* next = nullptr;
    fem3d_MasterRef* master = nullptr; // owned
    fem3d_SlaveRef* slave = nullptr;   // owned
    char* name = nullptr;              // owned
    std::uint8_t flags[2] = {0, 0};
    double rotation_angle = 0.0; // radians, slave onto master
    double reserved[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    double sign = 1.0;
    std::vector<fem3d_Facet*> slave_facets;
    std::vector<fem3d_Facet*> master_facets;
    double tolerance = 0.0; // 1e-5 x the bounding-box diagonal
    double rotation_axis[3] = {0.0, 0.0, 1.0};

    fem3d_MtchBndr() = default;
    fem3d_MtchBndr(const fem3d_MtchBndr&) = delete;
    fem3d_MtchBndr& operator=(const fem3d_MtchBndr&) = delete;
    ~fem3d_MtchBndr();

    // Collects both sides' facets, finds the rotation between them and
    // pairs every slave point, edge and facet with its master. Different
    // areas or an incomplete pairing throw yException3D (5, 1050004).
    void match_boundaries(Fem3d_Mesh* mesh);
    // Pairs the slave facets with master facets, turning them about the
    // axis through centre; 0 when every slave facet was paired, else 1.
    int match_facets(const fem3d_Point* centre);
    // atan2(y, x) of the last off-axis vertex of the first master (slave)
    // facet; 0 without facets.
    double master_angle() const;
    double slave_angle() const;

private:
    // 1 paired, 0 no master facet matches, -1 an edge without its pair.
    int pair_facet(fem3d_Facet* slave_facet, const fem3d_Point* centre);
    int paired_count = 0;
    int unmatched_edge = -1; // id of a slave edge found in no vertex pair
};

// A sliding (mortar) interface between a rotating and a fixed part: the
// master side (the facets labelled with the master id) and its duplicate,
// the slave side, which moves with the rotor; every slave point and edge
// is tied to the master entity it lies on by a mortar link. The master
// points are laid out on a grid of polar angle x height levels about the
// motion's axis (radians, mesh units). The lists point into the mesh.
class fem3d_SlipBndr {
public:
    fem3d_SlipBndr* next = nullptr;
    fem3d_MasterRef* master = nullptr; // owned
    fem3d_SlaveRef* slave = nullptr;   // owned
    char* name = nullptr;              // owned
    std::uint8_t flags[2] = {2, 0};
    double settings[3] = {0.0, 0.0, 0.5};
    std::uint8_t setting_flags[2] = {0, 1};
    int setting_index = -1;
    double setting_values[2] = {0.0, 0.0};
    fem3d_Motion* motion = nullptr;
    std::vector<fem3d_Facet*> master_facets;
    std::vector<fem3d_Facet*> slave_facets;
    std::vector<fem3d_Point*> master_points;
    std::vector<fem3d_Edge*> master_edges;
    std::vector<fem3d_Point*> slave_points;
    std::vector<fem3d_Edge*> slave_edges;
    std::vector<fem3d_Point*> grid; // angle level x height levels + height level
    double angle_range[2] = {0.0, 0.0};
    double angle_step = 0.0;
    int n_angle_levels = 0;
    std::vector<double> angle_levels;
    double height_range[2] = {0.0, 0.0};
    double height_step = 0.0;
    int n_height_levels = 0;
    std::vector<double> height_levels;
    std::uint8_t periodic = 0;
    double period_angle = 0.0;
    double sign = 1.0;
    double sector_angles[2] = {0.0, 0.0};

    fem3d_SlipBndr() = default;
    fem3d_SlipBndr(const fem3d_SlipBndr&) = delete;
    fem3d_SlipBndr& operator=(const fem3d_SlipBndr&) = delete;
    ~fem3d_SlipBndr();

    // The slave record (id -master id) and the twins of the master side's
    // points, edges and facets, each tied to its original (or to the
    // original's own master).
    void duplicate_slave_side(Fem3d_Mesh* mesh);
    // Sector sign and orientation of the slave edges' links.
    void adjust_link_signs(int direction);
    // Ties every slave point to the master point at its angle and height;
    // a point past an end of a periodic sector to the other end's point
    // with the sign.
    void update_matching_points(int direction, int motion_kind);
    // update_matching_points, then every slave edge to its master edge. A
    // slave edge without its master throws yException3D (5, 1050004) naming
    // it before any link changes.
    void update_matching_edges(int direction);
    // The master side's lists, levels and point grid. A master side without
    // points, or one whose points do not fill the angle x height grid once
    // each, throws yException3D (5, 1050004); a motion that is not a
    // rotation prints "Not supported." and gets no grid.
    void build_master_grid(Fem3d_Mesh* mesh);
    int master_grid_index(double angle, double height) const;
    void find_levels(double angle, double height, std::vector<double> angles,
                     std::vector<double> heights, int* i, int* j) const;

private:
    struct Pairing;
    void polar(const fem3d_Point* p, double* angle, double* height) const;
    int nearest(double a, const std::vector<double>& levels, double tolerance) const;
    void pair_points(Pairing& pairing) const;
    void pair_edges(Pairing& pairing) const;
    void apply(const Pairing& pairing);
    // Whether two edges run the same way in (angle, height).
    bool same_direction(const fem3d_Edge* a, const fem3d_Edge* b) const;
};
