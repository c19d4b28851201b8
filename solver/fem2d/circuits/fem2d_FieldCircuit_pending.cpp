// Field-circuit roads not built yet: each refuses with the library's error.
#include "fem2d_FieldCircuit.h"

#include "yException2D.h"

namespace {

[[noreturn]] void not_available(const char* what)
{
    throw yException2D(11, 0, "Field-circuit solver: %s not available in this build", what);
}

}  // namespace

void fem2d_FieldCircuit::vector_potential_solver()
{
    not_available("the motion-stepping driver is");
}
