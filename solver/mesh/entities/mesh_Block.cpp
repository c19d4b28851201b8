// Volume element: construction, shape, copying, centre, orientation flag.
#include "mesh_Block.h"

#include "detail/entity_cast.h"
#include "mesh_Facet.h"
#include "mesh_Hexa.h"
#include "mesh_Point.h"
#include "mesh_Prism.h"
#include "mesh_Tetra.h"
#include "mesh_Tetra10.h"

#include <algorithm>

// Holds a volume element whose node, edge and facet slots live in one shape record. attach_shape
// creates that record, whose constructor points the block's slot pointers into it and sets the
// counts and type. set_center, set_flip and neighbor_element read the slots through those
// pointers, so a shape must be attached and its slots filled first. The block owns its shape
// record and centre node, not the nodes, edges or facets in the slots.
mesh_Block::mesh_Block() = default;

mesh_Block::mesh_Block(KORSM_EntityType t, const std::vector<mesh_Point*>& nodes, int)
{
    attach_shape(t);
    // Surplus nodes are ignored and missing ones leave their slots untouched; an unsupported type
    // has n_points 0 and copies nothing.
    const int n = std::min<int>(n_points, static_cast<int>(nodes.size()));
    std::copy(nodes.begin(), nodes.begin() + n, points);
}

mesh_Block::~mesh_Block()
{
    delete tetra;
    delete tetra10;
    delete prism;
    delete hexa;
    delete center;
}

void mesh_Block::attach_shape(KORSM_EntityType t)
{
    delete tetra;
    delete tetra10;
    delete prism;
    delete hexa;
    tetra = nullptr;
    tetra10 = nullptr;
    prism = nullptr;
    hexa = nullptr;
    // These pointed into the record just deleted. An unsupported type leaves them null with zero
    // counts and does not change type.
    points = nullptr;
    edges = nullptr;
    facets = nullptr;
    n_points = n_block_edges = n_block_facets = 0;
    switch (t) {
    case KORSM_LinearTetra:
        tetra = new mesh_Tetra(this);
        break;
    case KORSM_QuadTetra:
        tetra10 = new mesh_Tetra10(this);
        break;
    case KORSM_LinearPrism:
        prism = new mesh_Prism(this);
        break;
    case KORSM_LinearHexa:
        hexa = new mesh_Hexa(this);
        break;
    default:
        break;
    }
}

mesh_Block& mesh_Block::operator=(const mesh_Block& other)
{
    // Self-assignment would otherwise delete the slots it is about to read.
    if (this == &other)
        return *this;
    mesh_Entity::operator=(other);
    next = other.next;
    weight = other.weight;
    // The new record must exist before the copies below, since it provides the target slots and
    // counts. Both blocks then refer to the same nodes, edges and facets.
    attach_shape(other.type);
    type = other.type;
    if (points && other.points) {
        std::copy(other.points, other.points + n_points, points);
        std::copy(other.edges, other.edges + n_block_edges, edges);
        std::copy(other.facets, other.facets + n_block_facets, facets);
    }
    return *this;
}

mesh_Entity& mesh_Block::operator=(const mesh_Entity& other)
{
    if (const mesh_Block* b = gridova_detail::as<mesh_Block>(other))
        *this = *b;
    return *this;
}

void mesh_Block::set_next(mesh_Entity* e)
{
    next = static_cast<mesh_Block*>(e);
}

mesh_Entity* mesh_Block::getMeshPoint(int i) const
{
    return (i >= 0 && i < n_points) ? points[i] : nullptr;
}

void mesh_Block::set_point(int i, mesh_Point* p)
{
    points[i] = p;
}

void mesh_Block::set_center()
{
    double c[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < n_points; ++k) {
        c[0] += points[k]->x;
        c[1] += points[k]->y;
        c[2] += points[k]->z;
    }
    delete center;
    center = new mesh_Point(0, c[0] / n_points, c[1] / n_points, c[2] / n_points);
}

// flip = 1 when ((p1 - p0) x (p2 - p0)) . (p3 - p0) <= 0.
void mesh_Block::set_flip()
{
    const mesh_Point* p0 = points[0];
    const double a[3] = {points[1]->x - p0->x, points[1]->y - p0->y, points[1]->z - p0->z};
    const double b[3] = {points[2]->x - p0->x, points[2]->y - p0->y, points[2]->z - p0->z};
    const double c[3] = {points[3]->x - p0->x, points[3]->y - p0->y, points[3]->z - p0->z};
    const double v = (a[1] * b[2] - a[2] * b[1]) * c[0] + (a[2] * b[0] - a[0] * b[2]) * c[1] +
                     (a[0] * b[1] - a[1] * b[0]) * c[2];
    // With p0 at the origin and p1, p2, p3 at unit distance on x, y, z, v is 1 and flip 0;
    // swapping p1 and p2 gives v = -1 and flip 1. A flat element also gets 1.
    flip = v > 0 ? 0 : 1;
}

mesh_Block* mesh_Block::neighbor_element(int i) const
{
    const mesh_Facet* f = facets[i];
    if (!f)
        return nullptr;
    // The block on the other side, null where this block is the only one linked. The index i is
    // not checked.
    return f->block1 == this ? f->block2 : f->block1;
}
