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
template <int N, int E, int F>
class fem3d_Shape {
public:
    fem3d_Point* center = nullptr;  // owned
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

class fem3d_Tetra : public fem3d_Shape<4, 6, 4> {
public:
    // The element across local facet i (null on the boundary).
    fem3d_Element* neighbor_element(int i) const;
    fem3d_Tetra* neighbor_tetra(int i) const;
    // Re-sorts vertices, edges and facets into the local numbering.
    void number_order();
    // Radius ratio 3 r / R: 1 for the regular tetrahedron.
    double quality();
    void info() const;
    // Pooled storage (detail/entity_pools.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
};

class fem3d_Prism : public fem3d_Shape<6, 9, 5> {};

class fem3d_Hexa : public fem3d_Shape<8, 12, 6> {};
