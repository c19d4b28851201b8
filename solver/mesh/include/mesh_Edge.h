// Mesh edge: two end nodes, an optional owned middle node, two adjacent facets.
#pragma once

#include "mesh_Entity.h"

inline namespace shapel {
class GEdge; // geometry library (Shapel)
}
class fem2d_Edge;
class fem3d_Edge;
class mesh_Facet;
class mesh_Point;

class mesh_Edge : public mesh_Entity {
public:
    mesh_Edge* next = nullptr;
    mesh_Point* first = nullptr;
    mesh_Point* second = nullptr;
    mesh_Point* mid_point = nullptr; // owned
    mesh_Facet* facet1 = nullptr;
    mesh_Facet* facet2 = nullptr;
    GEdge* curve = nullptr; // not owned
    int* ref_ptr = &ref;
    fem2d_Edge* fem2d_edge = nullptr; // solver twin, not owned
    fem3d_Edge* fem3d_edge = nullptr; // solver twin, not owned
    double length_ = 0.0;             // cached by length()

    mesh_Edge();
    mesh_Edge(const mesh_Edge& other);
    ~mesh_Edge() override;
    mesh_Edge& operator=(const mesh_Edge& other);
    mesh_Entity& operator=(const mesh_Entity& other) override;

    mesh_Entity* get_next() const override { return next; }
    void set_next(mesh_Entity* e) override;
    int getNumMeshPoints() const override { return mid_point ? 3 : 2; }
    mesh_Entity* getMeshPoint(int i) const override;
    void writePrbmsh(FILE* file, int id_offset, int unused) override;
    void writeUNV(FILE* file, int material) override;

    virtual void mid_point_set();
    virtual void info() const;

    void set_point(int i, mesh_Point* p);
    double length();

    mesh_Edge& operator=(fem2d_Edge& e);
    mesh_Edge& operator>>(fem2d_Edge& e);
    mesh_Edge& operator=(fem3d_Edge& e);
    mesh_Edge& operator>>(fem3d_Edge& e);
};
