// The electric field of the eddy-current domains of a magnetic problem's
// primal solution, element by element at the element's centre (first-order
// fields are constant in a tetrahedron), in SI units.
#pragma once

#include "detail/source_phasors.h"

class Fem3d_Sys;
class fem3d_Element;

namespace voluna::detail {

struct PhaseArrays;

// E (V/m) at the centre of el, an element of an eddy-current domain, from
// the arrays a of a time-harmonic solve of system sys and length scale L:
// -j omega (a + grad v), v the time integral of the scalar potential.
VectorPhasor eddy_electric_field(fem3d_Element& el, const PhaseArrays& a, const Fem3d_Sys& sys,
                                 double L);

} // namespace voluna::detail
