// Curve entity: end vertices and surfaces, sampled box, neighbours on a
// numbered boundary chain and the filling of its 2-D solver twin.
#include "GEdge.h"

#include "GFace.h"
#include "GVertex.h"
#include "detail/entity_sets.h"
#include "detail/planar_twin.h"

#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "geo2d_Edge.h"
#include "mesh_Edge.h"
#include "mesh_Point.h"

// Ties a curve to its end vertices and surfaces and answers geometric and boundary-chain queries
// from those links. Construction registers the curve at its vertices and destruction removes it,
// which is what lets getNextByIndex find neighbours through a shared vertex. The mesh nodes and
// edges stored on the curve are passed to the 2-D solver by operator>>.
inline namespace shapel {

GEdge::GEdge(GModel* model, int tag, GVertex* first, GVertex* last)
    : GEntity(model, tag), v0(first), v1(last)
{
    if (v0)
        v0->addEdge(this);
    // A closed curve has one vertex at both ends and registers there once; the destructor mirrors
    // this test.
    if (v1 && v1 != v0)
        v1->addEdge(this);
}

GEdge::GEdge(GModel* model, int tag) : GEntity(model, tag) {}

GEdge::~GEdge()
{
    if (v0)
        v0->delEdge(this);
    if (v1 && v1 != v0)
        v1->delEdge(this);
}

std::list<GRegion*> GEdge::regions() const
{
    return shapel_detail::regions_of_faces(faces());
}

std::vector<GEdge*>& GEdge::edges()
{
    std::vector<GEdge*>& own = ownEdgeList();
    own.assign(1, this);
    return own;
}

// A closed curve lists its vertex twice.
std::vector<GVertex*> GEdge::vertices() const
{
    std::vector<GVertex*> out;
    if (v0)
        out.push_back(v0);
    if (v1)
        out.push_back(v1);
    return out;
}

bool GEdge::periodic(int) const
{
    return v0 == v1;
}

// The box encloses sample points only: 3 in fast mode, at 0, 1/2 and 1 of the parameter range,
// otherwise 10 with both ends included.
SBoundingBox3d GEdge::bounds(bool fast)
{
    SBoundingBox3d box;
    const yRange<double> range = parBounds(0);
    const int n = fast ? 3 : 10;
    for (int i = 0; i < n; ++i) {
        const double t =
            range.low() + static_cast<double>(i) / (n - 1) * (range.high() - range.low());
        const GPoint p = point(t);
        box += SPoint3(p.x(), p.y(), p.z());
    }
    return box;
}

void GEdge::setSelection(char val, bool recursive)
{
    GEntity::setSelection(val, recursive);
    if (!recursive)
        return;
    if (v0)
        v0->setSelection(val, recursive);
    if (v1)
        v1->setSelection(val, recursive);
}

// Only the pointer changes, and side 0 does nothing. The vertices' own curve lists are not
// updated, so the caller has to keep them in step.
void GEdge::setVertex(GVertex* v, int side)
{
    if (side > 0)
        v0 = v;
    else if (side < 0)
        v1 = v;
}

void GEdge::addFace(GFace* f)
{
    shapel_detail::push_unique(adjacentFaces, f);
}

void GEdge::delFace(GFace* f)
{
    shapel_detail::erase_first(adjacentFaces, f);
}

// Orientation is reduced to a sign, with 0 counting as -1.
void GEdge::setMeshMaster(GEdge* master, int orientation)
{
    GEntity::setMeshMaster(master);
    masterOrientation = orientation <= 0 ? -1 : 1;
}

GEdge* GEdge::getNextByIndex(int n)
{
    if (periodic(1) || boundaryCount == 0)
        return nullptr;
    if (n == 0)
        return this;
    int target = (boundaryIndex + n) % boundaryCount;
    // The remainder of a negative number is not positive in C++: from index 0 of 4 with n = -1 the
    // target is -1, which becomes 3.
    if (target < 0)
        target += boundaryCount;
    for (GVertex* v : {v0, v1}) {
        if (!v)
            continue;
        // The equal count keeps out curves numbered on a chain of another length. Only curves
        // sharing an end vertex are searched, so a position further along the chain gives null.
        for (GEdge* e : v->edges())
            if (e->boundaryIndex == target && e->boundaryCount == boundaryCount)
                return e;
    }
    return nullptr;
}

// The solver twins of the nodes and edges must exist beforehand, as fill_twins passes over mesh
// entities without one.
void GEdge::operator>>(geo2d_Edge& g)
{
    geo2dEdge = &g;
    g.tag = tag();
    g.geom_type = static_cast<GeoType>(geomType());
    shapel_detail::fill_twins(meshVertices, &mesh_Point::fem2d_point, g.nodes, &g,
                              &fem2d_Point::geo_entity);
    shapel_detail::fill_twins(meshEdges, &mesh_Edge::fem2d_edge, g.mesh_edges, &g,
                              &fem2d_Edge::geo_entity);
}

} // namespace shapel
