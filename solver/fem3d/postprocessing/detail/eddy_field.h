// The electric field and the loss of the eddy-current domains of a
// magnetic problem's primal solution, element by element at the element's
// centre (first-order fields are constant in a tetrahedron), in SI units.
// The time-harmonic and transient solves hold the time integral v of the
// electric potential, so that E = -d/dt (a + grad v).
#pragma once

#include "assembly/detail/source_phasors.h"

#include <complex>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Element;
class fem3d_Solution;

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

// The current (A, a phasor) of the solved circuit that drives el's
// conductor domain in a time-harmonic solve with circuit rows, from the
// solution record s (else the mesh's circuit values); false when no
// solved circuit drives it.
bool circuit_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_Solution* s,
                     const fem3d_Element& el, std::complex<double>& current);

// Refuses (not available) the loss of a time-harmonic problem whose
// conductors a circuit drives when its circuit currents are not solved in
// this run (results read back leave them out), naming what was asked.
void refuse_unsolved_circuits(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const char* what);

// The loss (W) that the circuit current I adds in el, a tetrahedron of its
// conductor, at phase angle: with j = curl t the density of the unit field t
// (the edge source of a) and i = Re(I e^(-j angle)), i^2 times the integral
// of j . sigma^-1 j and, in an eddy-current domain, 2 i times the integral of
// E . j, E the eddy field at that phase (eddy_electric_field).
double circuit_current_loss(fem3d_Element& el, const PhaseArrays& a, const Fem3d_Sys& sys, double L,
                            std::complex<double> current, double angle, bool eddy);

} // namespace voluna::detail
