// The facet list: construction from the elements (one record per key of
// its first three points, found through the first point's neighbour
// array), chain surgery, ids and the facet value resets.
#include "fem3d_FacetList.h"

#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Triangle.h"

#include "detail/chain.h"
#include "detail/element_tables.h"
#include "detail/entity_keys.h"
#include "detail/mesh_text.h"
#include "detail/prefetch.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using voluna::detail::kKindTables;

// Elements between the one built and the one whose keys are asked for.
constexpr int kLookAheadFacetList = 4;

void sort3(fem3d_Point* p[3])
{
    if (p[1]->id < p[0]->id)
        std::swap(p[0], p[1]);
    if (p[2]->id < p[1]->id)
        std::swap(p[1], p[2]);
    if (p[1]->id < p[0]->id)
        std::swap(p[0], p[1]);
}

// True when some facet registered at one of the points has exactly the
// points of key (in any order).
bool same_point_set_registered(fem3d_Point* const key[4])
{
    for (int i = 0; i < 4; ++i) {
        const fem3d_Point* const a = key[i];
        for (int k = 0; k < a->n_nb_facet; ++k) {
            const fem3d_Facet* f = a->nb_facet[k];
            if (f->n_points != 4)
                continue;
            int found = 0;
            for (int m = 0; m < 4; ++m)
                found += std::count(key, key + 4, f->points[m]) > 0;
            if (found == 4)
                return true;
        }
    }
    return false;
}

} // namespace

// Facets made here are keyed with their position in `second` (times two,
// plus one when all their edges were set when made), which collects their
// second elements; a hit on such a facet then never touches its record. At
// the end the made facets take their second elements in list order, and
// those left without one their outer normal. Older facets are handled on
// their records, and at the end get normals as the whole list does. Centres
// are made on request (center_point_set): as full point records they would
// hold about as much as the facets themselves.
void fem3d_FacetList::build(fem3d_ElementList* elements, fem3d_PointList* points)
{
    using Table = voluna::detail::EntityKeyTable<3, fem3d_Facet>;
    fem3d_Facet* cand = new fem3d_Facet;
    fem3d_Facet* const old_tail = tail;
    // About 2 facets per tetrahedron, 3 per hexahedron; the table grows past it.
    Table keys(static_cast<std::size_t>(elements->count) * 9 / 4 +
               static_cast<std::size_t>(points->count));
    std::vector<fem3d_Element*> second;
    second.reserve(static_cast<std::size_t>(elements->count) * 17 / 8);
    // First the facets older than the build at the points named (a fresh mesh has none).
    const fem3d_Element* ahead = voluna::detail::vertex_lookahead_start(elements->head);
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        voluna::detail::prefetch_vertices(ahead);
        for (int i = 0; i < el->n_vertices; ++i)
            points->enter_old_facets(el->vertices[i], keys);
    }
    ahead = voluna::detail::chain_ahead(elements->head, kLookAheadFacetList);
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next) {
        const auto& table = kKindTables[el->kind];
        // The keys of an element a few places on, as they stand (tetrahedra
        // come sorted), are asked for ahead.
        if (ahead != nullptr) {
            const auto& next = kKindTables[ahead->kind];
            for (int i = 0; i < ahead->n_vertices; ++i)
                voluna::detail::prefetch_line(ahead->vertices[i]); // their ids order the keys
            for (int s = 0; s < next.n_facets; ++s)
                keys.prefetch({ahead->vertices[next.facet_vertices[s][0]],
                               ahead->vertices[next.facet_vertices[s][1]],
                               ahead->vertices[next.facet_vertices[s][2]]});
            ahead = ahead->next;
        }
        for (int s = 0; s < table.n_facets; ++s) {
            const int n = table.facet_size[s];
            fem3d_Point* key[4] = {};
            for (int m = 0; m < n; ++m)
                key[m] = el->vertices[table.facet_vertices[s][m]];
            if (table.sort_by_id)
                sort3(key); // a prism side keeps its fourth point last
            bool complete = true;
            for (int m = 0; m < n; ++m)
                complete = complete && el->edges[table.facet_edges[s][m]] != nullptr;
            unsigned slot = static_cast<unsigned>(2 * second.size() + (complete ? 1 : 0));
            fem3d_Facet* f =
                points->neighbor_facet_insert(key[0], key[1], key[2], cand, keys, slot);
            if (f != nullptr) {
                el->facets[s] = f;
                if (slot == Table::kOld) {
                    // A facet read from a file has no element yet: this one is its first.
                    f->elem[f->elem[0] == nullptr ? 0 : 1] = el;
                } else {
                    second[slot / 2] = el; // a facet made here has its first element
                    if (slot % 2 == 1)
                        continue;
                }
                for (int m = 0; m < n; ++m)
                    if (f->edges[m] == nullptr)
                        f->edges[m] = el->edges[table.facet_edges[s][m]];
                continue;
            }
            if (!table.sort_by_id && same_point_set_registered(key))
                voluna::detail::mesh_fail(
                    voluna::detail::kTextErrorType, voluna::detail::kMeshStructureCode,
                    "hexahedra meet on facet (%d, %d, %d, %d) in different orders", key[0]->id,
                    key[1]->id, key[2]->id, key[3]->id);
            f = cand;
            if (n == 3)
                f->make_triangle_storage();
            else
                f->make_quad_storage();
            for (int m = 0; m < n; ++m) {
                f->points[m] = key[m];
                f->edges[m] = el->edges[table.facet_edges[s][m]];
            }
            f->id = count++;
            f->elem[0] = el;
            f->elem[1] = nullptr;
            el->facets[s] = f;
            (tail ? tail->next : head) = f;
            tail = f;
            second.push_back(nullptr);
            cand = new fem3d_Facet;
        }
    }
    delete cand;
    if (tail)
        tail->next = nullptr;
    fem3d_Facet* const first_new = old_tail ? old_tail->next : head;
    for (fem3d_Facet* f = old_tail ? head : nullptr; f != nullptr && f != first_new; f = f->next)
        if (f->elem[1] == nullptr)
            f->get_outer_normal();
    std::size_t i = 0;
    for (fem3d_Facet* f = first_new; f != nullptr && i < second.size(); f = f->next, ++i) {
        f->elem[1] = second[i];
        if (f->elem[1] == nullptr)
            f->get_outer_normal();
    }
}

void fem3d_FacetList::build_facet_list(fem3d_ElementList* elements, fem3d_PointList* points)
{
    head = tail = nullptr;
    count = 0;
    build(elements, points);
}

void fem3d_FacetList::build_facet_list_appended(fem3d_ElementList* elements,
                                                fem3d_PointList* points)
{
    if (head == nullptr)
        return;
    reassign_id_from_0();
    build(elements, points);
}

void fem3d_FacetList::delete_facet_list()
{
    voluna::detail::delete_chain(
        head); // each facet with its centre, storage, DOF slots, links and arrays
}

fem3d_Facet* fem3d_FacetList::duplicate(fem3d_Facet* f, int ref)
{
    if (f->image)
        return f->image;
    bool any = false;
    for (int m = 0; m < f->n_points; ++m)
        any = any || f->points[m]->image != nullptr;
    if (!any)
        return nullptr;
    auto* d = new fem3d_Facet;
    d->make_triangle_storage();
    for (int m = 0; m < 3; ++m) {
        d->points[m] = f->points[m]->image ? f->points[m]->image : f->points[m];
        d->edges[m] = f->edges[m] && f->edges[m]->image ? f->edges[m]->image : f->edges[m];
    }
    d->id = count;
    d->ref = ref;
    (tail ? tail->next : head) = d;
    tail = d;
    ++count;
    f->image = d;
    return d;
}

void fem3d_FacetList::append(fem3d_FacetList* other)
{
    if (other->head == nullptr)
        return;
    (*tail_ref ? (*tail_ref)->next : *head_ref) = other->head;
    *tail_ref = other->tail;
    *count_ref += other->count;
}

void fem3d_FacetList::copy(fem3d_FacetList* other)
{
    *head_ref = other->head;
    *tail_ref = other->tail;
    *count_ref = other->count;
}

void fem3d_FacetList::reassign_id_from_0()
{
    int i = 0;
    for (fem3d_Facet* f = head; f != nullptr; f = f->next)
        f->id = i++;
}

int fem3d_FacetList::get_max_ref() const
{
    int r = 0;
    for (const fem3d_Facet* f = head; f != nullptr; f = f->next)
        r = std::max(r, f->ref);
    return r;
}

void fem3d_FacetList::remove_part(int first)
{
    for (fem3d_Facet* f = head; f != nullptr; f = f->next)
        if (f->id == first - 1) {
            f->next = nullptr;
            tail = f;
            count = first;
            return;
        }
}

void fem3d_FacetList::reset_dof()
{
    for (fem3d_Facet* f = head; f != nullptr; f = f->next) {
        f->dof_no[0] = f->dof_no[1] = -1;
        delete[] f->dof;
        f->dof = nullptr;
    }
}

void fem3d_FacetList::reset_solution()
{
    for (fem3d_Facet* f = head; f != nullptr; f = f->next) {
        for (double** pair : {solution, solution2})
            if (pair)
                for (int k = 0; k < 2; ++k)
                    if (pair[k])
                        pair[k][f->id] = 0.0;
        if (value0)
            value0[f->id] = 0.0;
        if (value1)
            value1[f->id] = 0.0;
    }
}

void fem3d_FacetList::assign_reference(int r, int d, fem3d_ElementList* elements)
{
    for (fem3d_Element* el = elements->head; el != nullptr; el = el->next)
        if (el->domain_id == d)
            for (int s = 0; s < el->n_facets; ++s)
                el->facets[s]->ref = r;
}

void fem3d_Triangle::triangle_number_order()
{
    std::sort(points, points + 3,
              [](const fem3d_Point* a, const fem3d_Point* b) { return a->id < b->id; });
    for (fem3d_Edge* e : edges)
        e->number_order();
    std::stable_sort(edges, edges + 3, [](const fem3d_Edge* a, const fem3d_Edge* b) {
        return std::pair(a->p[0]->id, a->p[1]->id) < std::pair(b->p[0]->id, b->p[1]->id);
    });
}
