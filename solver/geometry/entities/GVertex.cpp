// Point entity: its curves, surfaces and volumes, its box and text, and the
// filling of its 2-D solver twin.
#include "GVertex.h"

#include "GEdge.h"
#include "GFace.h"
#include "detail/entity_sets.h"

#include "fem2d_Point.h"
#include "geo2d_Vertex.h"
#include "mesh_Point.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

inline namespace shapel {

namespace {
constexpr const char* kCannotSetPosition = "Cannot set position of this kind of point";

void fill_planar_points(const std::vector<mesh_Point*>& from, std::vector<fem2d_Point*>& to, geo2d_Entity* g)
{
    to.clear();
    for (mesh_Point* p : from)
        if (p->fem2d_point) {
            to.push_back(p->fem2d_point);
            p->fem2d_point->geo_entity = g;
        }
}
}  // namespace

GVertex::GVertex(GModel* model, int tag, double ms) : GEntity(model, tag), meshSize(ms) {}

GVertex::~GVertex() = default;

std::list<GRegion*> GVertex::regions() const { return shapel_detail::regions_of_faces(faces()); }

std::vector<GFace*> GVertex::faces() const
{
    std::vector<GFace*> all;
    for (GEdge* e : adjacentEdges)
        for (GFace* f : e->faces())
            all.push_back(f);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

SBoundingBox3d GVertex::bounds(bool)
{
    const SPoint3 p = xyz();
    return SBoundingBox3d(p, p);
}

std::string GVertex::getAdditionalInfoString(bool multline)
{
    std::ostringstream out;
    out.precision(12);
    out << "Position (" << x() << ", " << y() << ", " << z() << ")";
    if (meshSize < kNoMeshSize)
        out << (multline ? "\n" : " ") << "Mesh attributes: size " << meshSize;
    return out.str();
}

void GVertex::setPosition(GPoint&) { std::printf("%s", kCannotSetPosition); }

void GVertex::addEdge(GEdge* e) { shapel_detail::push_unique(adjacentEdges, e); }

void GVertex::delEdge(GEdge* e) { shapel_detail::erase_first(adjacentEdges, e); }

bool GVertex::isOnSeam(const GFace* face) const
{
    for (GEdge* e : adjacentEdges)
        if (e->isSeam(face))
            return true;
    return false;
}

void GVertex::operator>>(geo2d_Vertex& g)
{
    planarVertex = &g;
    g.tag = tag();
    g.geom_type = geo_point;
    fill_planar_points(meshVertices, g.nodes, &g);
    fill_planar_points(meshPointList, g.element_nodes, &g);
}

}  // namespace shapel
