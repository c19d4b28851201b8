// Builders of the unique edges and facets of a mesh from its elements.
// Uniqueness comes from the nodes' neighbour registration: an edge is keyed
// at its lower-id node by (lower, higher), a triangle at its lowest node by
// its three nodes in ascending id order, a quadrangle by the first three
// nodes of its canonical cycle (starting at the lowest id, towards the lower
// of its two neighbours). Hexahedra are keyed the same way, so a face or
// edge shared by two elements of opposite local orientation is made once.
#include "detail/element_tables.h"
#include "detail/list_append.h"
#include "detail/neighbor_array.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {
using gridova_detail::ElementTable;
using Pair = std::array<int, 2>;

// Looks up the edge (a, b) registered at the lower node; a miss makes and
// registers a new edge (id = made, then made + 1), which the caller links.
mesh_Edge* find_or_make_edge(mesh_Point* a, mesh_Point* b, int& made, bool& is_new)
{
    if (b->id < a->id)
        std::swap(a, b);
    for (int i = 0; i < a->n_edges; ++i) {
        mesh_Edge* e = a->neighbor_edges[i];
        if (e->first == a && e->second == b) {
            is_new = false;
            return e;
        }
    }
    auto* edge = new mesh_Edge;
    edge->first = a;
    edge->second = b;
    // The scan above proved (a, b) absent, so register without a second scan.
    gridova_detail::neighbor_array_append(a->neighbor_edges, a->n_edges, edge);
    edge->id = made++;
    is_new = true;
    return edge;
}

mesh_Facet* registered_facet_of_key(mesh_Point* const* key)
{
    const mesh_Point* p = key[0];
    for (int i = 0; i < p->n_facets; ++i) {
        mesh_Facet* f = p->neighbor_facets[i];
        if (f->points[1] == key[1] && f->points[2] == key[2] && f->points[0] == key[0])
            return f;
    }
    return nullptr;
}

// The block's edge with end nodes a and b (either order), null if none.
mesh_Edge* block_edge(const mesh_Block* blk, const mesh_Point* a, const mesh_Point* b)
{
    for (int k = 0; k < blk->n_block_edges; ++k) {
        const mesh_Edge* e = blk->edges[k];
        if (e && ((e->first == a && e->second == b) || (e->first == b && e->second == a)))
            return blk->edges[k];
    }
    return nullptr;
}

// Canonical node order of a face: a triangle ascending by id, a quadrangle
// cyclic from its lowest id towards the lower of that node's neighbours.
void canonical_face(mesh_Point* const* in, int n, mesh_Point** out)
{
    if (n == 3) {
        std::copy(in, in + 3, out);
        std::sort(out, out + 3,
                  [](const mesh_Point* p, const mesh_Point* q) { return p->id < q->id; });
        return;
    }
    int lo = 0;
    for (int k = 1; k < 4; ++k)
        if (in[k]->id < in[lo]->id)
            lo = k;
    const int step = in[(lo + 1) % 4]->id < in[(lo + 3) % 4]->id ? 1 : 3;
    for (int k = 0; k < 4; ++k)
        out[k] = in[(lo + step * k) % 4];
}

// Edge slots of a new facet: a triangle (p, q, r) gets the edges opposite
// p, q and r; a quadrangle the edge from node k to node k + 1, cyclically.
void fill_facet_edges(mesh_Facet* f, const mesh_Block* blk)
{
    mesh_Point** p = f->points;
    if (f->n_points == 3) {
        f->edges[0] = block_edge(blk, p[1], p[2]);
        f->edges[1] = block_edge(blk, p[0], p[2]);
        f->edges[2] = block_edge(blk, p[0], p[1]);
        return;
    }
    for (int k = 0; k < 4; ++k)
        f->edges[k] = block_edge(blk, p[k], p[(k + 1) % 4]);
}

void close_built_list(mesh_EntityList& list, int made)
{
    list.mesh_EntityList::count = made;
    if (list.end())
        list.end()->set_next(nullptr);
    list.resetMinMaxid();
}
} // namespace

void mesh_EdgeList::build_edge_list(mesh_FacetList* facet_list, mesh_PointList* /*nodes*/)
{
    static constexpr Pair kTriangleEdges[3] = {{0, 1}, {0, 2}, {1, 2}};
    int made = 0;
    for (mesh_Facet* f = facet_list->head_facet; f; f = f->next) {
        if (f->n_points < 3)
            continue;
        for (int k = 0; k < 3; ++k) {
            bool is_new = false;
            mesh_Edge* e = find_or_make_edge(f->points[kTriangleEdges[k][0]],
                                             f->points[kTriangleEdges[k][1]], made, is_new);
            f->edges[k] = e;
            if (is_new) {
                e->facet1 = f;
                gridova_detail::append(*this, e);
            } else {
                e->facet2 = f;
            }
        }
    }
    close_built_list(*this, made);
}

void mesh_EdgeList::build_edge_list(mesh_BlockList* blocks, mesh_PointList* nodes)
{
    build_edge_list(blocks, nodes, 0, nullptr);
}

// Edge references (version >= 2): a tetrahedron's slot k reads file column
// kTetraSlotOfColumn[k]; prisms and hexahedra read their columns in slot order.
void mesh_EdgeList::build_edge_list(mesh_BlockList* blocks, mesh_PointList* /*nodes*/, int version,
                                    int** edge_refs)
{
    const bool with_refs = version >= 2 && edge_refs;
    int made = 0;
    int position = 0;
    for (mesh_Block* b = blocks->head_block; b; b = b->next, ++position) {
        const ElementTable* t = gridova_detail::table_of(*b);
        if (!t)
            continue;
        for (int k = 0; k < t->n_edges; ++k) {
            bool is_new = false;
            mesh_Edge* e = find_or_make_edge(b->points[t->edges[k][0]], b->points[t->edges[k][1]],
                                             made, is_new);
            if (is_new)
                gridova_detail::append(*this, e);
            b->edges[k] = e;
            if (with_refs)
                e->ref = edge_refs[b->tetra ? gridova_detail::kTetraSlotOfColumn[k] : k][position];
        }
    }
    close_built_list(*this, made);
}

void mesh_FacetList::build_facet_list(mesh_BlockList* blocks, mesh_PointList* /*nodes*/)
{
    int made = 0;
    for (mesh_Block* b = blocks->head_block; b; b = b->next) {
        const ElementTable* t = gridova_detail::table_of(*b);
        if (!t)
            continue;
        for (int k = 0; k < t->n_faces; ++k) {
            const int n = t->face_sizes[k];
            mesh_Point* local[4];
            for (int i = 0; i < n; ++i)
                local[i] = b->points[t->faces[k][i]];
            mesh_Point* key[4];
            canonical_face(local, n, key);
            if (mesh_Facet* found = registered_facet_of_key(key)) {
                found->block2 = b;
                b->facets[k] = found;
                continue;
            }
            auto* candidate =
                new mesh_Facet(n == 3 ? KORSM_LinearTriangle : KORSM_LinearQuadrangle);
            std::copy(key, key + n, candidate->points);
            // registered_facet proved the key absent: register without a second scan.
            gridova_detail::neighbor_array_append(key[0]->neighbor_facets, key[0]->n_facets,
                                                  candidate);
            fill_facet_edges(candidate, b);
            candidate->id = made++;
            candidate->block1 = b;
            b->facets[k] = candidate;
            gridova_detail::append(*this, candidate);
        }
    }
    close_built_list(*this, made);
}
