// Generic operations of the intrusive entity lists: walks, insertion,
// deletion, copying, renumbering.
#include "mesh_EntityList.h"

#include "detail/list_append.h"
#include "mesh_Entity.h"

#include <algorithm>
#include <cstdio>

namespace {
// Implements the list operations shared by the entity kinds, working through virtual access to
// head, end and next. The list owns its entities and deletes them. Beside the chain it caches
// count, the id bounds, n_ref and a cursor; operations that change ids or links must keep these in
// step, often by a fresh walk in resetMinMaxid.
constexpr const char* kAlreadyInList = "The mesh entity to be inserted exists in the list!\n";
} // namespace

// Walks from the head, so the cost grows with i. A negative index or one past the end gives null,
// and the cursor becomes null with it.
mesh_Entity* mesh_EntityList::get_entity(int i)
{
    mesh_Entity* e = head();
    for (int k = 0; e && k < i; ++k)
        e = e->get_next();
    if (i < 0)
        e = nullptr;
    cursor = e;
    return e;
}

void mesh_EntityList::delete_entity_list()
{
    mesh_Entity* e = head();
    while (e) {
        // The successor is fetched before the delete, as e cannot be read afterwards.
        mesh_Entity* next = e->get_next();
        delete e;
        e = next;
    }
    count = 0;
    n_ref = 0;
    cursor = nullptr;
    set_head(nullptr);
    set_end(nullptr);
    resetMinMaxid();
}

// An entity already in the list is reported and not linked a second time
// (that would close a cycle).
void mesh_EntityList::entity_insert(int pos, mesh_Entity* e)
{
    for (mesh_Entity* q = head(); q; q = q->get_next()) {
        if (q == e) {
            std::printf("%s", kAlreadyInList);
            return;
        }
    }
    min_id = std::min(min_id, e->id);
    max_id = std::max(max_id, e->id);
    // A negative pos puts e in front; otherwise e goes after the entity at index pos. In A, B, C,
    // pos 0 gives A, e, B, C, while pos 2 or more appends.
    if (pos < 0) {
        e->set_next(head());
        set_head(e);
        if (!end())
            set_end(e);
        return;
    }
    int i = 0;
    for (mesh_Entity* q = head(); q; q = q->get_next(), ++i) {
        // The last entity is left to append below, which also has to move the end.
        if (i == pos && q != end()) {
            e->set_next(q->get_next());
            q->set_next(e);
            return;
        }
    }
    gridova_detail::append(*this, e);
}

// The chain has no back links. The last entity is removed after a walk to its predecessor; another
// one instead takes over its successor's content, and the successor's node is freed. Deleting B
// from A, B, C leaves B's address holding C, so outside pointers to C become invalid while those
// to B now mean C.
void mesh_EntityList::entity_delete(mesh_Entity& e)
{
    if (&e == end()) {
        mesh_Entity* before = nullptr;
        for (mesh_Entity* q = head(); q; q = q->get_next())
            if (q->get_next() == &e)
                before = q;
        if (!before) {
            // No predecessor and not the head either: e is not in this list and nothing is
            // changed.
            if (head() != &e)
                return;
            set_head(nullptr);
            set_end(nullptr);
        } else {
            before->set_next(nullptr);
            set_end(before);
        }
        delete &e;
    } else {
        mesh_Entity* following = e.get_next();
        e = *following; // virtual assignment: e takes over its successor's content and next
        if (following == end())
            set_end(&e);
        following->set_next(nullptr);
        delete following;
    }
    // The cursor may point to the freed node. The head is exempt, because a head that is still
    // there is a live node.
    if (cursor && cursor != head())
        cursor = nullptr;
    --count;
    resetMinMaxid();
}

// Expects an empty target, since count is taken over from the source and not added. Ids are kept
// as they are.
void mesh_EntityList::copy(mesh_EntityList* source)
{
    mesh_Entity* from = source ? source->head() : nullptr;
    if (!from)
        return;
    count = source->count;
    while (from) {
        mesh_Entity* e = new_entity(from->type);
        *e = *from;
        gridova_detail::append(*this, e);
        from = from->get_next();
    }
    resetMinMaxid();
}

// Makes e the last entity and shifts the ids so that the smallest is 0. The caller must have set
// count, as 0 empties the list. What followed e is unlinked, not deleted.
void mesh_EntityList::end_by_entity(mesh_Entity* e)
{
    if (!e) {
        delete_entity_list();
        return;
    }
    e->set_next(nullptr);
    set_end(e);
    if (count == 0) {
        delete_entity_list();
        return;
    }
    // The shift comes from min_id, which may be out of date while a list is being filled.
    resetMinMaxid();
    const int shift = min_id;
    for (mesh_Entity* q = head(); q; q = q->get_next())
        q->id -= shift;
    min_id -= shift;
    max_id -= shift;
}

// The first keep entities retain their ids; each later one gets the largest id so far plus 1. With
// keep 2, ids 3, 7, 1, 1 become 3, 7, 8, 9; with keep 0 they run from 0, because max_id starts at
// -1.
void mesh_EntityList::rearrange_id(int keep)
{
    min_id = kNoMinId;
    max_id = -1;
    int i = 0;
    for (mesh_Entity* q = head(); q; q = q->get_next(), ++i) {
        if (i >= keep)
            q->id = max_id + 1;
        min_id = std::min(min_id, q->id);
        max_id = std::max(max_id, q->id);
    }
}

// An empty list is left with kNoMinId and -1, start values that the first entity's id replaces.
void mesh_EntityList::resetMinMaxid()
{
    min_id = kNoMinId;
    max_id = -1;
    for (mesh_Entity* q = head(); q; q = q->get_next()) {
        min_id = std::min(min_id, q->id);
        max_id = std::max(max_id, q->id);
    }
}

void mesh_EntityList::shift_id(int d)
{
    for (mesh_Entity* q = head(); q; q = q->get_next())
        q->id += d;
    min_id += d;
    max_id += d;
}

// The histogram is sized by the largest ref found, so any ref fits.
void mesh_EntityList::count_common(bool histogram)
{
    count = 0;
    n_ref = 0;
    min_id = kNoMinId;
    max_id = -1;
    int largest_ref = 0;
    for (mesh_Entity* q = head(); q; q = q->get_next()) {
        cursor = q;
        ++count;
        min_id = std::min(min_id, q->id);
        max_id = std::max(max_id, q->id);
        if (q->ref > 0)
            ++n_ref;
        largest_ref = std::max(largest_ref, q->ref);
    }
    ref_histogram.clear();
    if (histogram) {
        ref_histogram.assign(static_cast<std::size_t>(largest_ref) + 1, 0);
        for (mesh_Entity* q = head(); q; q = q->get_next())
            if (q->ref > 0)
                ++ref_histogram[static_cast<std::size_t>(q->ref)];
    }
    ref_histogram.shrink_to_fit();
}
