// The edge list: construction from the elements (one record per ordered
// point pair, found through the first point's neighbour array), chain
// surgery, ids and the edge value operations.
#include "fem3d_EdgeList.h"

#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "detail/chain.h"
#include "detail/element_tables.h"
#include "detail/entity_keys.h"
#include "detail/mesh_text.h"
#include "detail/prefetch.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

using voluna::detail::kKindTables;

// Elements between the one built and the one whose keys are asked for.
constexpr int kLookAhead = 4;

// The edge registered at a for the ordered pair (a, b), or null.
fem3d_Edge* find_edge(const fem3d_Point* a, const fem3d_Point* b)
{
    for (int k = 0; k < a->n_nb_edge; ++k)
        if (a->nb_edge[k]->p[0] == a && a->nb_edge[k]->p[1] == b)
            return a->nb_edge[k];
    return nullptr;
}

} // namespace

// Edges made here are keyed with their position in `refs`, which collects
// their file references (each occurrence overwrites, as on the record) and
// is written once at the end in list order: a hit then never touches the
// edge record. Older edges take their references directly.
void fem3d_EdgeList::build(fem3d_ElementList* elements, fem3d_PointList* points, int version,
                           int** edge_refs)
{
    using Table = voluna::detail::EntityKeyTable<2, fem3d_Edge>;
    fem3d_Edge* cand = new fem3d_Edge;
    const int base_id = elements->head ? elements->head->id : 0;
    fem3d_Edge* const old_tail = tail;
    // About 1.2 edges per tetrahedron, 3 per hexahedron; the table grows past it.
    Table keys(static_cast<std::size_t>(elements->count) * 5 / 4 +
               static_cast<std::size_t>(points->count));
    std::vector<int> refs;
    refs.reserve(static_cast<std::size_t>(elements->count) * 5 / 4);
    // First the edges older than the build at the points named (a fresh mesh has none).
    const fem3d_Element* ahead = voluna::detail::vertex_lookahead_start(elements->head);
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        voluna::detail::prefetch_vertices(ahead);
        for (int i = 0; i < el->n_vertices; ++i)
            points->enter_old_edges(el->vertices[i], keys);
    }
    ahead = voluna::detail::chain_ahead(elements->head, kLookAhead);
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        const auto& table = kKindTables[el->kind];
        // The keys of an element a few places on, as they stand (tetrahedra
        // come sorted), are asked for ahead.
        if (ahead != nullptr) {
            const auto& next = kKindTables[ahead->kind];
            for (int i = 0; i < ahead->n_vertices; ++i)
                voluna::detail::prefetch_line(ahead->vertices[i]); // their ids order the keys
            for (int k = 0; k < next.n_edges; ++k)
                keys.prefetch({ahead->vertices[next.edge_vertices[k][0]],
                               ahead->vertices[next.edge_vertices[k][1]]});
            ahead = ahead->next;
        }
        const bool with_ref = el->kind == 0 && version >= 2 && edge_refs;
        for (int k = 0; k < table.n_edges; ++k) {
            fem3d_Point* a = el->vertices[table.edge_vertices[k][0]];
            fem3d_Point* b = el->vertices[table.edge_vertices[k][1]];
            if (table.sort_by_id && b->id < a->id)
                std::swap(a, b);
            unsigned slot = static_cast<unsigned>(refs.size());
            fem3d_Edge* e = points->neighbor_edge_insert(a, b, cand, keys, slot);
            if (e == nullptr) {
                // A hexahedron edge met before in the other direction would
                // get a second record: such a mesh is refused.
                if (!table.sort_by_id && find_edge(b, a) != nullptr)
                    voluna::detail::mesh_fail(
                        voluna::detail::kTextErrorType, voluna::detail::kMeshStructureCode,
                        "hexahedra meet on edge (%d, %d) in opposite directions", a->id, b->id);
                e = cand;
                e->p[0] = a;
                e->p[1] = b;
                e->id = count++;
                (tail ? tail->next : head) = e;
                tail = e;
                refs.push_back(e->file_ref);
                cand = new fem3d_Edge;
            }
            el->edges[k] = e;
            if (!with_ref)
                continue;
            const int ref = edge_refs[voluna::detail::kTetraEdgeRefColumn[k]][el->id - base_id];
            if (slot == Table::kOld)
                e->file_ref = ref;
            else
                refs[slot] = ref;
        }
    }
    delete cand;
    if (tail)
        tail->next = nullptr;
    std::size_t i = 0;
    for (fem3d_Edge* e = old_tail ? old_tail->next : head; e != nullptr && i < refs.size();
         e = e->next)
        e->file_ref = refs[i++];
}

void fem3d_EdgeList::build_edge_list(fem3d_ElementList* elements, fem3d_PointList* points,
                                     int version, int** edge_refs)
{
    head = tail = nullptr;
    count = 0;
    build(elements, points, version, edge_refs);
}

void fem3d_EdgeList::build_edge_list_appended(fem3d_ElementList* elements, fem3d_PointList* points)
{
    if (head == nullptr)
        return;
    reassign_id_from_0();
    build(elements, points, 1, nullptr);
}

void fem3d_EdgeList::delete_edge_list()
{
    voluna::detail::delete_chain(
        head); // each edge with its midpoint, links, chain and Kriging model
}

fem3d_Edge* fem3d_EdgeList::duplicate(fem3d_Edge* e)
{
    if (e->image)
        return e->image;
    if (e->p[0]->image == nullptr && e->p[1]->image == nullptr)
        return nullptr;
    auto* d = new fem3d_Edge;
    d->id = count;
    for (int i = 0; i < 2; ++i)
        d->p[i] = e->p[i]->image ? e->p[i]->image : e->p[i];
    d->file_ref = e->file_ref;
    (tail ? tail->next : head) = d;
    tail = d;
    ++count;
    e->image = d;
    return d;
}

fem3d_Edge* fem3d_EdgeList::get_edge_by_points(fem3d_Point* a, fem3d_Point* b) const
{
    for (int k = 0; k < a->n_nb_edge; ++k)
        if (a->nb_edge[k]->p[1] == b)
            return a->nb_edge[k];
    for (int k = 0; k < b->n_nb_edge; ++k)
        if (b->nb_edge[k]->p[1] == a)
            return b->nb_edge[k];
    return nullptr;
}

fem3d_Edge* fem3d_EdgeList::get_edge_from_id(int id) const
{
    for (fem3d_Edge* e = head; e != nullptr; e = e->next)
        if (e->id == id)
            return e;
    return nullptr;
}

void fem3d_EdgeList::append(fem3d_EdgeList* other)
{
    if (other->head == nullptr)
        return;
    (*tail_ref ? (*tail_ref)->next : *head_ref) = other->head;
    *tail_ref = other->tail;
    *count_ref += other->count;
}

void fem3d_EdgeList::copy(fem3d_EdgeList* other)
{
    *head_ref = other->head;
    *tail_ref = other->tail;
    *count_ref = other->count;
}

void fem3d_EdgeList::reassign_id_from_0()
{
    int i = 0;
    for (fem3d_Edge* e = head; e != nullptr; e = e->next)
        e->id = i++;
}

void fem3d_EdgeList::remove_part(int first)
{
    for (fem3d_Edge* e = head; e != nullptr; e = e->next)
        if (e->id == first - 1) {
            e->next = nullptr;
            tail = e;
            count = first;
            return;
        }
}

void fem3d_EdgeList::reset_dof()
{
    for (fem3d_Edge* e = head; e != nullptr; e = e->next) {
        e->dof2_no = -1;
        e->dof2 = nullptr;
        e->dof_no = -1;
        e->dof = nullptr;
    }
}

void fem3d_EdgeList::reset_link()
{
    n_link = 0;
    for (fem3d_Edge* e = head; e != nullptr; e = e->next) {
        delete e->links;
        e->links = nullptr;
        e->n_links = 0;
    }
}

void fem3d_EdgeList::reset_solution()
{
    for (fem3d_Edge* e = head; e != nullptr; e = e->next) {
        solution[e->id] = 0.0;
        if (value0)
            value0[e->id] = 0.0;
        if (value2)
            value2[e->id] = 0.0;
        if (solution2)
            solution2[e->id] = 0.0;
    }
}

void fem3d_EdgeList::assign_solution_to_source()
{
    for (fem3d_Edge* e = head; e != nullptr; e = e->next) {
        source[e->id] = solution[e->id];
        solution[e->id] = 0.0;
    }
}

void fem3d_EdgeList::add_source_to_solution(double phase)
{
    const double c = std::cos(phase);
    for (fem3d_Edge* e = head; e != nullptr; e = e->next)
        solution[e->id] += c * source[e->id];
}

void fem3d_EdgeList::add_source_to_solution(bool both)
{
    for (fem3d_Edge* e = head; e != nullptr; e = e->next) {
        if (e->dof_no < 0 && e->links == nullptr) {
            solution[e->id] = 0.0;
            if (both)
                solution2[e->id] = 0.0;
        }
        solution[e->id] += source[e->id];
        if (both)
            solution2[e->id] += source2[e->id];
    }
}
