// Entries that the formulations add to the system list while a problem
// runs: source terminals, the symmetry axis of axisymmetric problems and
// the outer boundary of the dual formulations.
#include "fem2d_BndcdList.h"

#include "fem2d_Bndcd.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kCurrentSource = 1;
constexpr int kVoltageSource = 2;
// Voltages from here on stand for a floating conductor, never a Dirichlet value.
constexpr double kFloatingVoltage = 1e9;
constexpr double kAxisTolerance = 1e-8; // x below this lies on the symmetry axis
// Compared just for the warning at the end of add_source_terminals; further current terminals are
// still entered.
constexpr int kSupportedCurrentTerminals = 2;

constexpr const char* kDirichletListHeader = " dirichlet list:\n";
constexpr const char* kDirichletListLine = " %16s %d %d %d %f\n";
constexpr const char* kFloatingListHeader = " floatingp list:\n";
constexpr const char* kFloatingListLine = " %16s %d %d\n";
constexpr const char* kCurrentSourceWarning =
    "Warning: for current version, only 2 current source is supported.\n";
constexpr const char* kFirstEntryLine = " %d, %d \n";
constexpr const char* kWalkLine = " %d, %d, %d \n";
constexpr const char* kAxisAdded = "One dirichlet boundary is added: %d, (total %d)\n";
constexpr const char* kOutBoundaryName = "out_boundary";
constexpr const char* kAxisName = "axis";

// A current or voltage source on a panel: one bound to a domain alone has
// no side to hold.
bool is_terminal_source(const fem_Source* s)
{
    return s && (s->type() == kCurrentSource || s->type() == kVoltageSource) && s->panel_id() >= 0;
}

template <typename Entry> bool has_entry_with_id(const Entry* head, int id)
{
    for (const Entry* e = head; e; e = e->next)
        if (e->id == id)
            return true;
    return false;
}

// Passing a null pointer to %s is undefined, so an unnamed entry prints as an empty string.
const char* printable(const char* name)
{
    return name ? name : "";
}

// Unlinks and deletes the first source-terminal entry with the given id.
// Entries the user gave are never touched, whatever their id. Prints the
// walk as the removal goes.
template <typename Entry> bool remove_source_terminal(Entry*& head, Entry*& tail, int panel)
{
    // The head is read before the loop, so the list must not be empty; remove_source_terminals
    // checks this first. With entries 5, 7, 9 and panel 7 this prints 5, 7 and the walk then
    // starts at the second entry.
    std::printf(kFirstEntryLine, head->id, panel);
    Entry* previous = nullptr;
    for (Entry* e = head; e; previous = e, e = e->next) {
        if (previous)
            std::printf(kWalkLine, static_cast<int>(e->is_source_terminal), e->id, panel);
        if (!e->is_source_terminal || e->id != panel)
            continue;
        (previous ? previous->next : head) = e->next;
        // Removing the last entry moves the tail back to its predecessor, or to null when it was
        // the only one, in which case head is null too.
        if (tail == e)
            tail = previous;
        // Returning right after the delete matters: the loop's step would read e->next from freed
        // memory.
        delete e;
        return true;
    }
    return false;
}

void print_terminal_lists(const fem2d_BndcdList& list)
{
    std::printf("%s", kDirichletListHeader);
    for (const fem2d_Dirichlet* d = list.dirichlet_head; d; d = d->next)
        std::printf(kDirichletListLine, printable(d->name()), d->id, d->panel_ref,
                    static_cast<int>(d->extract), d->value());
    std::printf("%s", kFloatingListHeader);
    for (const fem2d_Floating* f = list.floating_head; f; f = f->next)
        std::printf(kFloatingListLine, printable(f->name()), f->id, f->panel_ref);
}

} // namespace

// Turns sources on panels into entries whose id is the panel number: Dirichlet below the floating
// limit, floating for a voltage above it. An id already in the matching list wins, so user entries
// keep their values and a second source on the same panel adds nothing there. With null sources
// just the lists are printed.
void fem2d_BndcdList::add_source_terminals(fem_SourceList* sources)
{
    int current_terminals = 0;
    if (sources) {
        for (fem_Source* s : sources->sources) {
            if (!is_terminal_source(s))
                continue;
            const int panel = s->panel_id();
            const double v = s->value();
            const bool voltage = s->type() == kVoltageSource;
            bool added = false;
            if (!has_entry_with_id(dirichlet_head, panel) && v < kFloatingVoltage) {
                auto* d = new fem2d_Dirichlet;
                d->set_name(s->get_name());
                d->id = panel;
                d->panel_ref = panel;
                d->domain_ref = s->domain_id();
                d->is_terminal = true;
                // Marks the entry as made here, which lets remove_source_terminals delete it and
                // leave user entries alone.
                d->is_source_terminal = true;
                if (voltage) {
                    d->set_value(v);
                    d->phase = s->s_phase();
                } else {
                    // The first current terminal is held at 1 and later ones at 0, so two
                    // terminals give a unit difference. The source's own value is not stored in
                    // the entry.
                    d->set_value(current_terminals == 0 ? 1.0 : 0.0);
                    ++current_terminals;
                }
                add_dirichlet(d);
                // The count is kept by hand beside the append; add_out_boundary and
                // label_out_boundary_edges derive their numbers from it.
                ++num_dirichlet;
                added = true;
            }
            if (voltage && v > kFloatingVoltage && !has_entry_with_id(floating_head, panel)) {
                auto* f = new fem2d_Floating;
                f->set_name(s->get_name());
                f->id = panel;
                f->panel_ref = panel;
                f->domain_ref = s->domain_id();
                f->is_terminal = true;
                f->is_source_terminal = true;
                add_floating(f);
                ++num_floats;
                added = true;
            }
            // Keeps next_reference above the panel just used: from 5, panel 7 gives 8 and panel 3
            // leaves 5.
            if (added)
                next_reference = std::max(next_reference, panel + 1);
        }
    }
    print_terminal_lists(*this);
    // Only where current terminals are given: a problem of voltages alone,
    // or of no terminals, has nothing the warning could be about.
    if (current_terminals > 0 && current_terminals != kSupportedCurrentTerminals)
        std::printf("%s", kCurrentSourceWarning);
}

void fem2d_BndcdList::remove_source_terminals(fem_SourceList* sources)
{
    if (!dirichlet_head && !floating_head)
        return;
    if (sources) {
        for (fem_Source* s : sources->sources) {
            if (!is_terminal_source(s))
                continue;
            const int panel = s->panel_id();
            // The head is tested again for each source because an earlier removal may have emptied
            // the list.
            if (dirichlet_head && remove_source_terminal(dirichlet_head, dirichlet_tail, panel))
                --num_dirichlet;
            if (floating_head && remove_source_terminal(floating_head, floating_tail, panel))
                --num_floats;
        }
    }
    print_terminal_lists(*this);
}

// An edge counts when both its ends lie below the tolerance. A reference that already has a
// Dirichlet entry, from the user or from an earlier edge in this loop, is skipped, so two axis
// edges with reference 4 lead to one entry.
void fem2d_BndcdList::add_axis_dirichlet(fem2d_EdgeList& edges)
{
    for (const fem2d_Edge* e = edges.head; e; e = e->next) {
        if (!(e->p1->x < kAxisTolerance && e->p2->x < kAxisTolerance))
            continue;
        const int r = e->reference;
        if (has_entry_with_id(dirichlet_head, r))
            continue;
        auto* d = new fem2d_Dirichlet;
        d->id = r;
        d->panel_ref = r;
        d->set_name(kAxisName);
        add_dirichlet(d);
        ++num_dirichlet;
        std::printf(kAxisAdded, r, num_dirichlet);
    }
}

void fem2d_BndcdList::add_out_boundary()
{
    auto* n = new fem2d_Neumann;
    // The id is one more than the number of entries: 3 Dirichlet, 1 floating and 0 Neumann give 5.
    // Once num_neumann is raised the three counts add up to that same 5, which is how
    // remove_out_boundary finds the entry again.
    n->id = num_dirichlet + num_floats + num_neumann + 1;
    n->set_name(kOutBoundaryName);
    add_neumann(n);
    ++num_neumann;
}

void fem2d_BndcdList::remove_out_boundary()
{
    // Recomputed from the counts, so it matches as long as no entry of the three kinds was added
    // or removed since add_out_boundary.
    const int id = num_dirichlet + num_floats + num_neumann;
    fem2d_Neumann* previous = nullptr;
    for (fem2d_Neumann* n = neumann_head; n; previous = n, n = n->next) {
        // Only the entry add_out_boundary made: a user's Neumann entry may
        // carry that id when no out-boundary entry was added.
        if (n->id != id || !n->name() || std::strcmp(n->name(), kOutBoundaryName) != 0)
            continue;
        (previous ? previous->next : neumann_head) = n->next;
        if (neumann_tail == n)
            neumann_tail = previous;
        delete n;
        --num_neumann;
        return;
    }
}

void fem2d_BndcdList::label_out_boundary_edges(fem2d_EdgeList& edges, int mode)
{
    // 3 Dirichlet and 1 floating entries give 5, the id add_out_boundary chooses when there is no
    // other Neumann entry.
    const int r = num_dirichlet + num_floats + 1;
    for (fem2d_Edge* e = edges.head; e; e = e->next) {
        if (e->reference != 0)
            continue;
        const bool border = e->triangle2 == nullptr;
        // In mode 1 an edge between an excluded and an included triangle also counts as outer
        // boundary, though it has triangles on both sides.
        const bool excluded_border = mode == 1 && e->triangle1 && e->triangle2 &&
                                     e->triangle1->excluded != e->triangle2->excluded;
        if (!border && !excluded_border)
            continue;
        e->reference = r;
        e->p1->reference = r;
        e->p2->reference = r;
    }
}
