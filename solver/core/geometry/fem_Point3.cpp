// Printing of the 3-D point record; the rest of it is inline in its header.
#include "fem_Point3.h"

#include <cstdio>

void fem_Point3::info() const
{
    std::printf(" Point[%d]:", id);
    std::printf(" x: %f, y: %f, z: %f\n", x, y, z);
}
