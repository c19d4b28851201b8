// Motion records and the system's chain of them.
#include "fem3d_Motion.h"

#include "fem3d_Point.h"

fem3d_Motion::~fem3d_Motion()
{
    delete centre;
}

void fem3d_MotionList::delete_motions()
{
    for (fem3d_Motion* m = head; m != nullptr;) {
        fem3d_Motion* const next_motion = m->next;
        delete m;
        m = next_motion;
    }
    head = nullptr;
}
