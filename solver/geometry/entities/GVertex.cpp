// Point entity: its curves, surfaces and volumes, its box and text, and the
// filling of its 2-D solver twin.
#include "GVertex.h"

#include "GEdge.h"
#include "GFace.h"
#include "detail/entity_sets.h"
#include "detail/planar_twin.h"

#include "fem2d_Point.h"
#include "geo2d_Vertex.h"
#include "mesh_Point.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

// Derives a point's neighbours upward from its curve list: faces() gathers the surfaces of those
// curves, and regions() gets the volumes from that result. addEdge and delEdge maintain the list,
// so these answers and isOnSeam are only as current as it is. The transfer operator links the
// point and its mesh nodes to a 2-D solver vertex.
inline namespace shapel {

namespace {
constexpr const char* kCannotSetPosition = "Cannot set position of this kind of point";

} // namespace

GVertex::GVertex(GModel* model, int tag, double ms) : GEntity(model, tag), meshSize(ms) {}

GVertex::~GVertex() = default;

std::list<GRegion*> GVertex::regions() const
{
    return shapel_detail::regions_of_faces(faces());
}

std::vector<GFace*> GVertex::faces() const
{
    std::vector<GFace*> all;
    for (GEdge* e : adjacentEdges)
        for (GFace* f : e->faces())
            all.push_back(f);
    // Two curves of one surface both report it, and unique removes only adjacent repeats, so
    // sorting must come first. The order is by address, not tag.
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

void GVertex::setPosition(GPoint&)
{
    std::printf("%s", kCannotSetPosition);
}

void GVertex::addEdge(GEdge* e)
{
    // A closed curve can register twice at the same vertex; one entry is kept, so a single delEdge
    // removes it.
    shapel_detail::push_unique(adjacentEdges, e);
}

void GVertex::delEdge(GEdge* e)
{
    shapel_detail::erase_first(adjacentEdges, e);
}

bool GVertex::isOnSeam(const GFace* face) const
{
    for (GEdge* e : adjacentEdges)
        if (e->isSeam(face))
            return true;
    return false;
}

void GVertex::operator>>(geo2d_Vertex& g)
{
    // Only the address is kept, so g must outlive its use through this pointer.
    planarVertex = &g;
    g.tag = tag();
    g.geom_type = geo_point;
    shapel_detail::fill_twins(meshVertices, &mesh_Point::fem2d_point, g.nodes, &g,
                              &fem2d_Point::geo_entity);
    shapel_detail::fill_twins(meshPointList, &mesh_Point::fem2d_point, g.element_nodes, &g,
                              &fem2d_Point::geo_entity);
}

} // namespace shapel
