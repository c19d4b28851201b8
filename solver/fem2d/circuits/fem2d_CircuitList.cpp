// The circuit list's chain of generated circuits.
#include "fem2d_CircuitList.h"

#include "fem2d_Circuit.h"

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
