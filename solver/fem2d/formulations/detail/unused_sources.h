// The domain sources that the vector-potential kernels leave out: they
// assemble current densities, coils and currents of domains and
// magnetisations only, so any other kind on
// a domain of a magnetostatic or eddy-current problem would be dropped in
// silence. The formulations name each one before they solve.
#pragma once

class Fem2d_Mesh;

namespace planix::formulations {

// One "Warning: " line on standard output per source (and domain it lies
// on) whose kind is none of "CurrentDensity", "Current"/"Coil"/"Coil2d"
// and "PermanentMagnet",
// naming the source, its kind and the domain; problem names the problem
// ("magnetostatic", "eddy-current"). Returns the number of lines printed.
int warn_unused_domain_sources(const Fem2d_Mesh& mesh, const char* problem);

}  // namespace planix::formulations
