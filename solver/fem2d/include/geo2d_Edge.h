// An edge (curve) of the 2-D geometry model: its end vertices, the faces it
// bounds and the mesh edges that lie on it. Arrays are owned, their pointers
// not. The end vertices start null; the geometry library sets them.
#pragma once

#include "geo2d_Entity.h"

#include <vector>

class fem2d_Edge;
class geo2d_Face;
class geo2d_Vertex;

class geo2d_Edge : public geo2d_Entity {
public:
    geo2d_Vertex* vertex_begin = nullptr;
    geo2d_Vertex* vertex_end = nullptr;
    std::vector<geo2d_Face*> faces;      // faces bounded by the edge
    std::vector<fem2d_Edge*> mesh_edges; // mesh edges on the edge (their geo_entity points back)

    geo2d_Edge() = default;
    geo2d_Edge(const geo2d_Edge&) = default;
    geo2d_Edge(geo2d_Edge&&) = default;
    geo2d_Edge& operator=(const geo2d_Edge&) = default;
    geo2d_Edge& operator=(geo2d_Edge&&) = default;
    ~geo2d_Edge() override;

    int dim() override;
    virtual geo2d_Vertex* getBeginVertex() const;
    virtual geo2d_Vertex* getEndVertex() const;
};
