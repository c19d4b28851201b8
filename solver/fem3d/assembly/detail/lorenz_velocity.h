// The velocity (m/s) of a conductor moving with the Lorentz term, at one
// element: its domain's velocity for a translation or levitation, the rigid
// rotation's omega a x (c - p) at the element's centre c for a rotation
// about the motion's axis a through its reference point p, omega its
// angular velocity in rad/s.
#pragma once

class fem3d_Element;

namespace voluna::detail {

// Writes out and returns it, or returns the domain's own velocity array
// (null when it has none) when the domain does not rotate.
double* lorenz_velocity(const fem3d_Element& element, double scaling_factor, double out[3]);

} // namespace voluna::detail
