// Special members of the electrostatic formulation object. It owns nothing,
// so copies share every pointer and the destructor frees nothing.
#include "fem2d_ElectroStatic.h"

fem2d_ElectroStatic::fem2d_ElectroStatic() = default;

fem2d_ElectroStatic::fem2d_ElectroStatic(const fem2d_ElectroStatic& other) = default;

fem2d_ElectroStatic& fem2d_ElectroStatic::operator=(const fem2d_ElectroStatic& other) = default;

fem2d_ElectroStatic::~fem2d_ElectroStatic() = default;
