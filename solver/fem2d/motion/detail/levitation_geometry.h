// The levitation geometry of a motion record, checked before a levitating
// run steps: every zone list names a domain and no zone weight or stretch
// has a zero divisor. Refusals are yException2D (11, 26) naming the zone or
// the bounds.
#pragma once

class fem2d_Motion;

namespace planix::motion {

void check_levitation_geometry(const fem2d_Motion& motion);

// Side-zone weights of a point at x: the left zones' (x_right1 - x) /
// x_left1, the right zones' (x_right2 - x) / (x_right2 - x_left2).
double left_zone_weight(const fem2d_Motion& motion, double x);
double right_zone_weight(const fem2d_Motion& motion, double x);

} // namespace planix::motion
