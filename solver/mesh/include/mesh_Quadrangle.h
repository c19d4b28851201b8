// Shape record of a quadrangle facet: 4 node, 4 edge slots in one run.
// Plain record; the owning element's slot pointers point into it.
#pragma once

class mesh_Facet;
class mesh_Edge;
class mesh_Point;

class mesh_Quadrangle {
public:
    mesh_Point* points[4] = {};
    mesh_Edge* edges[4] = {};

    // Zeroes the slots and binds `owner` to them (type 7).
    explicit mesh_Quadrangle(mesh_Facet* owner);
    mesh_Quadrangle(const mesh_Quadrangle&) = default;
    mesh_Quadrangle(mesh_Quadrangle&&) = default;
    mesh_Quadrangle& operator=(const mesh_Quadrangle&) = default;
    mesh_Quadrangle& operator=(mesh_Quadrangle&&) = default;

    void set_point(int i, mesh_Point* p) { points[i] = p; }
    void set_edge(int i, mesh_Edge* e) { edges[i] = e; }
};
