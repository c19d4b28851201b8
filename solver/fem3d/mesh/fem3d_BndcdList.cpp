// The boundary-condition list: append, copy, move, remove and release of
// its chains, and the links of the panels to their conditions.
#include "fem3d_BndcdList.h"

#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"

#include "detail/chain.h"
#include "mesh/detail/entry_name.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The chain returns to its default state after the delete. Otherwise its tail would still point at
// a released entry, and a later move_chain into it would link through that pointer.
template <class Entry> void free_chain(fem3d_BndcdChain<Entry>& chain)
{
    voluna::detail::delete_chain(chain.head);
    chain = fem3d_BndcdChain<Entry>();
}

// Neither next nor name is copied here. The copy gets its place in a chain from append, and the
// calling method gives it a name of its own through copy_entry_name.
void copy_common(const fem3d_Bndcd& from, fem3d_Bndcd& to)
{
    to.id = from.id;
    to.panel_id = from.panel_id;
    to.domain_id = from.domain_id;
    to.conductor_group = from.conductor_group;
    to.active = from.active;
    to.from_source = from.from_source;
    to.value = from.value;
}

// Chains every entry of from onto to (shared afterwards); to's count
// becomes from's when that is not zero.
template <class Entry> void move_chain(fem3d_BndcdChain<Entry>& from, fem3d_BndcdChain<Entry>& to)
{
    // Entries are relinked, not cloned, and from keeps its head, tail and count. Both lists then
    // reach the same objects, so these may be released through one of the two lists only.
    for (Entry* e = from.head; e != nullptr;) {
        Entry* const next = e->next;
        (to.tail ? to.tail->next : to.head) = e;
        to.tail = e;
        e = next;
    }
    if (to.tail)
        to.tail->next = nullptr;
    if (from.count != 0)
        to.count = from.count;
}

// The last entry of chain with that panel id, or keep.
template <class Entry, class Link>
Link* last_on_panel(const fem3d_BndcdChain<Entry>& chain, int panel_id, Link* keep)
{
    // The walk goes on after a match, so a later condition overrides an earlier one: with panel
    // ids 4, 7, 4 in the chain, panel 4 gets the third entry.
    Link* found = keep;
    for (Entry* e = chain.head; e != nullptr; e = e->next)
        if (e->panel_id == panel_id)
            found = e;
    return found;
}

// Name and side references are cloned because the destructor of a pair deletes them; a shared
// pointer would be freed twice. A side that is null in from is skipped.
template <class Pair> void copy_sides(const Pair& from, Pair& to)
{
    to.name = voluna::detail::copy_entry_name(from.name);
    if (from.master) {
        to.master = new fem3d_MasterRef(from.master->id);
        to.master->id_work = from.master->id_work;
    }
    if (from.slave) {
        to.slave = new fem3d_SlaveRef(from.slave->id);
        to.slave->id_work = from.slave->id_work;
    }
}

} // namespace

// The pair owns both side references and its name. The name must come from new[], as it is
// released with delete[]; a null side or name is harmless.
fem3d_MtchBndr::~fem3d_MtchBndr()
{
    delete master;
    delete slave;
    delete[] name;
}

// Ownership is the same as for a matching pair: sides from new, name from new[].
fem3d_SlipBndr::~fem3d_SlipBndr()
{
    delete master;
    delete slave;
    delete[] name;
}

// The list takes over e, which delete_bndcd_list later releases with the rest of the chain. Its
// next pointer is overwritten, so e must not still hang in another chain.
void fem3d_BndcdList::add_insulating(fem3d_Insulating* e)
{
    e->next = nullptr;
    (insulating_tail ? insulating_tail->next : insulating_head) = e;
    insulating_tail = e;
}

void fem3d_BndcdList::add_neumann(int id)
{
    auto* e = new fem3d_Neumann();
    e->id = id;
    neumann.append(e);
}

// The entry gets out_ref as its id, the same reference number by which cut_initiation finds the
// points and edges of the outer boundary.
void fem3d_BndcdList::add_auxiliary_neumann()
{
    add_neumann(out_ref);
}

// Removes the first entry with this id and leaves later duplicates in place; an unknown id changes
// nothing. Panel links set by assign_bndcd_to_panel are not touched here.
void fem3d_BndcdList::delete_neumann(int id)
{
    fem3d_Neumann* before = nullptr;
    for (fem3d_Neumann* e = neumann.head; e != nullptr; before = e, e = e->next) {
        if (e->id != id)
            continue;
        (before ? before->next : neumann.head) = e->next;
        // When the last entry goes, the tail steps back to its predecessor, which is null if the
        // chain held just this one.
        if (neumann.tail == e)
            neumann.tail = before;
        delete e;
        --neumann.count;
        return;
    }
}

void fem3d_BndcdList::delete_terminal_list()
{
    free_chain(terminal);
}

void fem3d_BndcdList::copy_dirichlet_to(fem3d_BndcdList* other) const
{
    for (const fem3d_Dirichlet* e = dirichlet.head; e != nullptr; e = e->next) {
        auto* c = new fem3d_Dirichlet();
        copy_common(*e, *c);
        c->extract = e->extract;
        c->phase = e->phase;
        c->name = voluna::detail::copy_entry_name(e->name);
        // Only components marked as set go through set_component, so the others stay as the
        // constructor left them.
        for (int k = 0; k < 4; ++k)
            if (e->component_set[k])
                c->set_component(e->component_value[k], k);
        other->dirichlet.append(c);
    }
    // A source count of zero leaves the count of other as the appends left it.
    if (dirichlet.count != 0)
        other->dirichlet.count = dirichlet.count;
}

void fem3d_BndcdList::copy_neumann_to(fem3d_BndcdList* other) const
{
    for (const fem3d_Neumann* e = neumann.head; e != nullptr; e = e->next) {
        auto* c = new fem3d_Neumann();
        copy_common(*e, *c);
        c->name = voluna::detail::copy_entry_name(e->name);
        other->neumann.append(c);
    }
    if (neumann.count != 0)
        other->neumann.count = neumann.count;
}

// Only id, panel, domain and name carry over. Value, active state, conductor group and source mark
// keep what the fem3d_Dirichlet constructor gives them.
void fem3d_BndcdList::copy_neumann_as_dirichlet_to(fem3d_BndcdList* other) const
{
    for (const fem3d_Neumann* e = neumann.head; e != nullptr; e = e->next) {
        std::printf(" Neumann to Dirichlet: ref = %d\n", e->id);
        auto* c = new fem3d_Dirichlet();
        c->id = e->id;
        c->panel_id = e->panel_id;
        c->domain_id = e->domain_id;
        c->name = voluna::detail::copy_entry_name(e->name);
        other->dirichlet.append(c);
    }
    if (neumann.count != 0)
        other->dirichlet.count = neumann.count;
}

void fem3d_BndcdList::copy_matching_to(fem3d_BndcdList* other) const
{
    for (const fem3d_MtchBndr* e = matching.head; e != nullptr; e = e->next) {
        auto* c = new fem3d_MtchBndr();
        copy_sides(*e, *c);
        std::copy(e->flags, e->flags + 2, c->flags);
        c->rotation_angle = e->rotation_angle;
        std::copy(e->reserved, e->reserved + 5, c->reserved);
        c->sign = e->sign;
        other->matching.append(c);
    }
    if (matching.count != 0)
        other->matching.count = matching.count;
}

void fem3d_BndcdList::copy_slip_boundary_to(fem3d_BndcdList* other) const
{
    for (const fem3d_SlipBndr* e = slip.head; e != nullptr; e = e->next) {
        auto* c = new fem3d_SlipBndr();
        copy_sides(*e, *c);
        other->slip.append(c);
    }
    if (slip.count != 0)
        other->slip.count = slip.count;
}

void fem3d_BndcdList::move_dirichlet_to(fem3d_BndcdList* other)
{
    move_chain(dirichlet, other->dirichlet);
}

void fem3d_BndcdList::move_matching_to(fem3d_BndcdList* other)
{
    move_chain(matching, other->matching);
}

void fem3d_BndcdList::move_slip_boundary_to(fem3d_BndcdList* other)
{
    move_chain(slip, other->slip);
}

// A panel without a matching entry keeps the link it had, so calls from several lists add up. Null
// panels means nothing to do. Each panel scans seven chains in full, so the cost grows with panels
// times conditions.
void fem3d_BndcdList::assign_bndcd_to_panel(fem3d_PanelList* panels)
{
    for (fem3d_Panel* p = panels ? panels->head : nullptr; p != nullptr; p = p->next) {
        p->dirichlet = last_on_panel(dirichlet, p->id, p->dirichlet);
        p->neumann = last_on_panel(neumann, p->id, p->neumann);
        p->floating = last_on_panel(floating, p->id, p->floating);
        p->terminal = last_on_panel(terminal, p->id, p->terminal);
        p->impedance = last_on_panel(impedance, p->id, p->impedance);
        p->mixed = last_on_panel(mixed, p->id, p->mixed);
        p->radiation = last_on_panel(radiation, p->id, p->radiation);
    }
}

void fem3d_BndcdList::delete_bndcd_list()
{
    free_chain(dirichlet);
    free_chain(floating);
    free_chain(impedance);
    free_chain(absorbing);
    free_chain(neumann);
    free_chain(mixed);
    free_chain(radiation);
    free_chain(matching);
    free_chain(terminal);
    free_chain(bem);
    free_chain(slip);
    // The insulating entries hang on a bare head and tail instead of a chain struct, so both
    // pointers are reset by hand.
    voluna::detail::delete_chain(insulating_head);
    insulating_head = insulating_tail = nullptr;
}
