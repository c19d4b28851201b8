// The circuit list's two chains and the per-circuit current entries.
#include "fem2d_CircuitList.h"

#include "fem2d_Circuit.h"
#include "fem_Circuit.h"

#include "detail/list_chain.h"

// Keeps two independent chains of circuits, each with a head and a tail, and sets the current
// entries by circuit id. Both value operations reach the arrays through one walk of the first
// chain, while delete_circuits empties both chains.
void fem2d_CircuitList::add_circuit(fem_Circuit* c)
{
    if (!c)
        return;
    if (tail)
        tail->set_next(c);
    else
        head = c;
    tail = c;
}

void fem2d_CircuitList::add_domain_circuit(fem2d_Circuit* c)
{
    if (!c)
        return;
    planix_detail::append_to_chain(domain_circuits, domain_circuits_tail, c);
}

void fem2d_CircuitList::delete_domain_circuits()
{
    planix_detail::delete_chain(domain_circuits);
    // Both ends are cleared, since a later append would otherwise link behind a freed circuit.
    domain_circuits = domain_circuits_tail = nullptr;
}

// Calls visit(id) for every circuit of the first chain whose id indexes the
// arrays (count entries).
template <class Visit> void fem2d_CircuitList::for_each_circuit_id(Visit visit) const
{
    // With count 3 only the ids 0, 1 and 2 are visited; others are skipped silently.
    for (const fem_Circuit* c = head; c; c = c->next)
        if (c->id() >= 0 && c->id() < count)
            visit(c->id());
}

void fem2d_CircuitList::reset_solution()
{
    if (!values)
        return;
    for_each_circuit_id([this](int id) { values[id] = 0.0; });
}

void fem2d_CircuitList::restore_solution()
{
    if (!values || !values_third)
        return;
    for_each_circuit_id([this](int id) { values[id] = values_third[id]; });
}

void fem2d_CircuitList::delete_circuits()
{
    for (fem_Circuit* c = head; c;) {
        // The successor must be read before the circuit is deleted.
        fem_Circuit* following = c->next;
        delete c;
        c = following;
    }
    head = tail = nullptr;
    delete_domain_circuits();
}
