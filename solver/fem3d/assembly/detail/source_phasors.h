// Time-harmonic sources as phasors: a source of phase p (degrees) is
// J cos(omega t + p), the phasor J e^(j p) under the time factor
// e^(j omega t) that every harmonic solve of the library takes. The
// current density a domain imposes through its "CurrentDensity" sources,
// the loss density it dissipates in a conductor, and the conductors a
// "Current" source drives.
#pragma once

class fem3d_Domain;
class fem3d_DomainList;
class fem3d_Element;
class fem_Source;

namespace voluna::detail {

// A vector as a phasor re + j im.
struct VectorPhasor {
    double re[3] = {0.0, 0.0, 0.0};
    double im[3] = {0.0, 0.0, 0.0};
};

// The source's phase in radians (0 without one).
double source_phase(const fem_Source& s);

// The current density (A/m^2) of the "CurrentDensity" sources of el's
// domain (a conductor or a stranded coil without conductivity): each
// source J of phase p adds its phasor J e^(j p) when harmonic, J when not.
VectorPhasor imposed_current_density(const fem3d_Element& el, bool harmonic);

// J . sigma^-1 J (W/m^3) of that density's value Re(J e^(-j angle)) in el,
// an element of a conductor outside the eddy-current domains (sigma by its
// tensor in an anisotropic material); 0 in any other element.
double imposed_density_loss(const fem3d_Element& el, double angle, bool harmonic);

// Whether d is a domain of the conductor that the "Current" or "Voltage"
// source s drives through its panels: of the conductor group of its input
// domains (its one group, or every pair's of a series coil), or, without
// pairs, of its domain's group. The groups are those of
// fem3d_DomainList::conductor_group_identification; a domain without one
// (0) is driven only when it is the source's own domain.
bool drives_domain(const fem_Source& s, const fem3d_Domain& d, const fem3d_DomainList& domains);

// Whether s drives its conductors through circuit unknowns: a "Voltage",
// or a "Current" of several sub-groups connected in parallel.
bool drives_circuit(const fem_Source* s);

// The phase (radians) of the "Current" source that drives the conductor
// domain d (0 when none does).
double driving_phase(const fem_Source* const* sources, int count, const fem3d_Domain& d,
                     const fem3d_DomainList& domains);

} // namespace voluna::detail
