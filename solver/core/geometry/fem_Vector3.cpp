// Printing of the 3-D vector record; the rest of it is inline in its header.
#include "fem_Vector3.h"

#include <cstdio>

void fem_Vector3::info() const
{
    std::printf(" Vector :");
    std::printf(" vx: %f, vy: %f, vz: %f\n", x, y, z);
}
