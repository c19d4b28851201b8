// The error of a run whose formulation entry solved nothing, or not all it
// was asked: an entry that refuses its formulation prints its "Error:" line
// and returns a status other than 0 (there is no other meaning of one: a
// cancelled solve returns 0). The dispatch and the multiphysics stages turn
// that status into yException2D of type 2, the family of formulation
// variants that are not available, so that the run never reports success.
#pragma once

#include "yException2D.h"

namespace planix_detail {

inline constexpr int kUnsolvedFormulationType = 2;
inline constexpr int kUnsolvedFormulationCode = 1040007;

// Throws the error for the entry of what (a problem code or stage) that
// returned status on formulation; returns when status is 0.
inline void require_solved(const char* what, int formulation, int status)
{
    if (status != 0)
        throw yException2D(kUnsolvedFormulationType, kUnsolvedFormulationCode,
                           "%s: formulation %d was not solved (its solver returned status %d)",
                           what, formulation, status);
}

} // namespace planix_detail
