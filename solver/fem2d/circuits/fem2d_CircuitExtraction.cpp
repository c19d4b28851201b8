// Special members of the circuit extraction: the caller sets the problem,
// the mesh and the matrices; only the embedded magnetostatic object has a
// buffer of its own (its link matrix), which its own assignment copies.
#include "fem2d_CircuitExtraction.h"

fem2d_CircuitExtraction::fem2d_CircuitExtraction() = default;

fem2d_CircuitExtraction&
fem2d_CircuitExtraction::operator=(const fem2d_CircuitExtraction& other) = default;

fem2d_CircuitExtraction::~fem2d_CircuitExtraction() = default;
