// fem_MSolver: construction. The solvers themselves live in one file per
// family (dense, direct, iterative).
#include "fem_MSolver.h"

// The result fields start at zero so that reading them before any
// iterative solve is defined.
fem_MSolver::fem_MSolver() : iterations(0), error(0.0), verbose(false) {}

fem_MSolver::~fem_MSolver() = default;
