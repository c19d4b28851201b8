// An edge of the 3-D mesh, directed from p[0] to p[1]: its id (index into
// the edge-indexed value arrays), DOF numbers and records, boundary
// references, master/slave links, link records and the boundary-element
// chain. Gridova and the solvers read and set the members directly, so
// their order is fixed.
//
// An edge owns `mid`, `links`, `links2`, `master`, the links in `slaves`,
// `chain`, `kriging` and `tree`; the destructor releases each once. A copy owns
// copies of these (no Kriging model) and points at its own DOF buffers.
#pragma once

#include "fem_Vector2.h"

#include <cstddef>
#include <vector>

class Kriging;
class bem_TreeRecord;
class fem3d_Dof;
class fem3d_EdgeChain;
class fem3d_EdgeLink;
class fem3d_Facet;
class fem3d_MatchingEdge;
class fem3d_Point;

class fem3d_Edge {
public:
    fem3d_Point* mid = nullptr; // owned
    fem3d_Point* p[2] = {nullptr, nullptr};
    int id = 0;
    int bem_id = -2;
    int ref = -1;
    int dof2_no = -1;
    fem3d_Dof* dof2 = nullptr;
    int dof_no = -1; // -1 free, -2 excluded, -3 gauged, >= 0 row
    fem3d_Dof* dof = nullptr;
    fem3d_Dof* bem_dof = nullptr;
    int bem_dof_no = -1;
    fem3d_Edge* next = nullptr;
    fem3d_Edge* bem_next = nullptr;
    fem3d_Edge* image = nullptr;
    fem3d_Dof* dof_buf[9] = {};
    fem3d_Dof** dofs = dof_buf;
    int label = 0;
    int src_mark = 0;
    int n_links = 0;
    fem3d_EdgeLink* links = nullptr;  // owned
    fem3d_EdgeLink* links2 = nullptr; // owned
    int dof_no_buf[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int* dof_nos = dof_no_buf;
    int mortar_dof_no[2] = {-1, -1};
    int file_ref = 0;
    int sign = 1;
    fem3d_Facet* bem_facet[2] = {nullptr, nullptr};
    fem3d_EdgeChain* chain = nullptr; // owned
    int scratch_mark = 0;
    Kriging* kriging = nullptr;              // owned
    fem3d_MatchingEdge* master = nullptr;    // owned
    std::vector<fem3d_MatchingEdge*> slaves; // owned links
    int n_dof = 1;
    double len = -1.0;
    int tree_index = -1;            // boundary-element tree: -1 before the build, -2 excluded
    bem_TreeRecord* tree = nullptr; // owned

    fem3d_Edge() = default;
    fem3d_Edge(const fem3d_Edge& other);
    fem3d_Edge& operator=(const fem3d_Edge&) = delete;
    ~fem3d_Edge();

    int ndof() const { return n_dof; }
    void set_number_of_avilable_dofs(int n);
    static int get_max_num_dof();

    void set_point(int i, fem3d_Point* q) { p[i] = q; }
    void link_to_dof(fem3d_Dof* d, int no);
    // Length of the edge, also kept in len.
    double length();
    // Unit direction of the edge's projection on the x-y plane (negated for
    // s = -1).
    fem_Vector2 tangent_v(short s) const;
    void mid_point_set();
    // Swaps the points when the second has the smaller id.
    void number_order();
    // 1 (a,b) = (p0,p1), 2 reversed, 3/4 through one end's master, 5/6
    // through both masters, 0 none.
    int matching_by_point(const fem3d_Point* a, const fem3d_Point* b) const;
    void add_slave(fem3d_Edge* slave, int sign, bool mortar);
    void delete_mortar_slaves();
    void replace_mortar_slave(fem3d_Edge* slave, int sign);
    void set_slave_eg_dof(int no);
    void set_slave_eg_label(int l);
    void delete_links();
    void info() const;
    void link_info() const;
    // Fits a Gaussian Kriging model with a first-order trend to the sites x
    // (m coordinates each) and values y.
    void build_kriging_intepolation(std::vector<double> x, std::vector<double> y);
    // Pooled storage (mesh/detail/entity_pools.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

private:
    void release_owned();

    static int max_num_dof;
};
