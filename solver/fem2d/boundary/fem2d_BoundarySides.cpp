// Sides and name of a boundary pair.
#include "fem2d_BoundarySides.h"

#include "fem2d_MasterRef.h"

#include "detail/entry_name.h"

// Copies the name alone. The destructor deletes both sides, so sharing the pointers would have two
// objects delete the same side.
fem2d_BoundarySides::fem2d_BoundarySides(const fem2d_BoundarySides& other)
{
    set_name(other.name_);
}

fem2d_BoundarySides::~fem2d_BoundarySides()
{
    delete master;
    delete slave;
    delete[] name_;
}

void fem2d_BoundarySides::set_name(const char* text)
{
    planix_detail::store_entry_name(name_, text);
}

void fem2d_BoundarySides::set_master(fem2d_MasterRef* m)
{
    // Setting the side already held must not delete it.
    if (m != master)
        delete master;
    master = m;
}

void fem2d_BoundarySides::set_slave(fem2d_SlaveRef* s)
{
    if (s != slave)
        delete slave;
    slave = s;
}
