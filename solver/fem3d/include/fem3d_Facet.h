// A facet of the 3-D mesh: the triangle or quadrilateral shared by the one
// or two elements on its sides, with its points and edges (in its own
// storage), outward normal on the boundary, reference, DOF numbers and the
// geometry of its local frame. Gridova and the solvers read and set the
// members directly, so their order is fixed.
//
// A facet owns `center`, its storage (`tri` or `quad`), `dof`, `links`,
// `surface_values` and the boundary-element arrays; the destructor releases
// each once. A copy owns copies of its centre, storage and DOF slots.
#pragma once

#include "fem_Vector3.h"

#include <cstddef>
#include <cstdint>

class fem3d_Dof;
class fem3d_Edge;
class fem3d_EdgeLink;
class fem3d_Element;
class fem3d_Panel;
class fem3d_Point;
class fem3d_Quadrangle;
class fem3d_Tetra;
class fem3d_Triangle;

class fem3d_Facet {
public:
    fem3d_Point* center = nullptr; // owned
    fem3d_Element* elem[2] = {nullptr, nullptr};
    double on[3] = {0.0, 0.0, 0.0}; // outward unit normal
    int orient = -1;
    fem3d_Panel* terminal = nullptr;
    int id = 0;
    int bem_id = -1;
    int ref = 0;
    std::int16_t boundary_type = 0;
    int is_quad = 0;
    fem3d_Triangle* tri = nullptr;    // owned
    fem3d_Quadrangle* quad = nullptr; // owned
    int n_points = 3;
    int n_edges = 3;
    fem3d_Point** points = nullptr; // into the storage
    fem3d_Edge** edges = nullptr;   // into the storage
    fem3d_Dof** dof = nullptr;      // owned array of two slots
    int dof_no[2] = {-1, -1};
    fem3d_Dof* bem_dof = nullptr;
    int bem_dof_no = -1;
    int comp_dof_no[4] = {-1, -1, -1, -1};
    double flux = 0.0;
    int n_links = 0;
    fem3d_EdgeLink* links = nullptr; // owned
    fem3d_Facet* next = nullptr;
    fem3d_Facet* image = nullptr;
    fem3d_Facet* bem_next = nullptr;
    double phi_coef[9] = {};
    double local_xy[6] = {};
    double grad_phi[9] = {};
    double angle[3] = {};
    fem3d_Facet** split_facets = nullptr;
    double* bem_arrays[4] = {nullptr, nullptr, nullptr, nullptr}; // owned
    double eps_ratio = 1.0;
    std::uint8_t normal_rotated = 0;
    int panel_tag[2] = {-1, -1};
    std::uint8_t circuit_mark = 0;
    double* surface_values = nullptr; // owned
    double area_ = 0.0;               // 0: not yet computed
    double normal_[3] = {0.0, 0.0, 0.0};
    int n_dof = 1;
    int label = 0;               // cut builds: 0 free, 1 done, 2 crossed by a cut
    std::uint8_t link_facet = 0; // on a terminal-cut path
    double side_normals[6] =
        {}; // outward normals of the side-1 and side-2 domains (boundary elements)

    fem3d_Facet() = default;
    fem3d_Facet(const fem3d_Facet& other);
    fem3d_Facet& operator=(const fem3d_Facet& other);
    ~fem3d_Facet();

    void set_point(int i, fem3d_Point* q) { points[i] = q; }
    void set_edge(int i, fem3d_Edge* e) { edges[i] = e; }
    int ndof() const { return n_dof; }
    void set_number_of_avilable_dofs(int n);
    static int get_max_num_dof();

    // Triangle or quadrilateral storage; points and edges then point into it.
    void make_triangle_storage();
    void make_quad_storage();

    // Mean of the first three points (made once).
    void center_point_set();
    // Area vector (the fan over p0, or the diagonals' product of a prism's
    // side): normal_ and area_.
    void set_area();
    double area();
    double normal(int k);
    // A new vector (the caller owns it) holding the normal, negated for s = -1.
    fem_Vector3* normal_v(short s);
    // Outward normal against the facet's reference element.
    void get_outer_normal();
    void get_outer_normal(fem3d_Tetra* t);
    void set_scalar_potential_base();
    void get_phi_n_nodal_base(double* out) const;
    int get_tri_sign(const double* xy, int k) const;
    void get_angle();
    void normal_coordinate_transform(fem3d_Triangle* out);
    void outer_normal_rotation(double angle, const fem3d_Point* c, const double* axis);
    void set_curl_edge_base_by_grad_nodal_base() {}
    void info() const;
    // Pooled storage (mesh/detail/entity_pools.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

private:
    void release_owned();
    void copy_owned(const fem3d_Facet& other);
    void orient_against(const double interior[3]);

    static int max_num_dof;
};
