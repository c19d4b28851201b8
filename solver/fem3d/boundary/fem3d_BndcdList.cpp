// The boundary-condition list: release of its chains.
#include "fem3d_BndcdList.h"

namespace {

template <class Entry>
void free_chain(fem3d_BndcdChain<Entry>& chain)
{
    for (Entry* e = chain.head; e != nullptr;) {
        Entry* const next_entry = e->next;
        delete e;
        e = next_entry;
    }
    chain = fem3d_BndcdChain<Entry>();
}

}  // namespace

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
    for (fem3d_Insulating* e = insulating_head; e != nullptr;) {
        fem3d_Insulating* const next_entry = e->next;
        delete e;
        e = next_entry;
    }
    insulating_head = insulating_tail = nullptr;
}
