// The entity classes of the 2-D geometry model (vertex, edge, face) and the
// signed edges and loops of face boundaries. Circles and the model have
// files of their own.
#include "geo2d_Entity.h"
#include "geo2d_Edge.h"
#include "geo2d_EdgeLoop.h"
#include "geo2d_EdgeSigned.h"
#include "geo2d_Face.h"
#include "geo2d_Vertex.h"

#include "geo2d_Circle.h"

#include "fem_Point2.h"

// Answers basic queries on geometry entities: their dimension, the end vertices of edges, and
// whether a point lies in a face. A signed edge asks its edge for the vertices and swaps the two
// ends unless its sign is 1. A loop hands out edges and signs in separate calls that walk the same
// list, so equal indices belong together.
geo2d_Entity::~geo2d_Entity() = default;

int geo2d_Entity::dim()
{
    return -1;
}

GeoType geo2d_Entity::geoType() const
{
    return geom_type;
}

geo2d_Vertex::~geo2d_Vertex() = default;

int geo2d_Vertex::dim()
{
    return 0;
}

geo2d_Edge::~geo2d_Edge() = default;

int geo2d_Edge::dim()
{
    return 1;
}

geo2d_Vertex* geo2d_Edge::getBeginVertex() const
{
    return vertex_begin;
}

geo2d_Vertex* geo2d_Edge::getEndVertex() const
{
    return vertex_end;
}

geo2d_Face::~geo2d_Face() = default;

int geo2d_Face::dim()
{
    return 2;
}

bool geo2d_Face::is_inside(fem_Point2* p)
{
    // Only a face bounded by a single circle is decided; other shapes answer false.
    if (!p || edges.size() != 1 || !edges[0] || edges[0]->geoType() != geo_circle)
        return false;
    const auto* circle = dynamic_cast<const geo2d_Circle*>(edges[0]);
    if (!circle || !circle->center)
        return false;
    const double dx = p->x - circle->center->x;
    const double dy = p->y - circle->center->y;
    // The test is strict: with radius 2 about the origin, (1, 1) gives 2 < 4 and is inside, (2, 0)
    // gives 4 < 4 and is not.
    return dx * dx + dy * dy < circle->radius * circle->radius;
}

geo2d_Vertex* geo2d_EdgeSigned::getBeginVertex() const
{
    if (!edge)
        return nullptr;
    return sign == 1 ? edge->getBeginVertex() : edge->getEndVertex();
}

geo2d_Vertex* geo2d_EdgeSigned::getEndVertex() const
{
    if (!edge)
        return nullptr;
    return sign == 1 ? edge->getEndVertex() : edge->getBeginVertex();
}

void geo2d_EdgeLoop::getEdges(std::vector<geo2d_Edge*>& out) const
{
    out.clear();
    for (const geo2d_EdgeSigned& e : edges)
        out.push_back(e.edge);
}

void geo2d_EdgeLoop::getSigns(std::vector<int>& out) const
{
    out.clear();
    for (const geo2d_EdgeSigned& e : edges)
        out.push_back(e.sign);
}
