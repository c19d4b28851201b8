// The coils' source field h of a reduced magnetic scalar potential (H =
// grad phi + h) on the points where the potential is held: there n x H =
// n x h, so the cut that carries a coil's ampere-turns through the air must
// not leave a tangential h on a held surface, or it puts a sheet of current
// there.
#pragma once

class Fem3d_Mesh;

namespace voluna::detail {

// On every connected piece of held points (slot 0 excluded, joined by the
// edges of kept elements between them) where the edges' source values are
// the differences of a function psi, psi fixed 0 at the piece's first point,
// takes grad psi~ off them (psi~ = psi on the piece, 0 elsewhere): curl h
// and every circulation stay, the cut's jump leaves the held surface. A
// piece where h is no such difference (a current passes through it) is
// left as it is. Returns the number of pieces changed.
int take_source_jump_off_held_points(Fem3d_Mesh& mesh);

} // namespace voluna::detail
