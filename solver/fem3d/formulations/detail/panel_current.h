// The current that a steady-current dual solution (J = curl T, the edge
// solution on the mesh) carries through a source's panel: the coils'
// pre-solve and the extraction by current sources check it against the
// ampere-turns the panel's cut was given.
#pragma once

class Fem3d_Mesh;
class fem_Source;

namespace voluna::detail {

// Twice the current leaving the conductor through the panel of s, summed
// over its facets (J of each facet's conducting tetrahedron, the facet's
// normal of twice its area pointing out of it; an interior panel is seen
// from one side throughout): its sign tells where the current enters.
double panel_outflow(const Fem3d_Mesh* mesh, const fem_Source* s);
// Whether a conducting element lies on the panel of s.
bool panel_touches_conductor(const Fem3d_Mesh* mesh, const fem_Source& s);

} // namespace voluna::detail
