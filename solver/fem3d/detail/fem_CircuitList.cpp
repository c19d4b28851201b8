// The mesh's circuit unknowns: appending an entry and releasing a chain.
#include "fem_CircuitList.h"

#include "detail/chain.h"

#include <cstdio>

void delete_node_list(fem_CircuitNode* first)
{
    voluna::detail::delete_chain(first);
}

void fem_CircuitList::add_circuit_port(fem_CircuitNode* c)
{
    c->next = nullptr;
    (tail ? tail->next : head) = c;
    tail = c;
    c->index = count;
    c->active = 1;
    ++count;
    for (const fem_CircuitNode* e = head; e != nullptr; e = e->next)
        std::printf("%d, %d\n", e->index, e->printed);
}
