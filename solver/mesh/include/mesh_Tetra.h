// Shape record of a linear tetrahedron: 4 node, 6 edge and 4 facet slots in one run.
// Plain record; the owning element's slot pointers point into it.
#pragma once

class mesh_Block;
class mesh_Edge;
class mesh_Point;
class mesh_Facet;

class mesh_Tetra {
public:
    mesh_Point* points[4] = {};
    mesh_Edge* edges[6] = {};
    mesh_Facet* facets[4] = {};

    // Zeroes the slots and binds `owner` to them (type 12).
    explicit mesh_Tetra(mesh_Block* owner);
    mesh_Tetra(const mesh_Tetra&) = default;
    mesh_Tetra(mesh_Tetra&&) = default;
    mesh_Tetra& operator=(const mesh_Tetra&) = default;
    mesh_Tetra& operator=(mesh_Tetra&&) = default;

    void set_point(int i, mesh_Point* p) { points[i] = p; }
    void set_edge(int i, mesh_Edge* e) { edges[i] = e; }
    void set_facet(int i, mesh_Facet* f) { facets[i] = f; }

    // The block across facet slot i (null when the other side has none).
    mesh_Block* neighbor_element(int i) const;
    mesh_Tetra* neighbor_tetra(int i) const;
};
