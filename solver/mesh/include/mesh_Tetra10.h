// Shape record of a 10-node tetrahedron: 10 node, 12 edge and 4 facet slots in one run.
// Plain record; the owning element's slot pointers point into it.
#pragma once

class mesh_Block;
class mesh_Edge;
class mesh_Point;
class mesh_Facet;

class mesh_Tetra10 {
public:
    mesh_Point* points[10] = {};
    mesh_Edge* edges[12] = {};
    mesh_Facet* facets[4] = {};

    // Zeroes the slots and binds `owner` to them (type 13).
    explicit mesh_Tetra10(mesh_Block* owner);
    mesh_Tetra10(const mesh_Tetra10&) = default;
    mesh_Tetra10(mesh_Tetra10&&) = default;
    mesh_Tetra10& operator=(const mesh_Tetra10&) = default;
    mesh_Tetra10& operator=(mesh_Tetra10&&) = default;

    void set_point(int i, mesh_Point* p) { points[i] = p; }
    void set_edge(int i, mesh_Edge* e) { edges[i] = e; }
    void set_facet(int i, mesh_Facet* f) { facets[i] = f; }
};
