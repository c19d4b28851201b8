// Shape record of a linear prism: 6 node, 9 edge and 5 facet slots in one run.
// Plain record; the owning element's slot pointers point into it.
#pragma once

class mesh_Block;
class mesh_Edge;
class mesh_Point;
class mesh_Facet;

class mesh_Prism {
public:
    mesh_Point* points[6] = {};
    mesh_Edge* edges[9] = {};
    mesh_Facet* facets[5] = {};

    // Zeroes the slots and binds `owner` to them (type 19).
    explicit mesh_Prism(mesh_Block* owner);
    mesh_Prism(const mesh_Prism&) = default;
    mesh_Prism(mesh_Prism&&) = default;
    mesh_Prism& operator=(const mesh_Prism&) = default;
    mesh_Prism& operator=(mesh_Prism&&) = default;

    void set_point(int i, mesh_Point* p) { points[i] = p; }
    void set_edge(int i, mesh_Edge* e) { edges[i] = e; }
    void set_facet(int i, mesh_Facet* f) { facets[i] = f; }
};
