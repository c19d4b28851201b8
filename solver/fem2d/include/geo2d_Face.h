// A face (surface) of the 2-D geometry model: its bounding edges and loops
// and the triangles and inner mesh edges that lie on it. Arrays are owned,
// their pointers not.
#pragma once

#include "geo2d_EdgeLoop.h"
#include "geo2d_Entity.h"

#include <vector>

class fem2d_Edge;
class fem2d_Triangle;
class fem_Point2;
class geo2d_Edge;

class geo2d_Face : public geo2d_Entity {
public:
    std::vector<geo2d_Edge*> edges;         // bounding edges
    std::vector<fem2d_Triangle*> triangles; // triangles of the face (their geo_face points back)
    std::vector<fem2d_Edge*> mesh_edges;    // mesh edges inside the face
    std::vector<geo2d_EdgeLoop> loops;      // boundary loops

    geo2d_Face() = default;
    geo2d_Face(const geo2d_Face&) = default;
    geo2d_Face(geo2d_Face&&) = default;
    geo2d_Face& operator=(const geo2d_Face&) = default;
    geo2d_Face& operator=(geo2d_Face&&) = default;
    ~geo2d_Face() override;

    int dim() override;
    // True only for a face bounded by one full circle whose centre has been
    // computed, and a point strictly inside that circle.
    bool is_inside(fem_Point2* p);
};
