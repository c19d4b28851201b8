// Which properties of a material its tensor weighs in the scalar (nodal)
// form: an anisotropic material's permittivity, conductivity and
// permeability (codes 0 to 2), whose tensors the reader fills from a number
// given for them; a B-H material's permeability is its curve's number.
#pragma once

#include "fem_Material.h"

namespace planix_detail {

inline bool anisotropic_in(const fem_Material& m, short property)
{
    constexpr short kPermeability = 2;
    return m.is_anisotropic() && property >= 0 && property <= 2 &&
           !(property == kPermeability && m.is_bhnonlinear());
}

} // namespace planix_detail
