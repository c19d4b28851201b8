// The unified mesh's ownership, queries and maintenance: deep copy, id
// remapping, counting, renumbering, scaling. Readers, writers and the
// solver-mesh conversions live in io/ and conversion/.
#include "UniMesh.h"

#include "detail/id_map.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <algorithm>
#include <utility>

using gridova_detail::lookup;
using gridova_detail::rebuild_map;

namespace {
// Keeps four linked lists (points, edges, facets, blocks) and beside them one map per list that
// turns an id into an entity pointer. The lists are freed by delete_mesh, unless release_list_hold
// has dropped them first. copy duplicates the lists, rebuilds the maps, and then uses mapid2ptr
// and remap_neighbors to turn links that still point into the source into links within the copy.
// Count refreshes the lists, then the dimension, then mesh_info, and the later steps read the
// results of the earlier ones.
template <class List> void free_list(List*& list)
{
    if (!list)
        return;
    list->delete_entity_list();
    delete list;
    list = nullptr;
}

template <class List> int stored_count(const List* list)
{
    // The qualified name is needed because the derived lists have a count() method that hides the
    // base class's count field. An absent list counts as 0.
    return list ? list->mesh_EntityList::count : 0;
}

// The highest kind of entity present decides: blocks give 3, facets 2, edges 1, points alone 0,
// and nothing at all -1.
int dimension_from(int blocks, int facets, int edges, const mesh_PointList* points)
{
    if (blocks > 0)
        return 3;
    if (facets > 0)
        return 2;
    if (edges > 0)
        return 1;
    return stored_count(points) > 0 ? 0 : -1;
}

// Keeps the entries of a copied neighbour array that have a twin in the
// copy's map (by the source entity's id), in their order.
template <class T> void remap_neighbors(T**& array, int& n, const std::vector<T*>& map)
{
    // Compacts in place: kept never runs ahead of i, so no entry is overwritten before it is read.
    // With three entries of which the second has no twin, the third moves to slot 1 and n becomes
    // 2.
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (T* twin = lookup(map, array[i]->id))
            array[kept++] = twin;
    n = kept;
    // An array left without entries is freed and nulled, so a count of 0 goes with a null pointer.
    if (n == 0) {
        delete[] array;
        array = nullptr;
    }
}
} // namespace

UniMesh::~UniMesh()
{
    delete_mesh();
}

void UniMesh::delete_mesh()
{
    free_list(points);
    free_list(edges);
    free_list(facets);
    free_list(blocks);
    // The maps hold pointers into the lists just freed, so they have to go with them.
    point_map.clear();
    edge_map.clear();
    facet_map.clear();
    block_map.clear();
}

// Gives up the lists without freeing them, so the destructor will not touch them. The caller must
// already hold the pointers elsewhere, or the entities leak.
void UniMesh::release_list_hold()
{
    points = nullptr;
    edges = nullptr;
    facets = nullptr;
    blocks = nullptr;
}

// The source must be another mesh, since this one's lists are freed first, and it must stay alive
// until the end, because the copied links are resolved by reading ids from the source's entities.
void UniMesh::copy(UniMesh* source)
{
    delete_mesh();
    model = source->model;
    points = new mesh_PointList;
    points->copy(source->points);
    rebuild_map(point_map, points->head_point);
    edges = new mesh_EdgeList;
    edges->copy(source->edges);
    rebuild_map(edge_map, edges->head_edge);
    facets = new mesh_FacetList;
    facets->copy(source->facets);
    rebuild_map(facet_map, facets->head_facet);
    // The block list exists even when the source is not 3-D; it then stays empty.
    blocks = new mesh_BlockList;
    if (source->dimension == 3) {
        dimension = 3;
        blocks->copy(source->blocks);
        rebuild_map(block_map, blocks->head_block);
    }
    // Runs after the maps are rebuilt, because it looks up the twins in them. The points'
    // neighbour arrays are not part of it and are handled by the loop below.
    mapid2ptr();
    for (mesh_Point* p = points->head_point; p; p = p->next) {
        remap_neighbors(p->neighbor_edges, p->n_edges, edge_map);
        remap_neighbors(p->neighbor_facets, p->n_facets, facet_map);
    }
}

int UniMesh::NbNodes() const
{
    return stored_count(points);
}
int UniMesh::NbEdges() const
{
    return stored_count(edges);
}
int UniMesh::NbFaces() const
{
    return stored_count(facets);
}
int UniMesh::NbBlocks() const
{
    return stored_count(blocks);
}

int UniMesh::getDim() const
{
    return dimension_from(NbBlocks(), NbFaces(), NbEdges(), points);
}

bool UniMesh::empty() const
{
    if (NbEdges() == 0 && NbFaces() == 0 && NbBlocks() == 0)
        return true;
    return NbNodes() == 0;
}

// An edge matches on its second point only, its first being the point whose array is searched. The
// second pass covers the opposite direction: for an edge stored as 7 to 3, asking for (3, 7)
// succeeds when the array of 7 is searched for second == 3.
mesh_Edge* UniMesh::get_edge_by_points(mesh_Point* a, mesh_Point* b) const
{
    for (int i = 0; i < a->n_edges; ++i)
        if (a->neighbor_edges[i]->second == b)
            return a->neighbor_edges[i];
    for (int i = 0; i < b->n_edges; ++i)
        if (b->neighbor_edges[i]->second == a)
            return b->neighbor_edges[i];
    return nullptr;
}

// Tries each node as the facet's first point and compares points[1] and points[2] with the two
// nodes that follow, in either order. A facet stored as (5, 8, 9) is found from (9, 5, 8) at i =
// 1. A fourth point is not compared.
mesh_Facet* UniMesh::get_facet_by_points(int n, mesh_Point** nodes) const
{
    for (int i = 0; i < n; ++i) {
        const mesh_Point* p = nodes[i];
        const mesh_Point* q = nodes[(i + 1) % n];
        const mesh_Point* r = nodes[(i + 2) % n];
        for (int k = 0; k < p->n_facets; ++k) {
            mesh_Facet* f = p->neighbor_facets[k];
            if ((f->points[1] == q && f->points[2] == r) ||
                (f->points[1] == r && f->points[2] == q))
                return f;
        }
    }
    return nullptr;
}

void UniMesh::Count()
{
    if (points)
        points->count();
    if (edges)
        edges->count();
    if (facets)
        facets->count();
    // Must precede SetMeshInfo, which chooses the counters to fill by the dimension.
    dimension = dimension_from(NbBlocks(), NbFaces(), NbEdges(), points);
    if (blocks && NbBlocks() > 0)
        blocks->count();
    SetMeshInfo();
}

void UniMesh::SetMeshInfo()
{
    mesh_info.Clear();
    mesh_info.nb_nodes = NbNodes();
    if (edges)
        mesh_info.nb_lin_edges = edges->n_ref;
    if (facets) {
        // In 2-D the triangle counter takes n_triangles; in 3-D it takes the facets' n_ref
        // instead. In lower dimensions it keeps the 0 from Clear.
        if (dimension == 2)
            mesh_info.nb_lin_triangles = facets->n_triangles;
        mesh_info.nb_lin_quadrangles = facets->n_quadrangles;
    }
    if (dimension == 3) {
        if (facets)
            mesh_info.nb_lin_triangles = facets->n_ref;
        if (blocks) {
            mesh_info.nb_lin_tetras = blocks->n_tetras;
            mesh_info.nb_quad_tetras = blocks->n_tetra10s;
            mesh_info.nb_lin_prisms = blocks->n_prisms;
            mesh_info.nb_lin_hexas = blocks->n_hexas;
        }
    }
}

void UniMesh::rearrange_id()
{
    if (points)
        points->rearrange_id(0);
    if (edges)
        edges->rearrange_id(0);
    if (facets)
        facets->rearrange_id(0);
    if (blocks)
        blocks->rearrange_id(0);
}

// Replaces each link by this mesh's entity with the same id. The old pointer is dereferenced for
// its id, so its target must still exist. Null links stay null.
void UniMesh::mapid2ptr()
{
    for (mesh_Facet* f = facets ? facets->head_facet : nullptr; f; f = f->next) {
        for (int k = 0; k < f->n_points; ++k)
            f->points[k] = f->points[k] ? lookup(point_map, f->points[k]->id) : nullptr;
        for (int k = 0; k < f->n_edges; ++k)
            f->edges[k] = f->edges[k] ? lookup(edge_map, f->edges[k]->id) : nullptr;
        f->block1 = f->block1 ? lookup(block_map, f->block1->id) : nullptr;
        f->block2 = f->block2 ? lookup(block_map, f->block2->id) : nullptr;
    }
    for (mesh_Edge* e = edges ? edges->head_edge : nullptr; e; e = e->next) {
        e->first = e->first ? lookup(point_map, e->first->id) : nullptr;
        e->second = e->second ? lookup(point_map, e->second->id) : nullptr;
        e->facet1 = e->facet1 ? lookup(facet_map, e->facet1->id) : nullptr;
        e->facet2 = e->facet2 ? lookup(facet_map, e->facet2->id) : nullptr;
    }
    if (dimension != 3 || !blocks)
        return;
    for (mesh_Block* b = blocks->head_block; b; b = b->next) {
        for (int k = 0; k < b->n_points; ++k)
            b->points[k] = b->points[k] ? lookup(point_map, b->points[k]->id) : nullptr;
        for (int k = 0; k < b->n_block_edges; ++k)
            b->edges[k] = b->edges[k] ? lookup(edge_map, b->edges[k]->id) : nullptr;
        for (int k = 0; k < b->n_block_facets; ++k)
            b->facets[k] = b->facets[k] ? lookup(facet_map, b->facets[k]->id) : nullptr;
    }
}

void UniMesh::scale_mesh()
{
    // With scale = 1 the factor is 0.001 and x = 25 becomes 0.025; with scale = 0.001 the
    // coordinates stay as they are. scale must not be zero and the point list must exist.
    const double factor = 0.001 / scale;
    for (mesh_Point* p = points->head_point; p; p = p->next) {
        p->x *= factor;
        p->y *= factor;
        p->z *= factor;
    }
}

void UniMesh::reverse_scale_mesh()
{
    // The same factor as in scale_mesh, now divided out: scale must not change between the two
    // calls if the coordinates are to return.
    const double factor = 0.001 / scale;
    for (mesh_Point* p = points->head_point; p; p = p->next) {
        p->x /= factor;
        p->y /= factor;
        p->z /= factor;
    }
}

void UniMesh::triangle_numbering_order()
{
    for (mesh_Facet* f = facets ? facets->head_facet : nullptr; f; f = f->next) {
        if (f->n_points < 3)
            continue;
        // Selection sort of the first three points by id: 9, 4, 7 becomes 4, 9, 7 and then 4, 7,
        // 9. The edges array and a fourth point keep their places.
        for (int j = 0; j < 2; ++j) {
            int m = j;
            for (int k = j + 1; k < 3; ++k)
                if (f->points[k]->id < f->points[m]->id)
                    m = k;
            std::swap(f->points[j], f->points[m]);
        }
    }
}
