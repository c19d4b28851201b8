// Special members of the multiphysics driver; the parser's coupling record
// stays with its owner.
#include "fem2d_MultiPhysics.h"

fem2d_MultiPhysics::fem2d_MultiPhysics() = default;

fem2d_MultiPhysics& fem2d_MultiPhysics::operator=(const fem2d_MultiPhysics& other) = default;
