// The lumped radiation sigma r (T^4 - T_amb^4) of the heat roads.
#pragma once

namespace voluna::detail {

// The Stefan-Boltzmann constant, W/(m^2 K^4).
inline constexpr double kStefanBoltzmann = 5.669e-8;

// The Newton step of a lumped share r's sigma r (T^4 - T_amb^4) about T:
// 4 sigma r T^3 on its diagonal, sigma r (3 T^4 + T_amb^4) on its
// right-hand side.
struct RadiationStep {
    double diagonal, rhs;
};

inline RadiationStep radiation_step(double share, double T, double ambient4)
{
    const double s = kStefanBoltzmann * share, t3 = T * T * T;
    return {4.0 * s * t3, s * (3.0 * t3 * T + ambient4)};
}

} // namespace voluna::detail
