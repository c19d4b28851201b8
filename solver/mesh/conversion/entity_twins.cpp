// Field transfer between the unified entities and their solver twins:
// `operator=` reads the solver entity, `operator>>` writes it; both keep the
// link from the unified entity to its twin.
#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "mesh_Block.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

namespace {
// Copies ids, references, marks and counts between a mesh entity and the 2D or 3D solver object
// that stands for it. Connectivity does not travel here: no operator touches the nodes of an edge,
// facet or block. Each operator finishes by keeping the address of its argument, so the solver
// object has to outlive that link. For points, edges and facets the 2D and 3D links are separate
// fields, and setting one leaves the other alone.
constexpr int kTetraKind = 0;
constexpr int kPrismKind = 1;
constexpr int kHexaKind = 2;
} // namespace

// A 2D source has no height to offer, so z and n_facets keep whatever they held before.
mesh_Point& mesh_Point::operator=(fem2d_Point& p)
{
    id = p.id;
    x = p.x;
    y = p.y;
    ref = p.reference;
    mark = p.label;
    n_edges = p.neighbor_edge_count;
    n_elements = p.panel_count;
    fem2d_point = &p;
    return *this;
}

mesh_Point& mesh_Point::operator>>(fem2d_Point& p)
{
    p.id = id;
    p.x = x;
    p.y = y;
    p.reference = 0;
    p.label = mark;
    p.neighbor_edge_count = n_edges;
    p.panel_count = n_elements;
    fem2d_point = &p;
    return *this;
}

mesh_Point& mesh_Point::operator=(fem3d_Point& p)
{
    id = p.id;
    x = p.x;
    y = p.y;
    z = p.z;
    ref = p.ref;
    mark = p.label;
    n_edges = p.n_nb_edge;
    n_facets = p.n_nb_facet;
    fem3d_point = &p;
    return *this;
}

mesh_Point& mesh_Point::operator>>(fem3d_Point& p)
{
    p.id = id;
    p.x = x;
    p.y = y;
    p.z = z;
    p.ref = ref;
    p.label = mark;
    p.n_nb_edge = n_edges;
    p.n_nb_facet = n_facets;
    fem3d_point = &p;
    return *this;
}

mesh_Edge& mesh_Edge::operator=(fem2d_Edge& e)
{
    id = e.id;
    ref = e.reference;
    mark = e.label;
    fem2d_edge = &e;
    return *this;
}

mesh_Edge& mesh_Edge::operator>>(fem2d_Edge& e)
{
    e.id = id;
    e.reference = ref;
    e.label = mark;
    fem2d_edge = &e;
    return *this;
}

mesh_Edge& mesh_Edge::operator=(fem3d_Edge& e)
{
    id = e.id;
    ref = e.ref;
    mark = e.label;
    fem3d_edge = &e;
    return *this;
}

mesh_Edge& mesh_Edge::operator>>(fem3d_Edge& e)
{
    e.id = id;
    e.ref = ref;
    // Both reference fields of the solver edge receive the same value; reading back uses e.ref
    // alone.
    e.file_ref = ref;
    e.label = mark;
    fem3d_edge = &e;
    return *this;
}

mesh_Facet& mesh_Facet::operator=(fem2d_Triangle& t)
{
    id = t.id;
    // Solver domains count from 0 and references from 1: domain_index 0 becomes ref 1.
    ref = t.domain_index + 1;
    fem2d_triangle = &t;
    return *this;
}

mesh_Facet& mesh_Facet::operator>>(fem2d_Triangle& t)
{
    t.id = id;
    // Inverse of the shift made on reading: ref 3 gives domain_index 2, and ref 0 would give -1.
    t.domain_index = ref - 1;
    fem2d_triangle = &t;
    return *this;
}

mesh_Facet& mesh_Facet::operator=(fem3d_Facet& f)
{
    id = f.id;
    ref = f.ref;
    fem3d_facet = &f;
    return *this;
}

mesh_Facet& mesh_Facet::operator>>(fem3d_Facet& f)
{
    f.id = id;
    f.ref = ref;
    // The storage call follows this facet's own type, which must be set beforehand; for another
    // type the storage stays as it was.
    if (type == KORSM_LinearQuadrangle)
        f.make_quad_storage();
    else if (type == KORSM_LinearTriangle)
        f.make_triangle_storage();
    // Written after the storage call, so these counts are the ones that remain.
    f.n_points = n_points;
    f.n_edges = n_edges;
    fem3d_facet = &f;
    return *this;
}

mesh_Block& mesh_Block::operator=(fem3d_Element& e)
{
    id = e.id;
    ref = e.domain_id + 1;
    fem3d_element = &e;
    return *this;
}

mesh_Block& mesh_Block::operator>>(fem3d_Element& e)
{
    e.id = id;
    e.domain_id = ref - 1;
    // The shape has to be made before its id is set, because the shape pointer is dereferenced
    // straight away. A block of another type gets its id and domain but no shape.
    if (type == KORSM_LinearTetra) {
        e.make_shape(kTetraKind);
        e.tetra->id = id;
    } else if (type == KORSM_LinearPrism) {
        e.make_shape(kPrismKind);
        e.prism->id = id;
    } else if (type == KORSM_LinearHexa) {
        e.make_shape(kHexaKind);
        e.hexa->id = id;
    }
    fem3d_element = &e;
    return *this;
}
