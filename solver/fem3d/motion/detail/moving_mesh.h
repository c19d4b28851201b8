// Whether the motions of a system move its mesh: a motion with steps, a
// remeshed part or a sliding boundary. A Lorentz conductor that is never
// stepped leaves the mesh where it is.
#pragma once

class fem3d_MotionList;

namespace voluna::detail {

bool moves_mesh(const fem3d_MotionList* motions);

} // namespace voluna::detail
