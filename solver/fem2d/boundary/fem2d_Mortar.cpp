// Mortar interfaces: the centre of the record.
#include "fem2d_Mortar.h"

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
