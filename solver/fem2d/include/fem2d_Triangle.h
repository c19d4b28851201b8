// A linear triangle of the 2-D mesh. Plain record read directly by the
// solvers; the member order is fixed. Local numbering: edge 0 joins vertices
// 0-1, edge 1 vertices 0-2, edge 2 vertices 1-2. The triangle owns `center`,
// `nu_table` and `loss_table`; a copy gets its own copies of them.
//
// Field evaluations take local coordinates (xi, eta) of the reference
// triangle (0,0), (1,0), (0,1), nodal values indexed by point id and edge
// values indexed by edge id, and write two values to v.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class fem2d_Domain;
class fem2d_Edge;
class fem2d_Point;
class fem_Table;
class fem_Table_Multicol;
class geo2d_Entity;

class fem2d_Triangle {
public:
    fem2d_Point* points[3] = {};
    fem2d_Edge* edges[3] = {};
    fem2d_Domain* domain = nullptr;
    fem2d_Point* center = nullptr; // centroid, made by set_center
    bool excluded = false;         // region takes no part in the problem
    bool is_conductor = false;
    bool in_shadow = false;
    bool shown = true;
    std::int64_t aux_words[4] = {};
    int domain_index = -1; // region number minus one
    int id = -1;
    int terminal_facet = -1;
    double element_loss = 0.0;
    int label = -1;
    union {
        std::int64_t aux_word = 0;
        geo2d_Entity* geo_face; // geometry face holding the triangle
    };
    double force_x = 0.0;
    double force_y = 0.0;
    double nu = 0.0; // reluctivity
    fem_Table* nu_table = nullptr;
    fem_Table_Multicol* loss_table = nullptr; // reluctivity over 2 or 3 parameters
    double max_b = 0.0;
    // Flux-density extrema of the core-loss evaluation, in this order:
    // Bx and By at max_b, max |Bx|, max |By|, max |Br|, max |Bt|.
    double aux_doubles[6] = {};
    fem2d_Triangle* next = nullptr;
    int refine_mark = 0;
    double refine_error = 0.0;
    bool nu_frozen = false; // reluctivity frozen at the samples of nu_table
    double area_ = 0.0;
    short sign_ = 1; // +1 counter-clockwise, -1 clockwise
    int mv_band_layer_ = -1;
    double circumcenter_x = 0.0;
    double circumcenter_y = 0.0;
    double control_x = 0.0;
    double control_y = 0.0;
    // Per-edge coefficients of r_center: [0..2] reactance, [3..5] r_Fw, [6..8] h.
    double r_coefficients[9] = {};
    double energy_difference = 0.0; // energy change of the shape sensitivity, per element

    // Pooled storage (detail/entity_pool.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    fem2d_Triangle() = default;
    fem2d_Triangle(const fem2d_Triangle& t);
    // Copies every field; points, edges, domain and links are shared, the
    // owned centre and tables are copied.
    fem2d_Triangle& operator=(const fem2d_Triangle& t);
    ~fem2d_Triangle();

    // excluded false, area 0, label 0, terminal_facet 0, center cleared
    // (not deleted).
    void reset();
    double area() const { return area_; }
    void set_area(double a) { area_ = a; }
    // |det|/2 and the sign when the area is still 0; otherwise nothing.
    void set_area();
    short sign() const { return sign_; }
    void set_sign();
    int mv_band_layer() const { return mv_band_layer_; }
    void set_mv_band_layer(int layer) { mv_band_layer_ = layer; }
    void set_domain(fem2d_Domain* d) { domain = d; }
    void set_nu(double value) { nu = value; }
    // No range test: i is 0 to 2.
    void set_edge(int i, fem2d_Edge* e) { edges[i] = e; }
    void set_point(int i, fem2d_Point* p) { points[i] = p; }
    bool is_in_shadow() const { return in_shadow; }

    void set_center();
    void __compute_r__xy();
    // Control point: type 1 the circumcentre (for an obtuse triangle only
    // with kind 10; kind 12 the middle of the longest side, other kinds the
    // centroid), type 2 the incentre, other types the centroid. Stores it
    // with each edge's distance h to it, h / length and permittivity * h /
    // length (0 without a region material).
    void r_center(int type, int kind);
    double r_get_h(int edge_id) const;
    double r_get_r_Fw(int edge_id) const;
    double r_get_reactance(int edge_id) const;

    void get_local_coordinates(const fem2d_Point* p, double* xi, double* eta) const;
    double calc_distance_to_axis(double*) const;
    double calc_distance_to_z_axis() const;
    double calc_distance_to_z_axis(double l0, double l1) const;
    fem2d_Triangle* neighbor_triangle(int k) const;
    fem2d_Edge* find_edge(const fem2d_Point* a, const fem2d_Point* b) const;
    // 2 r / R: 1 for an equilateral triangle, 0 for a degenerate one.
    double quality() const;
    // Interior angles in degrees at vertices 0, 1, 2 (ascending vertex ids).
    void get_angle(double* a0, double* a1, double* a2) const;
    void info() const;

    void grad_field(double* v, double xi, double eta, const double* nodal,
                    const double* edge2) const;
    void curl_field(double* v, double xi, double eta, const double* nodal,
                    const double* edge2) const;
    void one_form_field(double* v, double xi, double eta, const double* nodal, const double* edge2,
                        const double* whitney) const;
    void two_form_face_field(double* v, double xi, double eta, const double* whitney) const;
    void two_form_field(double* v, double xi, double eta, const double* nodal,
                        const double* edge2) const;
    // (exx, eyy, exy) of the interleaved displacement (tensor shear strain).
    void strain_field(double* s, double xi, double eta, const double* nodal,
                      const double* edge2) const;

    // nu from nu_table at params[0] (one parameter) or from the grid
    // loss_table (two or three); no parameter leaves nu alone.
    void set_nu_by_intepolation(std::vector<double> params);
    // Bi- or trilinear interpolation in a grid table (parameters in the
    // abscissa and value columns 0 (and 1), result in the next column). A
    // parameter outside the grid takes the grid's edge value; 0 when t is
    // null or lacks rows or columns, or params has too few values.
    double intepolation2(std::vector<double> params, fem_Table_Multicol* t) const;
    double intepolation3_test(std::vector<double> params, fem_Table_Multicol* t) const;

    // Core-loss density at the centroid into element_loss (the two leading
    // local coordinates are not used). Steady state: kh f B^2 + ke f^2 B^2 +
    // ka f^1.5 B^1.5. Transient: hysteresis from the change of Bx, By against
    // the stored extrema, eddy and excess terms from |dB|/dt; nothing without
    // previous nodal values. B is divided by length_scale^2; reverse_moving
    // negates the present B of a moving region.
    void evaluate_elementloss(double, double, const double* nodal, const double* edge,
                              const double* nodal_prev, const double* edge_prev, bool transient,
                              double length_scale, double kh, double ke, double ka, double dt,
                              double frequency, bool reverse_moving);
    // The same with the hysteresis term taken on the radial and tangential
    // components about the origin at (x, y).
    void evaluate_elementloss_Br_Bt(double, double, double x, double y, const double* nodal,
                                    const double* edge, const double* nodal_prev,
                                    const double* edge_prev, bool transient, double length_scale,
                                    double kh, double ke, double ka, double dt, double frequency,
                                    bool reverse_moving);
};
