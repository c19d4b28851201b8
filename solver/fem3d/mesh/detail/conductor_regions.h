// The connected conductors of a mesh: conducting elements joined through
// their facets, numbered from 0 in the element list's order of their first
// element.
#pragma once

#include <vector>

class Fem3d_Mesh;

namespace voluna::detail {

// By element id, the number of the connected conductor the element lies
// in, else -1 (a non-conducting element).
std::vector<int> conductor_regions(const Fem3d_Mesh& mesh);

} // namespace voluna::detail
