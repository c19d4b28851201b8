// Requests of the assembly area that come with a later build
// (boundary-element meshes, e-oriented kernels, anisotropic materials of
// expressions, magnets and imposed uniform fields in the h-oriented forms):
// refused with yException3D
// (11, 0) "<what>: not available in this build".
#pragma once

#include <vector>

class Fem3d_Mesh;
class fem_Source;

namespace voluna::detail {

[[noreturn]] void not_available(const char* what);

// The domains whose conductivity a formulation reads.
enum class ConductivityRead { none, eddy_current_domains, every_domain };

// Refuses, naming the formulation, the domain and the property, a domain of
// an anisotropic material whose permeability (when read) or conductivity
// (in the domains read) is an expression in T: the reader leaves such a
// property's tensor empty, and the element matrices of an anisotropic
// material read its tensors.
void refuse_tensor_expressions(const Fem3d_Mesh& mesh, const char* formulation, bool permeability,
                               ConductivityRead conductivity);

// Refuses, naming the formulation, the magnet and its domain, a domain with a
// permanent magnet: for the formulations whose forms leave magnets out.
void refuse_permanent_magnets(const Fem3d_Mesh& mesh, const char* formulation);

// Refuses, naming the formulation and the source, a "MagneticFieldIntensity"
// or "FluxDensity" source of the list: for the formulations whose sources
// are the conductors' currents alone, which would leave its field out.
void refuse_uniform_field_sources(const std::vector<fem_Source*>& sources, const char* formulation);

} // namespace voluna::detail
