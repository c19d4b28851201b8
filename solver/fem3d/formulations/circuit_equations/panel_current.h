// The current that a steady-current dual solution (J = curl T, the edge
// solution on the mesh) carries through a source's panel: the coils'
// pre-solve and the extraction by current sources check it against the
// ampere-turns the panel's cut was given.
#pragma once

#include <vector>

class Fem3d_Mesh;
class fem_Source;
class fem_SourceList;

namespace voluna::detail {

// Twice the current leaving the conductor through the panel of s, summed
// over its facets (J of each facet's conducting tetrahedron, the facet's
// normal of twice its area pointing out of it; on a prism or hexahedron,
// or a quadrilateral facet, twice the circulation of the edge values round
// the facet; an interior panel is seen from one side throughout): its sign
// tells where the current enters. With a panel id, that panel's facets only.
double panel_outflow(const Fem3d_Mesh* mesh, const fem_Source* s, int panel = -1);
// The voltage terminals of one conductor (the same "dom_id") share its
// circuit: each takes the sign +1 where the unit current of the solve on
// the mesh enters the conductor and -1 where it leaves, so the circuit's
// voltage is the entering terminal's value less the other's; a lone
// terminal (a closed coil's cut) takes +1. More than two terminals on one
// conductor answer "not available in this build".
void orient_voltage_terminals(const Fem3d_Mesh* mesh, const std::vector<fem_Source*>& sources);
// Resets the sub-group ids of every source with sub-groups and flags each
// panel between the input (or output) domains of two sub-groups of one
// source, so that the conductor grouping keeps the sub-groups apart.
void separate_sub_groups(Fem3d_Mesh* mesh, const std::vector<fem_Source*>& sources);
// Whether a conducting element lies on the panel of s.
bool panel_touches_conductor(const Fem3d_Mesh* mesh, const fem_Source& s);
// Every "Current" and "Voltage" source whose panel touches a conductor
// carries its ampere-turns through it in the solution on the mesh (a
// voltage source, a current source of sub-groups in parallel, or any
// source when unit_currents, one ampere per turn;
// each sub-group's panel of a source whose sub-groups are conductors of
// their own, see boundary/detail/source_panels.h):
// else yException3D (type 4, 1050009) "<solver>: the current solve carries
// ...", naming the panel and the source. A cut that the solve left without
// the current, or a conductor that gives it no way out, would give the
// field of no current.
void check_coil_currents(const Fem3d_Mesh* mesh, const fem_SourceList* sources, const char* solver,
                         bool unit_currents);

} // namespace voluna::detail
