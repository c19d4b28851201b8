// Shape record of a triangle facet: 3 node, 3 edge slots in one run.
// Plain record; the owning element's slot pointers point into it.
#pragma once

class mesh_Facet;
class mesh_Edge;
class mesh_Point;

class mesh_Triangle {
public:
    mesh_Point* points[3] = {};
    mesh_Edge* edges[3] = {};

    // Zeroes the slots and binds `owner` to them (type 4).
    explicit mesh_Triangle(mesh_Facet* owner);
    mesh_Triangle(const mesh_Triangle&) = default;
    mesh_Triangle(mesh_Triangle&&) = default;
    mesh_Triangle& operator=(const mesh_Triangle&) = default;
    mesh_Triangle& operator=(mesh_Triangle&&) = default;

    void set_point(int i, mesh_Point* p) { points[i] = p; }
    void set_edge(int i, mesh_Edge* e) { edges[i] = e; }
};
