// Mesh edge: construction, copying, length and middle node.
#include "mesh_Edge.h"

#include "detail/entity_cast.h"
#include "mesh_Point.h"

#include <cmath>
#include <cstdio>

namespace {
// Keeps an edge between two end nodes, with an optional middle node that its destructor deletes.
// mid_point_set creates that node and turns the type quadratic, after which getMeshPoint counts
// three nodes instead of two. The end nodes must be set before length or mid_point_set, which read
// them unchecked.
constexpr const char* kEdgeInfoHead = " Edge[%d]:";
constexpr const char* kEdgeInfoBody = " points: %d, %d;\n";
} // namespace

mesh_Edge::mesh_Edge()
{
    type = KORSM_LinearEdge;
    ref = 0;
}

mesh_Edge::mesh_Edge(const mesh_Edge& other) : mesh_Entity(other)
{
    *this = other;
    // The pointer must refer to this edge's own ref, not to the source's, which may be destroyed
    // first.
    ref_ptr = &ref;
}

mesh_Edge::~mesh_Edge()
{
    delete mid_point;
}

// The middle node is shared with the source (no system road makes a second owner).
mesh_Edge& mesh_Edge::operator=(const mesh_Edge& other)
{
    if (this == &other)
        return *this;
    mesh_Entity::operator=(other);
    first = other.first;
    second = other.second;
    mid_point = other.mid_point;
    curve = other.curve;
    length_ = other.length_;
    next = other.next;
    facet1 = other.facet1;
    facet2 = other.facet2;
    fem2d_edge = other.fem2d_edge;
    fem3d_edge = other.fem3d_edge;
    return *this;
}

mesh_Entity& mesh_Edge::operator=(const mesh_Entity& other)
{
    if (const mesh_Edge* e = gridova_detail::as<mesh_Edge>(other))
        *this = *e;
    return *this;
}

void mesh_Edge::set_next(mesh_Entity* e)
{
    next = static_cast<mesh_Edge*>(e);
}

mesh_Entity* mesh_Edge::getMeshPoint(int i) const
{
    switch (i) {
    case 0:
        return first;
    case 1:
        // With a middle node the order is first, middle, second, so index 1 here is not always the
        // node that set_point(1) stores.
        return mid_point ? mid_point : second;
    case 2:
        return mid_point ? second : nullptr;
    default:
        return nullptr;
    }
}

void mesh_Edge::set_point(int i, mesh_Point* p)
{
    if (i == 0)
        first = p;
    else if (i == 1)
        second = p;
}

double mesh_Edge::length()
{
    // length_ is a stored value that mesh_Facet::get_angle reads directly, so call this again
    // after an end node moves.
    length_ = std::hypot(first->x - second->x, first->y - second->y, first->z - second->z);
    return length_;
}

void mesh_Edge::mid_point_set()
{
    // An existing middle node is kept where it is, even if the ends have moved since.
    if (mid_point)
        return;
    mid_point = new mesh_Point(0, 0.5 * (first->x + second->x), 0.5 * (first->y + second->y),
                               0.5 * (first->z + second->z));
    type = KORSM_QuadEdge;
}

void mesh_Edge::info() const
{
    std::printf(kEdgeInfoHead, id);
    std::printf(kEdgeInfoBody, first ? first->id : -1, second ? second->id : -1);
}
