// The boundary-condition list: appending, copying into the local lists of
// the formulations, and freeing the entries.
#include "fem2d_BndcdList.h"

#include "fem2d_Bndcd.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MtchBndr.h"

#include "detail/list_chain.h"

#include <cstdio>

namespace {

constexpr const char* kLocalFloating = " set local floating potential boundary. num_floats = %d\n";
constexpr const char* kInfoHeader = " printing boundary condition list.\n";
constexpr const char* kInfoDirichlet = " dirichlet ref =%d\n";
constexpr const char* kInfoFloating = " floating potential ref =%d\n";
constexpr const char* kInfoNeumann = " neumann ref =%d\n";

// Requires entries created with new and owned by the chain. Resetting head, tail and count leaves
// an empty list that can be filled again, and a second call does nothing.
template <typename Entry> void delete_chain(Entry*& head, Entry*& tail, int& count)
{
    for (Entry* e = head; e;) {
        // The link must be read before the delete, because it lives inside the entry being freed.
        Entry* next = e->next;
        delete e;
        e = next;
    }
    head = nullptr;
    tail = nullptr;
    count = 0;
}

// New side records that carry the two ids of the given ones.
template <typename Pair> void copy_sides(const Pair& from, Pair& to)
{
    // A side that is null in the source is skipped, so set_master() or set_slave() is not called
    // for it.
    if (from.master) {
        auto* m = new fem2d_MasterRef;
        m->id = from.master->id;
        m->input_id = from.master->input_id;
        to.set_master(m);
    }
    if (from.slave) {
        auto* s = new fem2d_SlaveRef;
        s->id = from.slave->id;
        s->input_id = from.slave->input_id;
        to.set_slave(s);
    }
}

} // namespace

// The list takes over the entry: delete_bndcd_list() will delete it, so it must come from new. The
// counter num_dirichlet is not changed here; the copy methods set it themselves.
void fem2d_BndcdList::add_dirichlet(fem2d_Dirichlet* d)
{
    planix_detail::append_to_chain(dirichlet_head, dirichlet_tail, d);
}

void fem2d_BndcdList::add_nodal_bndcd(fem2d_NodalBndcd* n)
{
    planix_detail::append_to_chain(nodal_head, nodal_tail, n);
}

void fem2d_BndcdList::add_floating(fem2d_Floating* f)
{
    planix_detail::append_to_chain(floating_head, floating_tail, f);
}

void fem2d_BndcdList::add_neumann(fem2d_Neumann* n)
{
    planix_detail::append_to_chain(neumann_head, neumann_tail, n);
}

void fem2d_BndcdList::add_mixed(fem2d_Mixed* m)
{
    planix_detail::append_to_chain(mixed_head, mixed_tail, m);
}

void fem2d_BndcdList::add_matching(fem2d_MtchBndr* m)
{
    planix_detail::append_to_chain(matching_head, matching_tail, m);
    // If the head is the new entry, the chain was empty, and the count restarts at 1 whatever it
    // held before; otherwise it grows by one.
    num_matching = matching_head == m ? 1 : num_matching + 1;
}

void fem2d_BndcdList::add_mortar(fem2d_Mortar* m)
{
    // Must be evaluated before the append, after which the head is no longer null.
    const bool first = mortar_head == nullptr;
    planix_detail::append_to_chain(mortar_head, mortar_tail, m);
    num_mortar = first ? 1 : num_mortar + 1;
    // Only the first mortar entry takes its center from the first matching entry. This works only
    // if the matching entry is already in the list, so matching entries have to be added before
    // mortar ones; later mortar entries keep their own center.
    if (first && matching_head) {
        m->center_x = matching_head->center_x;
        m->center_y = matching_head->center_y;
    }
}

// Inactive entries are left out, so the count comes from the loop and not from num_dirichlet:
// three entries with one inactive give 2. The count replaces the target's and is not added to it,
// so it matches the chain only if the target had no Dirichlet entries before.
void fem2d_BndcdList::copy_dirichlet_to(fem2d_BndcdList* target) const
{
    int copied = 0;
    for (const fem2d_Dirichlet* d = dirichlet_head; d; d = d->next) {
        if (!d->is_active())
            continue;
        auto* copy = new fem2d_Dirichlet(*d);
        // The copy constructor does not carry the phase over, so it is assigned separately.
        copy->phase = d->phase;
        target->add_dirichlet(copy);
        ++copied;
    }
    if (copied > 0)
        target->num_dirichlet = copied;
}

void fem2d_BndcdList::copy_nodal_bndcd_to(fem2d_BndcdList* target) const
{
    int copied = 0;
    for (const fem2d_NodalBndcd* n = nodal_head; n; n = n->next) {
        target->add_nodal_bndcd(new fem2d_NodalBndcd(*n));
        ++copied;
    }
    if (copied > 0)
        target->num_nodal = copied;
}

void fem2d_BndcdList::copy_floating_to(fem2d_BndcdList* target) const
{
    std::printf(kLocalFloating, num_floats);
    for (const fem2d_Floating* f = floating_head; f; f = f->next)
        target->add_floating(new fem2d_Floating(*f));
    // The count is taken from the source's num_floats and not from the loop. As add_floating()
    // does not update it, it must have been set before this call.
    if (num_floats != 0)
        target->num_floats = num_floats;
}

// Turns the Neumann entries into Dirichlet entries of value 0 that keep the id, both references
// and the name. The target's num_dirichlet is replaced by num_neumann, not increased.
void fem2d_BndcdList::copy_neumann_as_dirichlet_to(fem2d_BndcdList* target) const
{
    for (const fem2d_Neumann* n = neumann_head; n; n = n->next) {
        auto* d = new fem2d_Dirichlet;
        d->id = n->id;
        d->panel_ref = n->panel_ref;
        d->domain_ref = n->domain_ref;
        d->set_name(n->name_);
        d->set_value(0.0);
        target->add_dirichlet(d);
    }
    if (num_neumann != 0)
        target->num_dirichlet = num_neumann;
}

void fem2d_BndcdList::copy_matching_to(fem2d_BndcdList* target) const
{
    for (const fem2d_MtchBndr* m = matching_head; m; m = m->next) {
        auto* copy = new fem2d_MtchBndr(*m);
        // Gives the copy side records of its own, holding the same ids as the source's.
        copy_sides(*m, *copy);
        target->add_matching(copy);
    }
    // add_matching() has already counted the copies; a nonzero source count then overrides that
    // result.
    if (num_matching != 0)
        target->num_matching = num_matching;
}

void fem2d_BndcdList::copy_mortar_to(fem2d_BndcdList* target) const
{
    for (const fem2d_Mortar* m = mortar_head; m; m = m->next) {
        auto* copy = new fem2d_Mortar(*m);
        copy_sides(*m, *copy);
        // If the target already holds matching entries and no mortar entry, this call overwrites
        // the center of the first copy with that of the target's first matching entry.
        target->add_mortar(copy);
    }
    if (num_mortar != 0)
        target->num_mortar = num_mortar;
}

// Appends two numbers per entry, master id then slave id, without clearing refs. A missing side
// yields 0 to keep the pairs aligned: master 5 without a slave gives 5, 0.
void fem2d_BndcdList::collect_matching_references(std::vector<int>& refs) const
{
    for (const fem2d_MtchBndr* m = matching_head; m; m = m->next) {
        refs.push_back(m->master ? m->master->id : 0);
        refs.push_back(m->slave ? m->slave->id : 0);
    }
}

// Pointers to entries kept elsewhere dangle after this call. Lists filled by the copy methods hold
// entries of their own, which stay alive.
void fem2d_BndcdList::delete_bndcd_list()
{
    delete_chain(dirichlet_head, dirichlet_tail, num_dirichlet);
    delete_chain(nodal_head, nodal_tail, num_nodal);
    delete_chain(floating_head, floating_tail, num_floats);
    delete_chain(neumann_head, neumann_tail, num_neumann);
    delete_chain(matching_head, matching_tail, num_matching);
    delete_chain(mortar_head, mortar_tail, num_mortar);
    delete_chain(mixed_head, mixed_tail, num_mixed);
}

// Nodal, mixed, matching and mortar entries are not printed. Inactive Dirichlet entries do appear,
// although copy_dirichlet_to() skips them.
void fem2d_BndcdList::info() const
{
    std::printf("%s", kInfoHeader);
    for (const fem2d_Dirichlet* d = dirichlet_head; d; d = d->next)
        std::printf(kInfoDirichlet, d->id);
    for (const fem2d_Floating* f = floating_head; f; f = f->next)
        std::printf(kInfoFloating, f->id);
    for (const fem2d_Neumann* n = neumann_head; n; n = n->next)
        std::printf(kInfoNeumann, n->id);
}
