// The mesh's circuit unknowns: release of a chain of entries.
#include "fem_CircuitList.h"

#include "detail/chain.h"

void delete_node_list(fem_CircuitNode* first)
{
    voluna::detail::delete_chain(first);
}
