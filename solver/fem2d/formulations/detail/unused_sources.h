// The domain sources that the vector-potential kernels leave out: they
// assemble current densities, coils and currents of domains and
// magnetisations only, so any other kind on
// a domain of a magnetostatic or eddy-current problem would be dropped in
// silence. The formulations name each one before they solve; the
// h-oriented eddy currents refuse the current-driving kinds and magnets.
#pragma once

class Fem2d_Mesh;

namespace planix::formulations {

// One "Warning: " line on standard output per source (and domain it lies
// on) whose kind is none of "CurrentDensity", "Current"/"Coil"/"Coil2d"
// and "PermanentMagnet",
// naming the source, its kind and the domain; problem names the problem
// ("magnetostatic", "eddy-current"). Returns the number of lines printed.
int warn_unused_domain_sources(const Fem2d_Mesh& mesh, const char* problem);

// The h-oriented eddy currents with in-plane currents carry the current
// their terminals feed, not an out-of-plane one, and their field H_z has
// no term for an in-plane magnetisation: throws yException2D (11, 0)
// "Eddy Current solver: ... is not available in this build" naming the
// first domain source of kind "PermanentMagnet", or one on no boundary
// line of kind "CurrentDensity" or "Current"/"Coil"/"Coil2d" (a coil, or a
// current-driven conductor).
void refuse_domain_currents_h_oriented(const Fem2d_Mesh& mesh);

} // namespace planix::formulations
