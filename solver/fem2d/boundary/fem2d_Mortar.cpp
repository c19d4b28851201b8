// Mortar interfaces: the record, its sides and its centre.
#include "fem2d_Mortar.h"

#include "fem2d_MasterRef.h"
#include "detail/entry_name.h"

fem2d_Mortar::fem2d_Mortar(const fem2d_Mortar& other)
{
    set_name(other.name_);
}

fem2d_Mortar::~fem2d_Mortar()
{
    delete master;
    delete slave;
    delete[] name_;
}

void fem2d_Mortar::set_name(const char* text)
{
    planix_detail::store_entry_name(name_, text);
}

void fem2d_Mortar::set_master(fem2d_MasterRef* m)
{
    if (m != master)
        delete master;
    master = m;
}

void fem2d_Mortar::set_slave(fem2d_SlaveRef* s)
{
    if (s != slave)
        delete slave;
    slave = s;
}

double fem2d_Mortar::center(int i) const
{
    return i == 0 ? center_x : i == 1 ? center_y : 0.0;
}

void fem2d_Mortar::set_center(int i, double v)
{
    if (i == 0)
        center_x = v;
    else if (i == 1)
        center_y = v;
}
