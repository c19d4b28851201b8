// Element counters of a unified mesh. The counter table maps (class shift +
// number of nodes) to a counter: shifts are edge 14, face 15, 0-D element 2,
// ball 1, and 0 for nodes and volumes.
#include "UniMeshInfo.h"

#include <iterator>

namespace {
// Holds the number of elements of each shape and order in plain integer members and offers several
// ways to reach them. counter_table is a table of pointers to those members, addressed by index()
// from element type and node count, while counter_of addresses them by entity type. Polygons and
// polyhedrons have no fixed node count, so they sit outside counter_table, and Clear, assignment
// and the total handle them separately. The Nb functions add up members and use by_order to select
// linear, quadratic or both.
constexpr int kTableSize = 28;
} // namespace

UniMeshInfo::UniMeshInfo()
{
    build_tables();
}

// The tables are built before the assignment because operator= copies the counters through this
// object's own table. Copying the table itself would leave its pointers aimed at the other
// object's members.
UniMeshInfo::UniMeshInfo(const UniMeshInfo& other)
{
    build_tables();
    *this = other;
}

UniMeshInfo& UniMeshInfo::operator=(const UniMeshInfo& other)
{
    if (this == &other)
        return *this;
    // Copies the numbers, not the pointers. Both tables come from build_tables, so a slot filled
    // here is filled in the other object too.
    for (std::size_t i = 0; i < counter_table.size(); ++i)
        if (counter_table[i])
            *counter_table[i] = *other.counter_table[i];
    // These three have no slot in the table and need copying by name. A new counter without a slot
    // must be added here, in Clear and in NbElements.
    nb_lin_polygons = other.nb_lin_polygons;
    nb_quad_polygons = other.nb_quad_polygons;
    nb_polyhedrons = other.nb_polyhedrons;
    return *this;
}

void UniMeshInfo::build_tables()
{
    // Types not named below keep shift 0. Only type values 0 to 6 have an entry.
    type_shift.assign(7, 0);
    type_shift[KORSM_EdgeElement] = 14;
    type_shift[KORSM_FaceElement] = 15;
    type_shift[KORSM_0DElementType] = 2;
    type_shift[KORSM_BallElement] = 1;
    // The highest slot in use is 27, hence the size of 28. Slots that stay null belong to no
    // counter, and loops over the table must test for them.
    counter_table.assign(kTableSize, nullptr);
    counter_table[1] = &nb_nodes;
    counter_table[2] = &nb_balls;
    counter_table[3] = &nb_0d;
    counter_table[4] = &nb_lin_tetras;
    counter_table[5] = &nb_lin_pyramids;
    counter_table[6] = &nb_lin_prisms;
    counter_table[8] = &nb_lin_hexas;
    counter_table[10] = &nb_quad_tetras;
    counter_table[12] = &nb_hex_prisms;
    counter_table[13] = &nb_quad_pyramids;
    counter_table[15] = &nb_quad_prisms;
    counter_table[16] = &nb_lin_edges;
    counter_table[17] = &nb_quad_edges;
    counter_table[18] = &nb_lin_triangles;
    counter_table[19] = &nb_lin_quadrangles;
    counter_table[20] = &nb_quad_hexas;
    counter_table[21] = &nb_quad_triangles;
    counter_table[22] = &nb_biquad_triangles;
    counter_table[23] = &nb_quad_quadrangles;
    counter_table[24] = &nb_biquad_quadrangles;
    counter_table[27] = &nb_triquad_hexas;
}

void UniMeshInfo::Clear()
{
    for (int* c : counter_table)
        if (c)
            *c = 0;
    nb_lin_polygons = 0;
    nb_quad_polygons = 0;
    nb_polyhedrons = 0;
}

// The shifts keep shapes with equal node counts apart: a four-node face gives 15 + 4 = 19, a
// four-node volume 0 + 4 = 4. A five-node face would give 20, which is the slot of the quadratic
// hexahedra, so polygons must not be counted this way. The result is not range-checked and may
// name a null slot.
int UniMeshInfo::index(KORSM_ElementType type, int nodes) const
{
    return type_shift[type] + nodes;
}

namespace {
// An order other than these three counts as 0.
int by_order(KORSM_ElementOrder order, int linear, int quadratic)
{
    switch (order) {
    case KORSM_AnyOrder:
        return linear + quadratic;
    case KORSM_Linear:
        return linear;
    case KORSM_Quadratic:
        return quadratic;
    default:
        return 0;
    }
}
} // namespace

int UniMeshInfo::NbEdges(KORSM_ElementOrder o) const
{
    return by_order(o, nb_lin_edges, nb_quad_edges);
}
int UniMeshInfo::NbTriangles(KORSM_ElementOrder o) const
{
    // Biquadratic triangles count as quadratic: with 10 linear, 4 quadratic and 2 biquadratic
    // ones, KORSM_Quadratic gives 6 and KORSM_AnyOrder 16. Quadrangles follow the same rule, and
    // so do triquadratic hexahedra.
    return by_order(o, nb_lin_triangles, nb_quad_triangles + nb_biquad_triangles);
}
int UniMeshInfo::NbQuadrangles(KORSM_ElementOrder o) const
{
    return by_order(o, nb_lin_quadrangles, nb_quad_quadrangles + nb_biquad_quadrangles);
}
int UniMeshInfo::NbPolygons(KORSM_ElementOrder o) const
{
    return by_order(o, nb_lin_polygons, nb_quad_polygons);
}
int UniMeshInfo::NbTetras(KORSM_ElementOrder o) const
{
    return by_order(o, nb_lin_tetras, nb_quad_tetras);
}
int UniMeshInfo::NbHexas(KORSM_ElementOrder o) const
{
    return by_order(o, nb_lin_hexas, nb_quad_hexas + nb_triquad_hexas);
}
int UniMeshInfo::NbPyramids(KORSM_ElementOrder o) const
{
    return by_order(o, nb_lin_pyramids, nb_quad_pyramids);
}
int UniMeshInfo::NbPrisms(KORSM_ElementOrder o) const
{
    return by_order(o, nb_lin_prisms, nb_quad_prisms);
}
int UniMeshInfo::NbHexPrisms(KORSM_ElementOrder o) const
{
    // There is only one counter, and it is treated as linear, so any order except quadratic
    // returns it.
    return o == KORSM_Quadratic ? 0 : nb_hex_prisms;
}

int UniMeshInfo::NbFaces(KORSM_ElementOrder o) const
{
    const int linear = nb_lin_triangles + nb_lin_quadrangles + nb_lin_polygons;
    const int quadratic = nb_quad_triangles + nb_biquad_triangles + nb_quad_quadrangles +
                          nb_biquad_quadrangles + nb_quad_polygons;
    return by_order(o, linear, quadratic);
}

int UniMeshInfo::NbVolumes(KORSM_ElementOrder o) const
{
    // Hexagonal prisms and polyhedrons are added to the linear side, so that the linear and
    // quadratic results add up to the one for any order.
    const int linear = nb_lin_tetras + nb_lin_hexas + nb_lin_pyramids + nb_lin_prisms +
                       nb_hex_prisms + nb_polyhedrons;
    const int quadratic =
        nb_quad_tetras + nb_quad_hexas + nb_triquad_hexas + nb_quad_pyramids + nb_quad_prisms;
    return by_order(o, linear, quadratic);
}

int UniMeshInfo::NbElements(KORSM_ElementType type) const
{
    switch (type) {
    case KORSM_AllElements: {
        // Starts with the counters that have no slot in the table.
        int sum = nb_lin_polygons + nb_quad_polygons + nb_polyhedrons;
        // Starts at 2 because slot 1 holds the nodes, which are not elements. Balls (2) and 0-D
        // elements (3) are included.
        for (std::size_t i = 2; i < counter_table.size(); ++i)
            if (counter_table[i])
                sum += *counter_table[i];
        return sum;
    }
    case KORSM_NodeElement:
        return nb_nodes;
    case KORSM_EdgeElement:
        return NbEdges();
    case KORSM_FaceElement:
        return NbFaces();
    case KORSM_VolumeElement:
        return NbVolumes();
    case KORSM_0DElementType:
        return nb_0d;
    case KORSM_BallElement:
        return nb_balls;
    default:
        return 0;
    }
}

int* UniMeshInfo::counter_of(KORSM_EntityType type)
{
    // The position is the numeric value of KORSM_EntityType, so this order must follow that
    // enumeration: value 12 gives nb_lin_tetras. Positions 23 and 25 have no counter and give
    // null, like a value out of range.
    int* const counters[] = {&nb_nodes,
                             &nb_0d,
                             &nb_lin_edges,
                             &nb_quad_edges,
                             &nb_lin_triangles,
                             &nb_quad_triangles,
                             &nb_biquad_triangles,
                             &nb_lin_quadrangles,
                             &nb_quad_quadrangles,
                             &nb_biquad_quadrangles,
                             &nb_lin_polygons,
                             &nb_quad_polygons,
                             &nb_lin_tetras,
                             &nb_quad_tetras,
                             &nb_lin_pyramids,
                             &nb_quad_pyramids,
                             &nb_lin_hexas,
                             &nb_quad_hexas,
                             &nb_triquad_hexas,
                             &nb_lin_prisms,
                             &nb_quad_prisms,
                             &nb_hex_prisms,
                             &nb_polyhedrons,
                             nullptr,
                             &nb_balls,
                             nullptr};
    if (type < 0 || type >= static_cast<int>(std::size(counters)))
        return nullptr;
    return counters[type];
}

int UniMeshInfo::NbEntities(KORSM_EntityType type) const
{
    // counter_of is not const because it hands out a writable pointer; here the counter is only
    // read.
    const int* c = const_cast<UniMeshInfo*>(this)->counter_of(type);
    return c ? *c : 0;
}

int UniMeshInfo::NbElementsOfGeom(KORSM_GeometryType type) const
{
    switch (type) {
    case KORSM_GeomPoint:
        return nb_0d;
    case KORSM_GeomEdge:
        return NbEdges();
    case KORSM_GeomTriangle:
        return NbTriangles();
    case KORSM_GeomQuadrangle:
        return NbQuadrangles();
    case KORSM_GeomPolygon:
        return NbPolygons();
    case KORSM_GeomTetra:
        return NbTetras();
    case KORSM_GeomPyramid:
        return NbPyramids();
    case KORSM_GeomHexa:
        return NbHexas();
    case KORSM_GeomPrism:
        return NbPrisms();
    case KORSM_GeomHexPrism:
        return NbHexPrisms();
    case KORSM_GeomPolyhedron:
        return nb_polyhedrons;
    case KORSM_GeomBall:
        return nb_balls;
    default:
        return 0;
    }
}

// Overwrites the counter rather than adding to it. A type without a counter is ignored.
void UniMeshInfo::setNb(KORSM_EntityType type, int n)
{
    if (int* c = counter_of(type))
        *c = n;
}
