// The 2-D motion record: release of what it owns (its name and its domain
// groups).
#include "fem2d_Motion.h"

#include "fem2d_DomainGroupList.h"

#include <cstring>

fem2d_Motion::~fem2d_Motion()
{
    delete[] name;
    name = nullptr;
    delete domain_groups;
    domain_groups = nullptr;
}

void fem2d_Motion::set_name(const char* text)
{
    const std::size_t n = text ? std::strlen(text) : 0;
    char* copy = new char[n + 4]();
    if (n)
        std::memcpy(copy, text, n);
    delete[] name;
    name = copy;
}
