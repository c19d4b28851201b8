// A vertex of the 2-D geometry model with the edges that end at it and the
// mesh points of its point elements. Arrays are owned, their pointers not.
#pragma once

#include "geo2d_Entity.h"

#include <vector>

class geo2d_Edge;

class geo2d_Vertex : public geo2d_Entity {
public:
    std::vector<geo2d_Edge*> edges;          // edges that end at the vertex
    std::vector<fem2d_Point*> element_nodes; // points of the vertex's point elements

    geo2d_Vertex() = default;
    geo2d_Vertex(const geo2d_Vertex&) = default;
    geo2d_Vertex(geo2d_Vertex&&) = default;
    geo2d_Vertex& operator=(const geo2d_Vertex&) = default;
    geo2d_Vertex& operator=(geo2d_Vertex&&) = default;
    ~geo2d_Vertex() override;

    int dim() override;
};
