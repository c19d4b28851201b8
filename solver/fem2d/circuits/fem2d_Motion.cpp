// The 2-D motion record: release of what it owns (its name and its domain
// groups).
#include "fem2d_Motion.h"

#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"

fem2d_Motion::~fem2d_Motion()
{
    delete[] name;
    name = nullptr;
    delete domain_groups;
    domain_groups = nullptr;
}
