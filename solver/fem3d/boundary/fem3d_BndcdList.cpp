// The boundary-condition list: release of its chains.
#include "fem3d_BndcdList.h"

#include "detail/chain.h"

namespace {

// Deletes the nodes first and then overwrites the chain with an empty one, so neither its head nor
// its tail keeps pointing at freed entries.
template <class Entry>
void free_chain(fem3d_BndcdChain<Entry>& chain)
{
    voluna::detail::delete_chain(chain.head);
    chain = fem3d_BndcdChain<Entry>();
}

}  // namespace

// The entry owns both sides and its name; the name must come from an array new.
fem3d_MtchBndr::~fem3d_MtchBndr()
{
    delete master;
    delete slave;
    delete[] name;
}

fem3d_SlipBndr::~fem3d_SlipBndr()
{
    delete master;
    delete slave;
    delete[] name;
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
    // This chain is a bare pair of pointers, hence the reset by hand.
    voluna::detail::delete_chain(insulating_head);
    insulating_head = insulating_tail = nullptr;
}
