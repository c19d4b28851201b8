// The lumped radiation sigma r (T^4 - T_amb^4) of the heat roads.
#pragma once

namespace voluna::detail {

// The Stefan-Boltzmann constant, W/(m^2 K^4).
inline constexpr double kStefanBoltzmann = 5.669e-8;

} // namespace voluna::detail
