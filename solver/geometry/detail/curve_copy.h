// The periodic curve pairs handed to gmsh. gmsh 4.8 takes a periodic curve
// only with the 4 x 4 affine transform (by rows) that carries the master
// onto the slave; curve copies are planar, so it is the rigid motion in the
// xy plane that takes the master's end vertices onto the slave's, begin to
// begin when the orientation is positive, begin to end when negative. The
// transform carries the orientation: the master goes by its unsigned tag.
#pragma once

#include <vector>

inline namespace shapel {
class GEdge;
} // namespace shapel

namespace shapel_detail {

std::vector<double> curve_copy_transform(const GEdge* slave, const GEdge* master, int orientation);

// A setPeriodic call for each curve that copies another curve's mesh, in
// the given order.
void pass_curve_copies(const std::vector<GEdge*>& curves);

} // namespace shapel_detail
