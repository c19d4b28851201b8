// Sensitivity parameters and coils: release of the entries.
#include "fem3d_SenstvPrmtList.h"

#include "detail/chain.h"

fem3d_SenstvPrmt::~fem3d_SenstvPrmt()
{
    delete[] ids;
    delete[] values;
    delete[] weights;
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
