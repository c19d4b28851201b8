// The circuit list's chain of generated circuits.
#include "fem2d_CircuitList.h"

#include "fem2d_Circuit.h"
#include "fem_Circuit.h"

#include "detail/list_chain.h"

void fem2d_CircuitList::add_domain_circuit(fem2d_Circuit* c)
{
    if (!c)
        return;
    planix_detail::append_to_chain(domain_circuits, domain_circuits_tail, c);
}

void fem2d_CircuitList::delete_domain_circuits()
{
    planix_detail::delete_chain(domain_circuits);
    domain_circuits = domain_circuits_tail = nullptr;
}

void fem2d_CircuitList::add_circuit(fem_Circuit* c)
{
    if (!c)
        return;
    c->set_next(nullptr);
    if (tail)
        tail->set_next(c);
    else
        head = c;
    tail = c;
}

void fem2d_CircuitList::delete_circuits()
{
    for (fem_Circuit* c = head; c;) {
        fem_Circuit* following = c->next;
        delete c;
        c = following;
    }
    head = tail = nullptr;
    delete_domain_circuits();
}
