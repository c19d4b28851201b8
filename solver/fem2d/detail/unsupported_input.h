// The error of an input that the chosen solve variant cannot take (a
// nonlinear material in linear steps, a velocity term where the steps
// assemble none): yException2D of type 2, the family of formulation
// variants that are not available, raised before anything is solved.
#pragma once

namespace planix_detail {

inline constexpr int kUnsupportedInputType = 2;
inline constexpr int kUnsupportedInputCode = 2;

} // namespace planix_detail
