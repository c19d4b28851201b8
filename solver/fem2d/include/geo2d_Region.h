// A set of faces with their edges and vertices. Nothing is owned; nothing in
// the solver creates a region, the geometry library may.
#pragma once

#include <vector>

class fem_Point2;
class geo2d_Edge;
class geo2d_EdgeLoop;
class geo2d_Face;
class geo2d_Vertex;

class geo2d_Region {
public:
    std::vector<geo2d_Face*> faces;
    std::vector<geo2d_Edge*> edges;
    std::vector<geo2d_Vertex*> vertices;

    // True when the faces form one piece through shared edges (no faces or
    // one face: true). Holes are not examined.
    bool is_simply_connected();
    // Not decided for regions: always false.
    bool is_inside(fem_Point2* p);
    // Not built for regions: always empty.
    std::vector<geo2d_Edge*> get_boundary_edges();
    // Not built for regions: leaves loops untouched.
    void get_combined_edge_loops(std::vector<geo2d_EdgeLoop>& loops);
};
