// Shape record of a linear hexahedron: 8 node, 12 edge and 6 facet slots in one run.
// Plain record; the owning element's slot pointers point into it.
#pragma once

class mesh_Block;
class mesh_Edge;
class mesh_Point;
class mesh_Facet;

class mesh_Hexa {
public:
    mesh_Point* points[8] = {};
    mesh_Edge* edges[12] = {};
    mesh_Facet* facets[6] = {};

    // Zeroes the slots and binds `owner` to them (type 16).
    explicit mesh_Hexa(mesh_Block* owner);
    mesh_Hexa(const mesh_Hexa&) = default;
    mesh_Hexa(mesh_Hexa&&) = default;
    mesh_Hexa& operator=(const mesh_Hexa&) = default;
    mesh_Hexa& operator=(mesh_Hexa&&) = default;

    void set_point(int i, mesh_Point* p) { points[i] = p; }
    void set_edge(int i, mesh_Edge* e) { edges[i] = e; }
    void set_facet(int i, mesh_Facet* f) { facets[i] = f; }
};
