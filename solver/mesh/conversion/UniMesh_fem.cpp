// Conversions between the unified mesh and the solvers' meshes. The solver
// entities are made with Planix's and Voluna's constructors and belong to
// their meshes (freed by delete_mesh_structure); the unified entities keep
// non-owning links to their twins, which make the linking passes free of
// searches. A unified mesh with an absent or empty list, or with an element
// slot left empty, is refused before anything is linked.
#include "UniMesh.h"

#include "Fem2d_Mesh.h"
#include "Fem3d_Mesh.h"
#include "detail/id_map.h"
#include "detail/list_append.h"
#include "detail/neighbor_array.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <cstdio>

namespace {
// Builds a 2-D or 3-D solver mesh from the unified mesh, and a unified mesh from a 2-D solver
// mesh. The way out has two passes: make_twins creates a solver entity for each unified one, then
// the linking loops follow the unified links and step from each entity to its twin. The way in
// copies the lists with import_list, rebuilds the id maps, and lets mapid2ptr_byfemmesh resolve
// the links by id. The conversions return 0, or kRefused after printing a reason.
constexpr int kRefused = 2;
constexpr const char* kIncompleteList = "The %s list is absent or empty: no solver mesh is made.\n";
constexpr const char* kEmptySlot = "%s %d has an empty slot: no solver mesh is made.\n";

template <class T> bool has_entities(const T* list, const char* name)
{
    if (list && list->head())
        return true;
    std::printf(kIncompleteList, name);
    return false;
}

// With n = 0 there is nothing to miss and the answer is true; callers that need at least one slot
// test the number themselves.
template <class T> bool slots_filled(T* const* slots, int n)
{
    for (int k = 0; k < n; ++k)
        if (!slots[k])
            return false;
    return true;
}

// Checks beforehand the links that the linking loops follow without a null test. Links that may be
// null, such as an edge's facets or a facet's blocks, are not checked and go through twin_or_null
// later.
bool complete(const UniMesh& m, bool volume)
{
    if (!has_entities(m.points, "node") || !has_entities(m.edges, "edge") ||
        !has_entities(m.facets, "facet"))
        return false;
    if (volume && !has_entities(m.blocks, "block"))
        return false;
    // The comma expression prints the message and then returns false.
    for (const mesh_Edge* e = m.edges->head_edge; e; e = e->next)
        if (!e->first || !e->second)
            return std::printf(kEmptySlot, "Edge", e->id), false;
    for (const mesh_Facet* f = m.facets->head_facet; f; f = f->next) {
        // In 2-D only the first three points and edges are linked, so only those are required. In
        // 3-D a facet needs as many edges as it has points.
        const int n = volume ? f->n_points : 3;
        if (f->n_points < 3 || !slots_filled(f->points, n) || !slots_filled(f->edges, n))
            return std::printf(kEmptySlot, "Facet", f->id), false;
    }
    for (const mesh_Block* b = volume ? m.blocks->head_block : nullptr; b; b = b->next) {
        // A block without points is refused explicitly, because slots_filled would accept zero
        // slots.
        if (b->n_points == 0 || !slots_filled(b->points, b->n_points) ||
            !slots_filled(b->edges, b->n_block_edges) ||
            !slots_filled(b->facets, b->n_block_facets))
            return std::printf(kEmptySlot, "Block", b->id), false;
    }
    return true;
}

// Makes one solver twin per unified entity (filled by `fill`), chained in
// list order; returns the number made.
template <class Twin, class Entity, class SolverList, class Fill>
int make_twins(Entity* head, SolverList& list, Fill fill)
{
    // The list's head is written only when there is an entity, whereas tail and count are set in
    // any case. The last twin's next is not written here and has to be null from its constructor.
    int n = 0;
    Twin* last = nullptr;
    for (Entity* e = head; e; e = e->next, ++n) {
        auto* twin = new Twin;
        // Besides copying values, the operator>> behind fill must record the twin in the unified
        // entity, since the linking loops read it from there.
        fill(*e, *twin);
        if (last)
            last->next = twin;
        else
            list.head = twin;
        last = twin;
    }
    list.tail = last;
    list.count = n;
    return n;
}

// Allocates a new array of the twins in the same order, or returns null when there are no entries.
// The entities must have their twins by now, and the array passes to the solver point it is
// assigned to.
template <class Twin, class T, class Link> Twin** twin_array(T* const* entities, int n, Link link)
{
    if (n == 0)
        return nullptr;
    auto** out = new Twin*[n];
    for (int i = 0; i < n; ++i)
        out[i] = link(entities[i]);
    return out;
}

// link is a pointer to the member that holds the twin, so one function serves the facets' 2-D and
// 3-D twins and the blocks'. A null entity, for example the missing neighbour of a boundary edge,
// gives null.
template <class Twin, class T> Twin* twin_or_null(T* e, Twin* T::*link)
{
    return e ? e->*link : nullptr;
}
} // namespace

// The target is emptied before the check, so a refused call leaves it without its former content.
// Once complete() has passed, the loops below can follow points and edges without testing them.
int UniMesh::setup_fem_mesh(Fem2d_Mesh* mesh)
{
    mesh->delete_mesh_structure();
    if (!complete(*this, false))
        return kRefused;
    mesh->points = new fem2d_PointList;
    make_twins<fem2d_Point>(points->head_point, *mesh->points,
                            [](mesh_Point& n, fem2d_Point& p) { n >> p; });
    mesh->edges = new fem2d_EdgeList;
    make_twins<fem2d_Edge>(edges->head_edge, *mesh->edges,
                           [](mesh_Edge& e, fem2d_Edge& s) { e >> s; });
    mesh->triangles = new fem2d_TriangleList;
    make_twins<fem2d_Triangle>(facets->head_facet, *mesh->triangles,
                               [](mesh_Facet& f, fem2d_Triangle& t) { f >> t; });
    // Linking starts only after the three lists are made, because triangles, edges and points
    // refer to one another.
    for (mesh_Facet* f = facets->head_facet; f; f = f->next)
        for (int k = 0; k < 3; ++k) {
            f->fem2d_triangle->points[k] = f->points[k]->fem2d_point;
            f->fem2d_triangle->edges[k] = f->edges[k]->fem2d_edge;
        }
    for (mesh_Edge* e = edges->head_edge; e; e = e->next) {
        e->fem2d_edge->p1 = e->first->fem2d_point;
        e->fem2d_edge->p2 = e->second->fem2d_point;
        // An edge may have a triangle on one side only, so these two links may be null, unlike its
        // points.
        e->fem2d_edge->triangle1 = twin_or_null(e->facet1, &mesh_Facet::fem2d_triangle);
        e->fem2d_edge->triangle2 = twin_or_null(e->facet2, &mesh_Facet::fem2d_triangle);
    }
    for (mesh_Point* n = points->head_point; n; n = n->next) {
        n->fem2d_point->neighbor_edge_count = n->n_edges;
        n->fem2d_point->neighbor_edges = twin_array<fem2d_Edge>(
            n->neighbor_edges, n->n_edges, [](mesh_Edge* e) { return e->fem2d_edge; });
    }
    return 0;
}

// Follows the same steps as the 2-D version, with facets and blocks as separate kinds. complete()
// is asked for volume here, so a mesh without blocks is refused.
int UniMesh::setup_fem_mesh(Fem3d_Mesh* mesh)
{
    mesh->delete_mesh_structure();
    if (!complete(*this, true))
        return kRefused;
    mesh->points = new fem3d_PointList;
    make_twins<fem3d_Point>(points->head_point, *mesh->points,
                            [](mesh_Point& n, fem3d_Point& p) { n >> p; });
    mesh->edges = new fem3d_EdgeList;
    make_twins<fem3d_Edge>(edges->head_edge, *mesh->edges,
                           [](mesh_Edge& e, fem3d_Edge& s) { e >> s; });
    mesh->facets = new fem3d_FacetList;
    make_twins<fem3d_Facet>(facets->head_facet, *mesh->facets,
                            [](mesh_Facet& f, fem3d_Facet& s) { f >> s; });
    mesh->elements = new fem3d_ElementList;
    make_twins<fem3d_Element>(blocks->head_block, *mesh->elements,
                              [](mesh_Block& b, fem3d_Element& s) { b >> s; });
    // Here the facets around a point are passed on as well as the edges. Only the arrays are
    // stored in this loop.
    for (mesh_Point* n = points->head_point; n; n = n->next) {
        fem3d_Point* p = n->fem3d_point;
        p->nb_edge = twin_array<fem3d_Edge>(n->neighbor_edges, n->n_edges,
                                            [](mesh_Edge* e) { return e->fem3d_edge; });
        p->nb_facet = twin_array<fem3d_Facet>(n->neighbor_facets, n->n_facets,
                                              [](mesh_Facet* f) { return f->fem3d_facet; });
    }
    for (mesh_Edge* e = edges->head_edge; e; e = e->next) {
        e->fem3d_edge->p[0] = e->first->fem3d_point;
        e->fem3d_edge->p[1] = e->second->fem3d_point;
        // The two facets recorded at the unified edge become bem_facet; a missing one stays null.
        e->fem3d_edge->bem_facet[0] = twin_or_null(e->facet1, &mesh_Facet::fem3d_facet);
        e->fem3d_edge->bem_facet[1] = twin_or_null(e->facet2, &mesh_Facet::fem3d_facet);
    }
    for (mesh_Facet* f = facets->head_facet; f; f = f->next) {
        fem3d_Facet* s = f->fem3d_facet;
        // The bound is the twin's own n_points, while complete() checked the facet's. The two must
        // agree, or slots would be read that were not checked. Points and edges share the index,
        // one edge per point.
        for (int k = 0; k < s->n_points; ++k) {
            s->points[k] = f->points[k]->fem3d_point;
            s->edges[k] = f->edges[k]->fem3d_edge;
        }
        // A facet on the outside has a block on one side only, and the other entry becomes null.
        s->elem[0] = twin_or_null(f->block1, &mesh_Block::fem3d_element);
        s->elem[1] = twin_or_null(f->block2, &mesh_Block::fem3d_element);
    }
    for (mesh_Block* b = blocks->head_block; b; b = b->next) {
        fem3d_Element* s = b->fem3d_element;
        // The three bounds come from the twin. They must not exceed the block's n_points,
        // n_block_edges and n_block_facets, the ranges that complete() has tested.
        for (int k = 0; k < s->n_vertices; ++k)
            s->vertices[k] = b->points[k]->fem3d_point;
        for (int k = 0; k < s->n_edges; ++k)
            s->edges[k] = b->edges[k]->fem3d_edge;
        for (int k = 0; k < s->n_facets; ++k)
            s->facets[k] = b->facets[k]->fem3d_facet;
    }
    return 0;
}

namespace {
// Copies one solver list into a new unified list (entity made by `make`,
// filled by operator=), in chain order.
template <class List, class Solver, class Make> List* import_list(Solver* head, Make make)
{
    auto* list = new List;
    int n = 0;
    for (Solver* s = head; s; s = s->next, ++n) {
        // The list itself makes the entity, so make receives the new list rather than a ready
        // object.
        auto* e = make(*list);
        *e = *s;
        gridova_detail::append(*list, e);
    }
    // Sets the base class's field directly, qualified because the derived list's count() hides
    // that name.
    list->mesh_EntityList::count = n;
    // Comes after the loop, when the entities have taken over the values of their solver
    // counterparts.
    list->resetMinMaxid();
    return list;
}
} // namespace

int UniMesh::import_fem2d_mesh(Fem2d_Mesh* mesh)
{
    // The old content goes first, so this mesh is empty after a refusal, even when the argument is
    // null.
    delete_mesh();
    // Only the presence of the lists is required. An empty solver list is accepted and gives an
    // empty unified list.
    if (!mesh || !mesh->points || !mesh->edges || !mesh->triangles) {
        std::printf(kIncompleteList, "2-D solver");
        return kRefused;
    }
    points = import_list<mesh_PointList>(mesh->points->head, [](mesh_PointList& l) {
        // new_entity is cast to the list's own entity class, so the type passed must be one for
        // which that list makes this class.
        return static_cast<mesh_Point*>(l.new_entity(KORSM_Node));
    });
    // The three maps must be complete before mapid2ptr_byfemmesh runs, as it finds the link
    // targets in them.
    gridova_detail::rebuild_map(point_map, points->head_point);
    edges = import_list<mesh_EdgeList>(mesh->edges->head, [](mesh_EdgeList& l) {
        return static_cast<mesh_Edge*>(l.new_entity(KORSM_LinearEdge));
    });
    gridova_detail::rebuild_map(edge_map, edges->head_edge);
    facets = import_list<mesh_FacetList>(mesh->triangles->head, [](mesh_FacetList& l) {
        return static_cast<mesh_Facet*>(l.new_entity(KORSM_LinearTriangle));
    });
    gridova_detail::rebuild_map(facet_map, facets->head_facet);
    const int status = mapid2ptr_byfemmesh(mesh);
    // A failure may come halfway through the linking, so the partly linked mesh is discarded
    // instead of being left to the caller.
    if (status != 0)
        delete_mesh();
    return status;
}

namespace {
constexpr const char* kUnknownId = "%s %d refers to %s id %d, which the mesh does not hold.\n";
} // namespace

// Links by id through the maps; an id that names no entity refuses the mesh.
int UniMesh::mapid2ptr_byfemmesh(Fem2d_Mesh* mesh)
{
    using gridova_detail::lookup;
    fem2d_Triangle* t = mesh->triangles->head;
    // The two chains are walked in step: import_list kept the solver's order, so the facet and the
    // triangle at the same position belong together.
    for (mesh_Facet* f = facets->head_facet; f && t; f = f->next, t = t->next) {
        for (int k = 0; k < 3; ++k) {
            f->points[k] = t->points[k] ? lookup(point_map, t->points[k]->id) : nullptr;
            f->edges[k] = t->edges[k] ? lookup(edge_map, t->edges[k]->id) : nullptr;
            // A missing point refuses the mesh, while a missing edge is stored as null and
            // accepted. The message shows the id that was not found, or -1 if the triangle has no
            // point in that slot.
            if (!f->points[k])
                return std::printf(kUnknownId, "Triangle", t->id, "point",
                                   t->points[k] ? t->points[k]->id : -1),
                       kRefused;
        }
    }
    fem2d_Edge* s = mesh->edges->head;
    for (mesh_Edge* e = edges->head_edge; e && s; e = e->next, s = s->next) {
        e->first = s->p1 ? lookup(point_map, s->p1->id) : nullptr;
        e->second = s->p2 ? lookup(point_map, s->p2->id) : nullptr;
        // Both end points are required, whether the solver edge lacks one or its id is not in the
        // map.
        if (!e->first || !e->second)
            return std::printf(kUnknownId, "Edge", s->id, "point", -1), kRefused;
        // The triangles beside an edge are optional: an absent one, or an id not in the map,
        // leaves null without refusing the mesh.
        e->facet1 = s->triangle1 ? lookup(facet_map, s->triangle1->id) : nullptr;
        e->facet2 = s->triangle2 ? lookup(facet_map, s->triangle2->id) : nullptr;
    }
    fem2d_Point* p = mesh->points->head;
    for (mesh_Point* n = points->head_point; n && p; n = n->next, p = p->next) {
        // Starts from null and 0 so that the array is built up anew from this mesh's own edges.
        n->neighbor_edges = nullptr;
        n->n_edges = 0;
        // Null entries and unknown ids are left out, so n_edges can be smaller than the solver's
        // count: five entries with one null give 4. The remaining edges are appended in the
        // solver's order, and a point without a neighbour array keeps 0.
        for (int i = 0; p->neighbor_edges && i < p->neighbor_edge_count; ++i)
            if (mesh_Edge* e =
                    p->neighbor_edges[i] ? lookup(edge_map, p->neighbor_edges[i]->id) : nullptr)
                gridova_detail::neighbor_array_append(n->neighbor_edges, n->n_edges, e);
    }
    return 0;
}
