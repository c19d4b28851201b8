// The electric field and the loss of the eddy-current domains of a
// magnetic problem's primal solution, element by element at the element's
// centre (first-order fields are constant in a tetrahedron), in SI units.
// The time-harmonic and transient solves hold the time integral v of the
// electric potential, so that E = -d/dt (a + grad v).
#pragma once

#include "detail/source_phasors.h"

class Fem3d_Sys;
class fem3d_Element;

namespace voluna::detail {

struct PhaseArrays;

// E (V/m) at the centre of el, an element of an eddy-current domain, from
// the arrays a of a system of length scale L: in a time-harmonic solve
// -j omega (a + grad v), v the time integral of the scalar potential; in
// the steady solve of conductors moving with the Lorentz term u x B +
// grad psi in a moving domain (u its velocity there, psi the solve's nodal
// unknown, which is minus the electric potential) and 0 in a still one.
VectorPhasor eddy_electric_field(fem3d_Element& el, const PhaseArrays& a, const Fem3d_Sys& sys,
                                 double L);

// E (V/m, the real part) at the centre of el, an element of an
// eddy-current domain of a transient solve, as the backward-Euler step
// that ended in `now` takes it: the rate (before - now) / dt of a + grad
// v. 0 without an earlier record (before null) or without a step.
VectorPhasor transient_electric_field(fem3d_Element& el, const PhaseArrays& now,
                                      const PhaseArrays* before, double dt, double L);

// The steady loss E . sigma E (W) of el, an element of a moving conductor
// in the Lorentz solve, over its volume; 0 in any other element.
double moving_conductor_loss(fem3d_Element& el, const PhaseArrays& a, const Fem3d_Sys& sys,
                             double L);

} // namespace voluna::detail
