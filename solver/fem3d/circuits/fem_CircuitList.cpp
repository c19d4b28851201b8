// The mesh's circuit unknowns: release of a chain of entries.
#include "fem_CircuitList.h"

void delete_node_list(fem_CircuitNode* first)
{
    while (first != nullptr) {
        fem_CircuitNode* const next_node = first->next;
        delete first;
        first = next_node;
    }
}
