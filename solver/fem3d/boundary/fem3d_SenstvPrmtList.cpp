// Sensitivity parameters and coils: release of the entries.
#include "fem3d_SenstvPrmtList.h"

fem3d_SenstvPrmt::~fem3d_SenstvPrmt()
{
    delete[] ids;
    delete[] values;
    delete[] weights;
}

void fem3d_SenstvPrmtList::delete_senstvprmt_list()
{
    for (fem3d_SenstvPrmt* e = head; e != nullptr;) {
        fem3d_SenstvPrmt* const next_entry = e->next;
        delete e;
        e = next_entry;
    }
    head = tail = nullptr;
    count = 0;
}

void delete_coil_list(fem3d_SenstvPrmtList* coils)
{
    if (coils)
        coils->delete_senstvprmt_list();
}
