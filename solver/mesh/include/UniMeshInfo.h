// Element counters of a unified mesh, by kind and order. A counter table
// indexes the counters by (element class shift + number of nodes); each
// object's table always refers to its own counters.
#pragma once

#include "KORSM_Types.h"

#include <vector>

// Keeps one plain integer per entity kind and reaches it in two ways: by field name, or through a
// table of pointers to those same fields. A change made through one way is therefore seen at once
// through the other.
class UniMeshInfo {
public:
    int nb_nodes = 0;
    int nb_0d = 0;
    int nb_balls = 0;
    int nb_lin_edges = 0;
    int nb_quad_edges = 0;
    int nb_lin_triangles = 0;
    int nb_quad_triangles = 0;
    int nb_biquad_triangles = 0;
    int nb_lin_quadrangles = 0;
    int nb_quad_quadrangles = 0;
    int nb_biquad_quadrangles = 0;
    int nb_lin_polygons = 0;
    int nb_quad_polygons = 0;
    int nb_lin_tetras = 0;
    int nb_quad_tetras = 0;
    int nb_lin_hexas = 0;
    int nb_quad_hexas = 0;
    int nb_triquad_hexas = 0;
    int nb_lin_pyramids = 0;
    int nb_quad_pyramids = 0;
    int nb_lin_prisms = 0;
    int nb_quad_prisms = 0;
    int nb_hex_prisms = 0;
    int nb_polyhedrons = 0;
    // A tetrahedron and a quadrangle both have 4 nodes, so only different shifts keep their
    // counters apart.
    std::vector<int> type_shift;     // by KORSM_ElementType
    // The entries are addresses inside this object, so they hold only while it stays where it is.
    std::vector<int*> counter_table; // by index(class, nodes); null where no counter

    UniMeshInfo();
    // A member-wise copy would take over the source's addresses in counter_table and count into
    // the source, or into freed memory once it is gone. Declaring the copy operations also
    // suppresses implicit moves, so a move copies too.
    UniMeshInfo(const UniMeshInfo& other);
    UniMeshInfo& operator=(const UniMeshInfo& other);

    void Clear();
    int NbNodes() const { return nb_nodes; }
    int Nb0DElements() const { return nb_0d; }
    int NbBalls() const { return nb_balls; }
    int NbBiQuadTriangles() const { return nb_biquad_triangles; }
    int NbBiQuadQuadrangles() const { return nb_biquad_quadrangles; }
    int NbTriQuadHexas() const { return nb_triquad_hexas; }
    int NbPolyhedrons() const { return nb_polyhedrons; }
    int NbEdges(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbTriangles(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbQuadrangles(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbPolygons(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbTetras(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbHexas(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbPyramids(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbPrisms(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbHexPrisms(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbFaces(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    int NbVolumes(KORSM_ElementOrder order = KORSM_AnyOrder) const;
    // The argument's enumeration picks the overload: value 4 asks for volumes here, linear
    // triangles as an entity type, polygons as a geometry type. A call without argument lands
    // here.
    int NbElements(KORSM_ElementType type = KORSM_AllElements) const;
    int NbElements(KORSM_EntityType type) const { return NbEntities(type); }
    int NbElements(KORSM_GeometryType type) const { return NbElementsOfGeom(type); }
    int NbEntities(KORSM_EntityType type) const;
    int NbElementsOfGeom(KORSM_GeometryType type) const;
    void setNb(KORSM_EntityType type, int n);

private:
    // A 6-node linear polygon and a 6-node quadratic triangle give the same sum, so this index
    // cannot tell them apart.
    int index(KORSM_ElementType type, int nodes) const;
    void build_tables();
    int* counter_of(KORSM_EntityType type);
};
