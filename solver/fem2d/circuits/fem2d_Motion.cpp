// The 2-D motion record: release of what it owns.
#include "fem2d_Motion.h"

fem2d_Motion::~fem2d_Motion()
{
    delete[] name;
    name = nullptr;
}
