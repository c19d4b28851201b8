// Sensitivity parameters and coils: appending and release of the entries.
#include "fem3d_SenstvPrmtList.h"

#include "detail/chain.h"

// Appends entries at the tail without a walk, setting next and next2 alike, and releases the whole
// chain in one go; an entry's destructor frees its own arrays, and a null coil list is ignored.
fem3d_SenstvPrmt::~fem3d_SenstvPrmt()
{
    delete[] panel_ids;
    delete[] domain_ids;
    delete[] name;
}

void fem3d_SenstvPrmtList::add(fem3d_SenstvPrmt* e)
{
    e->next = e->next2 = nullptr;
    if (tail)
        tail->next = tail->next2 = e;
    else
        head = e;
    tail = e;
}

void fem3d_SenstvPrmtList::delete_senstvprmt_list()
{
    voluna::detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
}

void delete_coil_list(fem3d_SenstvPrmtList* coils)
{
    if (coils)
        coils->delete_senstvprmt_list();
}
