// An edge of a boundary loop with the direction the loop runs along it:
// sign 1 from the edge's begin vertex to its end vertex, any other value
// against it. The edge is borrowed.
#pragma once

class geo2d_Edge;
class geo2d_Vertex;

class geo2d_EdgeSigned {
public:
    geo2d_Edge* edge;
    int sign;

    geo2d_EdgeSigned(int sign_, geo2d_Edge* edge_) : edge(edge_), sign(sign_) {}
    geo2d_EdgeSigned(const geo2d_EdgeSigned&) = default;
    geo2d_EdgeSigned(geo2d_EdgeSigned&&) = default;
    geo2d_EdgeSigned& operator=(const geo2d_EdgeSigned&) = default;
    geo2d_EdgeSigned& operator=(geo2d_EdgeSigned&&) = default;

    // The vertex the loop leaves (enters) the edge by; null without an edge.
    geo2d_Vertex* getBeginVertex() const;
    geo2d_Vertex* getEndVertex() const;
};
