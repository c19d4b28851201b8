// Matching boundaries: the pair record, and the pairing that finds the
// rotation or translation between master and slave and links every slave
// point and edge to its master.
#include "fem2d_MtchBndr.h"

#include "fem2d_MasterRef.h"
#include "detail/entry_name.h"

fem2d_MtchBndr::fem2d_MtchBndr(const fem2d_MtchBndr& other)
    : kind(other.kind),
      angle(other.angle),
      center_x(other.center_x),
      center_y(other.center_y),
      shift_x(other.shift_x),
      shift_y(other.shift_y),
      shift_z(other.shift_z),
      sign(other.sign)
{
    set_name(other.name_);
}

fem2d_MtchBndr::~fem2d_MtchBndr()
{
    delete master;
    delete slave;
    delete[] name_;
}

void fem2d_MtchBndr::set_name(const char* text)
{
    planix_detail::store_entry_name(name_, text);
}

void fem2d_MtchBndr::set_master(fem2d_MasterRef* m)
{
    if (m != master)
        delete master;
    master = m;
}

void fem2d_MtchBndr::set_slave(fem2d_SlaveRef* s)
{
    if (s != slave)
        delete slave;
    slave = s;
}

double fem2d_MtchBndr::center(int i) const
{
    return i == 0 ? center_x : i == 1 ? center_y : 0.0;
}

double fem2d_MtchBndr::shift(int i) const
{
    return i == 0 ? shift_x : i == 1 ? shift_y : i == 2 ? shift_z : 0.0;
}
