// The connected conductors of a mesh: conducting elements joined through
// their facets, numbered from 0 in the element list's order of their first
// element; and the conductor each cut belongs to.
#pragma once

#include <map>
#include <vector>

class fem3d_Element;
class Fem3d_Mesh;
class fem3d_Domain;
class fem3d_Facet;

namespace voluna::detail {

// By element id, the number of the connected conductor the element lies
// in, else -1 (a non-conducting element).
std::vector<int> conductor_regions(const Fem3d_Mesh& mesh);

// The conducting element of f, on the side of domain `side` when both
// conduct (and side is set); null when neither conducts.
const fem3d_Element* conducting_side(const fem3d_Facet& f, const fem3d_Domain* side);

// By cut number, the conductor (of region) whose surface edges carry it.
std::map<int, int> cut_regions(const Fem3d_Mesh& mesh, const std::vector<int>& region);

} // namespace voluna::detail
