// The answer of a point evaluation or projection that failed: the origin,
// on no entity, parameters (-1, -1), not successful.
#pragma once

#include "GPoint.h"

namespace shapel_detail {

inline GPoint failed_point()
{
    GPoint p(0.0, 0.0, 0.0, nullptr);
    p.setNoSuccess();
    return p;
}

} // namespace shapel_detail
