// Shape records of the volume elements (tetrahedron, prism, hexahedron):
// vertices, edges and facets in local order and the centre point. The
// generic element (fem3d_Element) points to one of them. Each record owns
// its centre (made once by set_center); a copy owns a copy of it.
// Tetrahedron local order: vertices ascending by point id; edges (0,1)
// (0,2) (0,3) (1,2) (1,3) (2,3); facets (0,1,2) (0,1,3) (0,2,3) (1,2,3).
#pragma once

#include <cstddef>

class fem3d_Edge;
class fem3d_Element;
class fem3d_Facet;
class fem3d_Point;

// Members and copies shared by the three shape records; N vertices, E
// edges, F facets.
template <int N, int E, int F> class fem3d_Shape {
public:
    fem3d_Point* center = nullptr; // owned
    fem3d_Point* vertices[N] = {};
    fem3d_Edge* edges[E] = {};
    fem3d_Facet* facets[F] = {};
    double volume = 0.0;
    double orientation = 1.0;
    int id = -1;
    int reserved[2] = {-1, -1};

    fem3d_Shape() = default;
    fem3d_Shape(const fem3d_Shape& other);
    fem3d_Shape& operator=(const fem3d_Shape& other);
    ~fem3d_Shape();

    void set_vertex(int i, fem3d_Point* q) { vertices[i] = q; }
    void set_edge(int i, fem3d_Edge* e) { edges[i] = e; }
    void set_facet(int i, fem3d_Facet* f) { facets[i] = f; }
    // The centre as the mean of the vertices, made once.
    void set_center();
};

extern template class fem3d_Shape<4, 6, 4>;
extern template class fem3d_Shape<6, 9, 5>;
extern template class fem3d_Shape<8, 12, 6>;

// Field evaluators at a local point (xi, eta, zeta) of the reference
// tetrahedron: values are gathered by entity id from the caller's arrays
// (n values per point at id * n + d for the strains), results are in mesh
// coordinates (callers divide by the length scale for SI values). Pointer
// arguments marked unread are kept for the callers' argument lists.
class fem3d_Tetra : public fem3d_Shape<4, 6, 4> {
public:
    // Gradient of the nodal field.
    void grad_field(double* out, double xi, double eta, double zeta, const double* nodal,
                    const double* unread);
    // Edge (1-form) field plus the gradient of the nodal field.
    void one_form_field(double* out, double xi, double eta, double zeta, const double* nodal,
                        const double* unread, const double* edge);
    // Curl of the edge field (constant in the element).
    void curl_field(double* out, double xi, double eta, double zeta, const double* edge,
                    double** unread);
    // Facet (2-form) field of the link values and non-zero facet values
    // (facet may be null) plus the curl of the edge field.
    void two_form_field(double* out, double xi, double eta, double zeta, const double* edge,
                        double** unread, const double* facet);
    // Strains xx, yy, zz, yz, xz, xy of three displacements per point
    // (stride: the points' largest unknown count), and of the displacements
    // of points carrying a fourth (potential) unknown.
    void strain_field(double* out, double xi, double eta, double zeta, const double* nodal,
                      const double* unread);
    void strain_piezo_field(double* out, double xi, double eta, double zeta, const double* nodal,
                            const double* unread);
    // Without coefficients: zero, except the facet field of link values.
    void grad_field(double* out, double xi, double eta, double zeta);
    void one_form_field(double* out, double xi, double eta, double zeta);
    void curl_field(double* out, double xi, double eta, double zeta);
    void two_form_field(double* out, double xi, double eta, double zeta);
    // Local coordinates of a point: J^-1 (x - V0).
    void get_local_coordinates(double x, double y, double z, double& xi, double& eta, double& zeta);
    void get_local_coordinates(const fem3d_Point* p, double& xi, double& eta, double& zeta);
    // True (and the element prints itself) when the point lies inside or on
    // the boundary.
    bool inside_test(double x, double y, double z);
    // Solid angles (degrees) at V0..V3, from the edge lengths and the
    // volume, and from the dihedral angles.
    void get_solid_angle2(double* a0, double* a1, double* a2, double* a3);
    void get_solid_angle(double* a0, double* a1, double* a2, double* a3);

    // The element across local facet i (null on the boundary).
    fem3d_Element* neighbor_element(int i) const;
    fem3d_Tetra* neighbor_tetra(int i) const;
    // Re-sorts vertices, edges and facets into the local numbering.
    void number_order();
    // Radius ratio 3 r / R: 1 for the regular tetrahedron.
    double quality();
    void info() const;
    // Pooled storage (mesh/detail/entity_pools.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
};

// The evaluators of a prism extruded along z and of an axis-aligned brick:
// without coefficients, the gradient, edge field and curl are zero and the
// facet field is that of the facets' link values.
class fem3d_Prism : public fem3d_Shape<6, 9, 5> {
public:
    void grad_field(double* out, double xi, double eta, double zeta);
    void one_form_field(double* out, double xi, double eta, double zeta);
    void curl_field(double* out, double xi, double eta, double zeta);
    void two_form_field(double* out, double xi, double eta, double zeta);
};

class fem3d_Hexa : public fem3d_Shape<8, 12, 6> {
public:
    void grad_field(double* out, double xi, double eta, double zeta);
    void one_form_field(double* out, double xi, double eta, double zeta);
    void curl_field(double* out, double xi, double eta, double zeta);
    void two_form_field(double* out, double xi, double eta, double zeta);
};
