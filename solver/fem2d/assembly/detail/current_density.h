// The current density that a domain source drives in the vector-potential
// kernels, as a factor on the source's value. A current density counts as
// it stands; a coil or a current bound to domains (kind 1) spreads its
// ampere-turns over the summed area of the domains on the domain's side,
// so that the value per input length unit squared matches what the reader
// stores for a current density, whatever the unit. The kernels apply the
// side's sign (`source_dir`).
#pragma once

class fem2d_Domain;
class fem2d_DomainList;
class fem_Source;

namespace planix_detail {

// 1 for a current density; turns / (area of the domains on d's side) for
// a kind-1 source bound to d; 0 for any other kind. A side without area
// throws yException2D(1, 2) naming the source.
double current_density_scale(const fem_Source& s, const fem2d_Domain& d,
                             const fem2d_DomainList& domains);

// True for the sources whose value the kernels above turn into a current
// density (kinds 1 and 4).
bool drives_current_density(const fem_Source& s);

} // namespace planix_detail
