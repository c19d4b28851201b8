// Motion records and the system's chain of them.
#include "fem3d_Motion.h"

#include "fem3d_Point.h"

#include "detail/chain.h"

fem3d_Motion::~fem3d_Motion()
{
    delete centre;
}

void fem3d_MotionList::delete_motions()
{
    voluna::detail::delete_chain(head);
    head = nullptr;
}
